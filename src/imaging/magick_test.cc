#include "imaging/magick.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/test_env.h"
#include "testing/test_pages.h"

namespace {

bool Convert(const std::string& args) {
  return std::system(("/usr/bin/convert " + args + " 2>/dev/null").c_str()) == 0;
}

// Areas made from the 8-bit samples are the very files that ImageMagick's
// whole read and CropImage give, for every kind of page and box: inside,
// across each edge, at odd offsets (fancy upsampling of 4:2:0 colour),
// empty, wholly outside, turned and straightened.
TEST(MagickPageTest, AreasFromSamplesEqualAWholeRead) {
  test_env::Folders f;
  const std::string base = f.root / "base.jpg";
  ASSERT_TRUE(test_pages::MakePage(base, 60, 80, 300,
                                   {{5, 10, "Factura 2026/0042", 12}, {8, 60, "Total 1.234,56"}}));
  struct Kind {
    const char* name;
    const char* args;  // how the page is made from the grey base page
    bool from_samples;
  } kinds[] = {
      {"grey", "", true},
      {"colour420", "-type TrueColor -sampling-factor 2x2 -quality 80", true},
      {"colour_progressive", "-type TrueColor -sampling-factor 2x1 -interlace JPEG", true},
      {"colour444", "-type TrueColor -sampling-factor 1x1 -quality 95", true},
      {"profile_comment",
       "-type TrueColor -set comment hola -density 118.11 -units "
       "PixelsPerCentimeter",
       true},
      {"cmyk", "-colorspace CMYK", false},
  };
  struct Box {
    int64_t w, h, x, y;
    bool rotate;
    double straighten;
  } boxes[] = {
      {300, 120, 37, 53, false, 0},     {301, 117, 0, 0, false, 0},
      {500, 300, 500, 800, false, 0},    // beyond the right and bottom edges
      {200, 100, -30, -17, false, 0},    // before the top left corner
      {0, 50, 10, 11, false, 0},         // no width: the page's
      {100, 100, 5000, 5000, false, 0},  // wholly outside
      {123, 77, 201, 333, true, 0},     {240, 90, 99, 421, false, 1.5},
      {240, 90, 99, 421, true, -0.75},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string page = f.root / (std::string(k.name) + ".jpg");
    ASSERT_TRUE(Convert(base + " " + k.args + " " + page));
    const std::string bytes = testing_util::ReadFile(page);
    const magick::Page samples(bytes, "JPEG"), whole(bytes, "JPEG", magick::Page::Decode::kWhole);
    ASSERT_TRUE(samples.ok());
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(samples.from_samples(), k.from_samples);
    EXPECT_FALSE(whole.from_samples());
    for (const Box& b : boxes) {
      SCOPED_TRACE(std::to_string(b.w) + "x" + std::to_string(b.h) + "+" + std::to_string(b.x) +
                   "+" + std::to_string(b.y));
      const int64_t ow = b.straighten != 0 ? b.w : 0, oh = b.straighten != 0 ? b.h : 0;
      const std::string want = whole.CropJpeg(b.w, b.h, b.x, b.y, b.rotate, b.straighten, ow, oh);
      EXPECT_EQ(samples.CropJpeg(b.w, b.h, b.x, b.y, b.rotate, b.straighten, ow, oh), want);
    }
  }
}

// The mosaic copied row by row is the one MergeImageLayers blends: grey
// pieces, colour pieces with grey separators, a grey first piece before
// colour ones, pieces that overlap or touch the canvas' edges.
TEST(MagickMosaicTest, CopiedMosaicEqualsTheBlendedOne) {
  test_env::Folders f;
  const std::string grey = f.root / "grey.jpg", colour = f.root / "colour.jpg",
                    sep = f.root / "sep.jpg";
  ASSERT_TRUE(test_pages::MakePage(grey, 40, 12, 300, {{2, 4, "Factura 2026/0042", 10}}));
  ASSERT_TRUE(test_pages::MakePage(sep, 30, 3, 300, {{1, 1, "FINAL AREA", 6}}));
  ASSERT_TRUE(Convert(grey + " -type TrueColor -fill red -draw 'rectangle 5,5 60,40' " + colour));
  const std::string g = testing_util::ReadFile(grey), c = testing_util::ReadFile(colour),
                    s = testing_util::ReadFile(sep);
  using Pieces = std::vector<magick::MosaicPiece>;
  const struct {
    const char* name;
    Pieces pieces;
  } cases[] = {
      {"grey", {{&g, 50, 0}, {&s, 50, 142}, {&g, 50, 201}, {&s, 50, 343}}},
      {"colour", {{&c, 50, 0}, {&s, 50, 142}, {&c, 50, 201}, {&s, 50, 343}}},
      {"grey first", {{&s, 50, 0}, {&c, 50, 35}, {&s, 50, 177}}},
      {"overlapping", {{&g, 0, 0}, {&c, 20, 30}, {&s, 0, 100}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string merged = magick::MosaicJpeg(k.pieces, magick::Compose::kMerge);
    ASSERT_FALSE(merged.empty());
    EXPECT_EQ(magick::MosaicJpeg(k.pieces), merged);
  }
}

// A damaged page (cut short: libjpeg warns) is read whole, as convert reads
// it; one that is no image at all is not ok.
TEST(MagickPageTest, DamagedAndForeignPagesAreReadWhole) {
  test_env::Folders f;
  const std::string page = f.root / "p.jpg";
  ASSERT_TRUE(test_pages::MakePage(page, 40, 40, 300, {{5, 10, "Hola", 12}}));
  std::string bytes = testing_util::ReadFile(page);
  bytes.resize(bytes.size() * 2 / 3);
  const magick::Page cut_short(bytes, "JPEG"), whole(bytes, "JPEG", magick::Page::Decode::kWhole);
  ASSERT_TRUE(cut_short.ok());
  EXPECT_FALSE(cut_short.from_samples());
  EXPECT_EQ(cut_short.CropJpeg(200, 300, 10, 100, false), whole.CropJpeg(200, 300, 10, 100, false));
  EXPECT_FALSE(magick::Page("no soy una imagen", "JPEG").ok());
  EXPECT_FALSE(magick::Page("", "JPEG").ok());
}

}  // namespace
