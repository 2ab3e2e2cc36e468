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
      // The grey crop for the mosaic: the same pixels both ways.
      magick::GreyPicture from_samples, from_whole;
      ASSERT_TRUE(
          samples.CropGrey(b.w, b.h, b.x, b.y, b.rotate, b.straighten, ow, oh, from_samples));
      ASSERT_TRUE(whole.CropGrey(b.w, b.h, b.x, b.y, b.rotate, b.straighten, ow, oh, from_whole));
      EXPECT_EQ(from_samples.width, from_whole.width);
      EXPECT_EQ(from_samples.height, from_whole.height);
      EXPECT_TRUE(from_samples.pixels == from_whole.pixels);
    }
  }
}

// The grey mosaic: its pieces where they were put on white, one JPEG with
// the resolution and the comment it was given.
TEST(MagickMosaicTest, GreyMosaicHoldsItsPiecesOnWhite) {
  magick::GreyPicture dark{30, 20, std::vector<unsigned char>(600, 0)};
  magick::GreyPicture mid{40, 10, std::vector<unsigned char>(400, 128)};
  magick::GreyPicture light{40, 10, std::vector<unsigned char>(400, 200)};
  const std::string jpeg =
      magick::GreyMosaicJpeg({{&dark, 50, 0}, {&mid, 50, 25}, {&light, 40, 30}}, 200, 150, 90,
                             "QORSCAN separadores 25+10");
  const magick::Page page(jpeg, "JPEG");
  magick::GreyPicture back;
  ASSERT_TRUE(page.Grey(back));
  ASSERT_EQ(back.width, 90);
  ASSERT_EQ(back.height, 40);
  auto at = [&](int x, int y) { return static_cast<int>(back.pixels[y * back.width + x]); };
  EXPECT_LT(at(65, 10), 10);        // dark
  EXPECT_NEAR(at(85, 27), 128, 6);  // mid
  EXPECT_NEAR(at(45, 37), 200, 6);  // light
  EXPECT_GT(at(20, 10), 245);       // white canvas
  EXPECT_NEAR(at(60, 32), 200, 6);  // the later piece over the earlier one
  EXPECT_EQ(magick::PingText(jpeg, "JPEG", "%x %y %c"), "200 150 QORSCAN separadores 25+10");
  EXPECT_TRUE(magick::GreyMosaicJpeg({}, 300, 300, 90, "").empty());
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

// In process, ImageMagick runs under the program's policy: it reads the
// page formats and writes JPEG and PNG, and refuses every format that draws
// other files or runs programs, even when asked for it by name.
TEST(MagickPolicyTest, OnlyThePageFormatsAreAllowed) {
  EXPECT_TRUE(magick::PolicyInForce());
  struct Case {
    const char* coder;
    bool read, write;
  } cases[] = {
      {"JPEG", true, true},        {"PNG", true, true},      {"TIFF", true, false},
      {"GIF", true, false},        {"NULL", false, true},    {"SVG", false, false},
      {"MSVG", false, false},      {"MVG", false, false},    {"MSL", false, false},
      {"PS", false, false},        {"EPS", false, false},    {"EPI", false, false},
      {"PDF", false, false},       {"XPS", false, false},    {"TEXT", false, false},
      {"TXT", false, false},       {"LABEL", false, false},  {"CAPTION", false, false},
      {"URL", false, false},       {"HTTPS", false, false},  {"FTP", false, false},
      {"EPHEMERAL", false, false}, {"INLINE", false, false}, {"MIFF", false, false},
      {"XC", false, false},        {"X", false, false},      {"SHOW", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(magick::CoderAllowed(c.coder, false), c.read) << c.coder;
    EXPECT_EQ(magick::CoderAllowed(c.coder, true), c.write) << c.coder;
  }
}

// Bytes are read only as the format their caller names, and only when they
// begin as that format: a PNG is no JPEG, and an SVG that draws a page is
// read as nothing, whatever it is called.
TEST(MagickPageTest, BytesAreReadOnlyAsTheNamedFormat) {
  test_env::Folders f;
  const std::string jpeg_path = f.root / "p.jpg", png_path = f.root / "p.png";
  ASSERT_TRUE(test_pages::MakePage(jpeg_path, 40, 40, 300, {{5, 10, "Hola", 12}}));
  ASSERT_TRUE(Convert(jpeg_path + " " + png_path));
  const std::string jpeg = testing_util::ReadFile(jpeg_path),
                    png = testing_util::ReadFile(png_path);
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"100\" height=\"100\"><image xlink:href=\"" +
      jpeg_path + "\" width=\"100\" height=\"100\"/></svg>";
  struct Case {
    const std::string* bytes;
    const char* coder;
    bool read;
  } cases[] = {
      {&jpeg, "JPEG", true}, {&png, "PNG", true},  {&png, "JPEG", false}, {&jpeg, "PNG", false},
      {&svg, "JPEG", false}, {&svg, "SVG", false}, {&svg, "", false},     {&jpeg, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.coder) + " " + c.bytes->substr(0, 4));
    EXPECT_EQ(magick::Page(*c.bytes, c.coder).ok(), c.read);
    EXPECT_EQ(magick::Page(*c.bytes, c.coder, magick::Page::Decode::kWhole).ok(), c.read);
    EXPECT_EQ(magick::PingText(*c.bytes, c.coder, "%w").empty(), !c.read);
  }
}

}  // namespace
