#include "imaging/area_cut.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "config/exchange_names.h"
#include "imaging/image_tools.h"
#include "imaging/indexing_run.h"
#include "imaging/magick.h"
#include "platform/error.h"
#include "platform/recording_runner.h"
#include "testing/test_env.h"
#include "testing/test_pages.h"

namespace {

using platform::ShellQuote;

struct AreaSpec {
  const char* name;
  int pag;
  double mx, my, mw, mh;
  int align;
};

// A record with the given pages, areas and one index per listed area name.
std::unique_ptr<DocumentRecord> Record(const std::string& path_idx, std::vector<std::string> pages,
                                       std::vector<AreaSpec> areas,
                                       std::vector<std::pair<std::string, int>> indexes) {
  auto g = std::make_unique<DocumentRecord>();
  g->index_path = path_idx;
  for (const auto& p : pages) g->pages.push_back(p);
  for (const auto& a : areas) {
    TemplateArea& t = g->areas.emplace_back();
    t.name = a.name;
    t.page = static_cast<int16_t>(a.pag);
    t.left = a.mx;
    t.top = a.my;
    t.width = a.mw;
    t.height = a.mh;
    t.turn = static_cast<int16_t>(a.align);
  }
  for (const auto& [area, marca] : indexes) {
    IndexEntry& i = g->indexes.emplace_back();
    i.id = "I_" + area;
    i.area = area;
    i.mark = static_cast<int16_t>(marca);
  }
  return g;
}

std::string A4(test_env::Folders& f, const std::string& name, int dpi = 300) {
  std::string page = f.wq + name;
  EXPECT_TRUE(test_pages::MakePage(page, 2480 * 25.4 / 300, 3508 * 25.4 / 300, dpi, {}));
  return page;
}

// A separator image 30 pixels high at 300 pixels per inch.
bool SmallSeparator(test_env::Folders& f) {
  return test_pages::MakePage(f.app + "FINAREA.jpg", 1000 * 25.4 / 300, 30 * 25.4 / 300, 300,
                              {{1, 2, "FINAL AREA", 6}});
}

std::vector<std::string> ConvertCommands(const platform::RecordingRunner& r) {
  std::vector<std::string> out;
  for (const auto& c : r.commands)
    if (c.find("convert") != std::string::npos) out.push_back(c);
  return out;
}

// The convert command lines the cut ran as child processes before it cut in
// process, run for real: the reference that the cut's files must equal byte
// for byte.
bool Convert(const std::string& args) {
  return std::system(("/usr/bin/convert " + args + " 2>/dev/null").c_str()) == 0;
}

std::string RefCrop(const std::string& page, const AreaRect& r, const std::string& out) {
  Convert(ShellQuote(page) + " -crop " + std::to_string(r.w) + "x" + std::to_string(r.h) + "+" +
          std::to_string(r.x) + "+" + std::to_string(r.y) + (r.rotate ? " -rotate 90 " : " ") +
          ShellQuote(out));
  return testing_util::ReadFile(out);
}

std::string RefMosaic(const std::vector<std::pair<std::string, int>>& files_at_y,
                      const std::string& out) {
  std::string args;
  for (const auto& [file, y] : files_at_y)
    args += "-page +50+" + std::to_string(y) + " " + ShellQuote(file) + " ";
  Convert(args + "-mosaic " + ShellQuote(out));
  return testing_util::ReadFile(out);
}

// The mosaic at `path` against convert's mosaic of the same layout (the
// crops and separators at +50+Y): the same size, the same pixels but for
// JPEG's rounding (a mean difference below 1.5 grey levels, as grey), and
// the rows of every separator (a file named FINAREA...) in its comment.
::testing::AssertionResult LikeConvertsMosaic(
    const std::string& path, const std::vector<std::pair<std::string, int>>& files_at_y,
    const std::string& ref_out) {
  const std::string ours = testing_util::ReadFile(path);
  const std::string ref = RefMosaic(files_at_y, ref_out);
  magick::GreyPicture a, b;
  if (!magick::Page(ours, "JPEG").Grey(a)) return ::testing::AssertionFailure() << "sin mosaico";
  if (!magick::Page(ref, "JPEG").Grey(b)) return ::testing::AssertionFailure() << "sin referencia";
  if (a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure()
           << a.width << "x" << a.height << " frente a " << b.width << "x" << b.height;
  double diff = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) diff += std::abs(a.pixels[i] - b.pixels[i]);
  diff /= static_cast<double>(a.pixels.size());
  if (diff >= 1.5) return ::testing::AssertionFailure() << "diferencia media " << diff;
  std::vector<MosaicRows> want, said;
  for (const auto& [file, y] : files_at_y) {
    if (file.find("FINAREA") == std::string::npos) continue;
    const std::string size = test_pages::Size(file);
    want.push_back({y, std::atoi(size.substr(size.find('x') + 1).c_str())});
  }
  if (!ParseMosaicSeparators(magick::PingText(ours, "JPEG", "%c"), said))
    return ::testing::AssertionFailure() << "comentario: " << magick::PingText(ours, "JPEG", "%c");
  if (said.size() != want.size())
    return ::testing::AssertionFailure() << said.size() << " separadores";
  for (size_t i = 0; i < want.size(); ++i)
    if (said[i].top != want[i].top || said[i].height != want[i].height)
      return ::testing::AssertionFailure()
             << "separador " << i << ": " << said[i].top << "+" << said[i].height << " en vez de "
             << want[i].top << "+" << want[i].height;
  return ::testing::AssertionSuccess();
}

// A JPEG whose header gives a resolution but no rows: measured, never cut.
void UncuttablePage(const std::string& path) {
  ASSERT_TRUE(test_pages::MakePage(path, 10, 10, 300, {}));
  std::string d = testing_util::ReadFile(path);
  for (size_t i = 2; i + 8 < d.size();) {
    const unsigned char m = static_cast<unsigned char>(d[i + 1]);
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      d[i + 5] = d[i + 6] = 0;  // the frame's height
      break;
    }
    i += 2 + (static_cast<unsigned char>(d[i + 2]) << 8) + static_cast<unsigned char>(d[i + 3]);
  }
  testing_util::WriteFile(path, d);
}

TEST(AreaSelectionTest, PagesNamesAndIndexes) {
  auto g = Record("/wq/doc.idx", {"/wq/p1.jpg", "/wq/p2.jpg", "/wq/p3.jpg"},
                  {{"LAST", -1, 0, 0, 1, 1, 0},
                   {"BEFORE", -2, 0, 0, 1, 1, 0},
                   {"ZERO", 0, 0, 0, 1, 1, 0},
                   {"NONE", -9999, 0, 0, 1, 1, 0},
                   {"FAR", -50, 0, 0, 1, 1, 0},
                   {"TWO", 2, 0, 0, 1, 1, 0},
                   {"BEYOND", 7, 0, 0, 1, 1, 0},
                   {"UNREAD", 1, 0, 0, 1, 1, 0},
                   {"NEGATIVE", 1, 0, 0, 1, 1, 0},
                   {"", 1, 0, 0, 1, 1, 0},
                   {"last", 1, 0, 0, 1, 1, 0},
                   {"TWO", 1, 0, 0, 1, 1, 0},    // a second area of that name
                   {"NONE", 1, 0, 0, 1, 1, 0}},  // the first one had no page
                  {{"LAST", 0},
                   {"BEFORE", 0},
                   {"ZERO", 0},
                   {"NONE", 0},
                   {"FAR", 0},
                   {"TWO", 5},
                   {"BEYOND", 0},
                   {"NEGATIVE", -1},
                   {"", 0}});
  struct Case {
    int k;
    int page_number;
    bool takes_piece;
    const char* image;  // nullptr = not selected
  } cases[] = {
      {0, 3, true, "/wq/p3.jpg"},  {1, 2, true, "/wq/p2.jpg"},
      {2, 4, true, nullptr},  // no such page: a piece without picture
      {3, 0, false, nullptr},      {4, 3, true, "/wq/p3.jpg"},
      {5, 2, true, "/wq/p2.jpg"},  {6, 7, true, nullptr},
      {7, 1, false, nullptr},      {8, 1, false, nullptr},
      {9, 1, false, nullptr},      {10, 1, false, nullptr},  // names compare with case
      {11, 1, false, nullptr},                               // the first TWO does its indexes
      {12, 1, true, "/wq/p1.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(g->areas[c.k].name);
    EXPECT_EQ(AreaPageNumber(*g, c.k), c.page_number);
    EXPECT_EQ(AreaTakesPiece(*g, c.k), c.takes_piece);
    std::string image;
    EXPECT_EQ(AreaSelected(*g, c.k, &image), c.image != nullptr);
    if (c.image) {
      EXPECT_EQ(image, c.image);
    }
  }
  g->areas[0].page = 1500;  // beyond the page list
  EXPECT_THROW(AreaSelected(*g, 0), std::exception);
}

TEST(AreaDocNameTest, KeepsEveryDotOfTheBaseName) {
  std::string name;
  ASSERT_TRUE(AreaDocName("/wq/a.1.idx", name));
  EXPECT_EQ(name, "a.1");
  ASSERT_TRUE(AreaDocName("/wq/Doc.IDX", name));
  EXPECT_EQ(name, "Doc");
}

TEST(OcrNoMergeTest, ReadAsANumber) {
  test_env::Folders f;
  struct Case {
    const char* setting;
    int mode;
  } cases[] = {{"1", 1}, {" 1 ", 1}, {"0", 0}, {"2", 2}, {"1,4", 1}, {"1e300", 0}};
  for (const Case& c : cases) {
    settings.one_image_per_area = c.setting;
    EXPECT_EQ(OcrNoMergeMode(), c.mode) << c.setting;
  }
  for (const char* bad : {"", "x", "1 x"}) {
    settings.one_image_per_area = bad;
    EXPECT_THROW(OcrNoMergeMode(), std::exception) << bad;
  }
}

TEST(WholePartTest, RoundsTo15DigitsThenCuts) {
  EXPECT_EQ(WholePart15(300 * (5 / 25.4)), 59);
  EXPECT_EQ(WholePart15(29.999999999999996), 30);
  EXPECT_EQ(WholePart15(177.16), 177);
  EXPECT_EQ(WholePart15(-1.5), -1);
}

TEST(AreaCutTest, PixelBoxRoundsHalvesToEven) {
  ImageProperties page;
  page.dpi_x = page.dpi_y = 300;
  TemplateArea a;
  a.left = 10, a.top = 20, a.width = 50, a.height = 15;
  AreaRect r = AreaPixelBox(a, page);
  EXPECT_EQ(r.x, 118);
  EXPECT_EQ(r.y, 236);
  EXPECT_EQ(r.w, 591);
  EXPECT_EQ(r.h, 177);
  EXPECT_FALSE(r.rotate);
  a.turn = 1;
  EXPECT_TRUE(AreaPixelBox(a, page).rotate);
}

TEST(AreaCutTest, PerAreaCropsAreConvertsFilesWithoutAChildProcess) {
  test_env::Folders f;
  settings.one_image_per_area = "1";
  platform::RecordingRunner runner(platform::RecordingRunner::Mode::kRun);
  platform::Plat().runner = &runner;
  std::string page = A4(f, "p 1.jpg");
  auto g = Record(f.wq + "a.1.idx", {page},
                  {{"FECHA", 1, 10, 20, 50, 15, 0}, {"GIRADA", 1, 100, 100, 40, 10, 1}},
                  {{"FECHA", 0}, {"GIRADA", 0}});

  ASSERT_TRUE(CutTemplateAreas(*g));

  EXPECT_TRUE(runner.commands.empty());
  EXPECT_EQ(test_pages::Size(f.ocr + "a.1_AREA_0.jpg"), "591x177");
  EXPECT_EQ(test_pages::Size(f.ocr + "a.1_AREA_1.jpg"), "118x472");
  EXPECT_EQ(testing_util::ReadFile(f.ocr + "a.1_AREA_0.jpg"),
            RefCrop(page, {118, 236, 591, 177, false}, f.root / "ref0.jpg"));
  EXPECT_EQ(testing_util::ReadFile(f.ocr + "a.1_AREA_1.jpg"),
            RefCrop(page, {1181, 1181, 472, 118, true}, f.root / "ref1.jpg"));
  EXPECT_FALSE(testing_util::Exists(f.temp + "qorscan_4242_AREA_0.jpg"));
  EXPECT_FALSE(testing_util::Exists(f.ocr + "a.1_AREA.jpg"));
}

TEST(AreaCutTest, MosaicYPositionsAndPixelsAsConvertMakesThem) {
  test_env::Folders f;
  // A separator 30 pixels high at 300 ppi: areas at Y 0 and 266, separators at 177 and 384.
  ASSERT_TRUE(SmallSeparator(f));
  platform::RecordingRunner runner(platform::RecordingRunner::Mode::kRun);
  platform::Plat().runner = &runner;
  std::string page = A4(f, "p1.jpg");
  auto g = Record(f.wq + "doc.idx", {page},
                  {{"A", 1, 10, 20, 50, 15, 0}, {"B", 1, 10, 60, 80, 10, 0}}, {{"A", 0}, {"B", 0}});

  ASSERT_TRUE(CutTemplateAreas(*g));

  // The one command: the separator resampled for the page's resolution.
  auto cmds = ConvertCommands(runner);
  ASSERT_EQ(cmds.size(), 1u);
  const std::string sep = f.app + "FINAREA_v_300.jpg";
  EXPECT_EQ(cmds[0], ShellQuote("/usr/bin/convert") + " " +
                         ShellQuote("jpeg:" + f.app + "FINAREA.jpg") +
                         " -resample 300x300 -write " + ShellQuote("jpeg:" + sep) + " null:");
  const std::string c0 = f.root / "c0.jpg", c1 = f.root / "c1.jpg";
  RefCrop(page, {118, 236, 591, 177, false}, c0);
  RefCrop(page, {118, 709, 945, 118, false}, c1);
  EXPECT_TRUE(LikeConvertsMosaic(f.ocr + "doc_AREA.jpg",
                                 {{c0, 0}, {sep, 177}, {c1, 266}, {sep, 384}}, f.root / "m.jpg"));
  EXPECT_EQ(test_pages::Size(f.ocr + "doc_AREA.jpg"), "1050x414");
  EXPECT_FALSE(testing_util::Exists(f.temp + "qorscan_4242_AREA_0.jpg"));
  EXPECT_FALSE(testing_util::Exists(f.temp + "qorscan_4242_AREA_1.jpg"));
  EXPECT_FALSE(testing_util::Exists(f.temp + "qorscan_4242_AREA.jpg"));
  EXPECT_TRUE(testing_util::Exists(sep));  // kept for later documents

  // The kept separator is not made again.
  runner.commands.clear();
  ASSERT_TRUE(CutTemplateAreas(*g));
  EXPECT_TRUE(runner.commands.empty());
}

// The files equal convert's (the mosaic its pixels) for the pages clients send: grey and colour,
// progressive, 4:2:0, a colour profile and a comment, a resolution per
// centimetre, areas reaching beyond the page, a page that reads with errors.
TEST(AreaCutTest, FilesEqualConvertsForEveryKindOfPage) {
  test_env::Folders f;
  const std::string base = f.root / "base.jpg", xmp = f.root / "meta.xmp";
  testing_util::WriteFile(xmp,
                          "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf="
                          "'http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>");
  ASSERT_TRUE(test_pages::MakePage(
      base, 210, 297, 300, {{20, 30, "Factura 2026/0042", 14}, {30, 80, "Total 1.234,56"}}));
  struct Case {
    const char* name;
    const char* convert_args;  // how the page is made from the grey base page
  } cases[] = {
      {"grey.jpg", nullptr},
      {"colour.jpg", "-type TrueColor -sampling-factor 2x2 -interlace JPEG -quality 75"},
      {"profile.jpg", "-type TrueColor -set comment hola -profile "},  // + the XMP file
      {"ppcm.jpg", "-units PixelsPerCentimeter -density 118.11"},
      {"aniso.jpg", "-density 200x150"},
  };
  const std::vector<AreaSpec> areas = {{"A", 1, 10, 20, 50, 15, 0},
                                       {"B", 1, 150, 280, 100, 40, 1},  // beyond the page
                                       {"C", 1, 5, 75, 120, 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = f.wq + c.name;
    if (c.convert_args)
      ASSERT_TRUE(Convert(ShellQuote(base) + " " + c.convert_args +
                          (std::string(c.convert_args).back() == ' ' ? ShellQuote(xmp) : "") + " " +
                          ShellQuote(page)));
    else
      testing_util::WriteFile(page, testing_util::ReadFile(base));
    const ImageProperties pp = ReadImageProperties(page);
    ASSERT_GT(pp.dpi_x, 0);
    for (const char* nomerge : {"1", "0"}) {
      settings.one_image_per_area = nomerge;
      auto g = Record(f.wq + "doc.idx", {page}, areas, {{"A", 0}, {"B", 0}, {"C", 0}});
      ASSERT_TRUE(CutTemplateAreas(*g));
    }
    std::vector<std::pair<std::string, int>> layout;
    const std::string sep = f.app + "FINAREA_v_" + std::to_string(pp.dpi_y) + ".jpg";
    const ImageProperties sp = ReadImageProperties(sep);
    int y = 0;
    for (size_t k = 0; k < areas.size(); ++k) {
      TemplateArea a;
      a.left = areas[k].mx, a.top = areas[k].my, a.width = areas[k].mw, a.height = areas[k].mh;
      a.turn = static_cast<int16_t>(areas[k].align);
      const std::string ref = f.root / ("ref_" + std::to_string(k) + ".jpg");
      EXPECT_EQ(testing_util::ReadFile(f.ocr + "doc_AREA_" + std::to_string(k) + ".jpg"),
                RefCrop(page, AreaPixelBox(a, pp), ref))
          << k;
      if (k > 0) y += static_cast<int>(WholePart15(sp.dpi_x * (5 / 25.4)));
      layout.push_back({ref, y});
      y += static_cast<int>(a.turn == 1 ? WholePart15(pp.dpi_x * (a.width / 25.4))
                                        : WholePart15(pp.dpi_y * (a.height / 25.4)));
      layout.push_back({sep, y});
      y += static_cast<int>(WholePart15(sp.dpi_y * (sp.height_mm / 25.4)));
    }
    EXPECT_TRUE(LikeConvertsMosaic(f.ocr + "doc_AREA.jpg", layout, f.root / "ref_mosaic.jpg"));
  }
}

// convert reads "%d" in an output name as a frame number; a document's name
// is the client's, so its files must still get exactly that name.
TEST(AreaCutTest, PercentInTheDocumentName) {
  test_env::Folders f;
  std::string page = A4(f, "p%d.jpg");
  for (const char* nomerge : {"1", "0"}) {
    settings.one_image_per_area = nomerge;
    auto g = Record(f.wq + "r%d 50%.idx", {page}, {{"A", 1, 10, 20, 50, 15, 0}}, {{"A", 0}});
    ASSERT_TRUE(CutTemplateAreas(*g)) << nomerge;
  }
  EXPECT_EQ(test_pages::Size(f.ocr + "r%d 50%_AREA_0.jpg"), "591x177");
  EXPECT_TRUE(testing_util::Exists(f.ocr + "r%d 50%_AREA.jpg"));
}

// A document named like a pattern ("v*") while documents "v1" and "v2" wait:
// ImageMagick must neither overwrite their area images nor read theirs into
// its own; every client name is taken literally.
TEST(AreaCutTest, PatternCharactersInTheDocumentName) {
  test_env::Folders f;
  std::string page = A4(f, "p1.jpg");
  const std::string other = testing_util::ReadFile(page);
  for (const char* waiting : {"v1", "v2", "va"}) {
    for (const char* file : {"_AREA.jpg", "_AREA_0.jpg"}) {
      testing_util::WriteFile(f.ocr + waiting + file, other);
      testing_util::WriteFile(f.temp + waiting + file, other);
    }
  }
  // Each gets the very files that a plain name gets.
  for (const char* name : {"plain", "v*", "v?", "v[1-2]", "v{1,a}", "v[0]"}) {
    for (const char* nomerge : {"1", "0"}) {
      SCOPED_TRACE(std::string(name) + " " + nomerge);
      settings.one_image_per_area = nomerge;
      auto g = Record(f.wq + name + ".idx", {page}, {{"A", 1, 10, 20, 50, 15, 0}}, {{"A", 0}});
      ASSERT_TRUE(CutTemplateAreas(*g)) << testing_util::ReadFile(f.temp + "qorscan.log");
    }
    for (const char* file : {"_AREA_0.jpg", "_AREA.jpg"}) {
      ASSERT_TRUE(testing_util::Exists(f.ocr + name + file)) << name << file;
      EXPECT_EQ(testing_util::ReadFile(f.ocr + name + file),
                testing_util::ReadFile(f.ocr + "plain" + file))
          << name << file;
    }
  }
  EXPECT_EQ(test_pages::Size(f.ocr + "plain_AREA_0.jpg"), "591x177");
  for (const char* waiting : {"v1", "v2", "va"}) {
    for (const char* file : {"_AREA.jpg", "_AREA_0.jpg"}) {
      EXPECT_EQ(testing_util::ReadFile(f.ocr + waiting + file), other) << waiting << file;
      EXPECT_EQ(testing_util::ReadFile(f.temp + waiting + file), other) << waiting << file;
    }
  }

  // A page named like a pattern: the cut reads its bytes itself, so no name
  // reaches ImageMagick and the page is cut as any other.
  std::string pattern_page = A4(f, "v*_1.jpg");
  auto g = Record(f.wq + "w.idx", {pattern_page}, {{"A", 1, 10, 20, 50, 15, 0}}, {{"A", 0}});
  EXPECT_TRUE(CutTemplateAreas(*g));
  EXPECT_EQ(testing_util::ReadFile(f.ocr + "w_AREA.jpg"),
            testing_util::ReadFile(f.ocr + "plain_AREA.jpg"));
}

// Names that ImageMagick would read as a pattern are refused, and so are
// names that say no format; the rest are passed as they are, after the
// format their name says and behind "./" when relative.
TEST(ImageFileArgTest, PatternNamesOfMissingFilesAreRefused) {
  test_env::Folders f;
  testing_util::WriteFile(f.wq + "v1.jpg", "x");
  testing_util::WriteFile(f.wq + "v*.jpg", "x");
  for (const char* name : {"v*.jpg", "v?.jpg", "v[1].jpg", "v{1}.jpg", "v].jpg", "v1.svg", "v1"})
    EXPECT_THROW(ImageFileArg(f.wq + name, ImageUse::kRead), platform::RuntimeError) << name;
  EXPECT_EQ(ImageFileArg(f.wq + "v1.jpg", ImageUse::kRead), ShellQuote("jpeg:" + f.wq + "v1.jpg"));
  EXPECT_EQ(ImageFileArg("jpg:@v 1%d.jpg", ImageUse::kRead), ShellQuote("jpeg:./jpg:@v 1%d.jpg"));
  EXPECT_EQ(ImageFileArg("p.TIF", ImageUse::kRead), ShellQuote("tiff:./p.TIF"));
  EXPECT_EQ(ImageFileArg("-x%d*.jpg", ImageUse::kWrite),
            "-write " + ShellQuote("jpeg:./-x%%d*.jpg"));
  EXPECT_EQ(ImageFileArg("v.png", ImageUse::kWrite), "-write " + ShellQuote("png:./v.png"));
  EXPECT_EQ(ImageFileArg("v.xyz", ImageUse::kWrite), "-write " + ShellQuote("./v.xyz"));
}

// Windows clients and settings may name files and folders in another letter
// case than the disk holds: the tools get the names as they are on disk.
TEST(AreaCutTest, NamesInAnotherLetterCase) {
  test_env::Folders f;
  A4(f, "p1.jpg");
  settings.ocr_folder = f.root / "OCR/";
  server_state.temp_folder = f.root / "TEMP/";
  for (const char* nomerge : {"1", "0"}) {
    settings.one_image_per_area = nomerge;
    auto g = Record(f.wq + "doc.idx", {f.wq + "P1.JPG"}, {{"A", 1, 10, 20, 50, 15, 0}}, {{"A", 0}});
    ASSERT_TRUE(CutTemplateAreas(*g)) << nomerge;
  }
  EXPECT_EQ(test_pages::Size(f.ocr + "doc_AREA_0.jpg"), "591x177");
  EXPECT_TRUE(testing_util::Exists(f.ocr + "doc_AREA.jpg"));
}

TEST(AreaCutTest, AreaThatCannotBeCutKeepsOnlyItsSeparator) {
  test_env::Folders f;
  const std::string bad = f.wq + "p0.jpg";
  UncuttablePage(bad);
  std::string page = A4(f, "p1.jpg");
  auto g = Record(f.wq + "doc.idx", {bad, page},
                  {{"A", 1, 1, 1, 5, 5, 0}, {"B", 2, 10, 60, 80, 10, 0}}, {{"A", 0}, {"B", 0}});
  ASSERT_TRUE(CutTemplateAreas(*g));
  // Area A: its separator alone, at the resolution its page gives (72 ppi).
  const std::string sep72 = f.app + "FINAREA_v_72.jpg", sep300 = f.app + "FINAREA_v_300.jpg";
  const ImageProperties s72 = ReadImageProperties(sep72);
  const int y1 = static_cast<int>(WholePart15(s72.dpi_y * (s72.height_mm / 25.4)) +
                                  WholePart15(s72.dpi_x * (5 / 25.4)));
  const std::string c1 = f.root / "c1.jpg";
  RefCrop(page, {118, 709, 945, 118, false}, c1);
  EXPECT_TRUE(LikeConvertsMosaic(f.ocr + "doc_AREA.jpg", {{sep72, 0}, {c1, y1}, {sep300, y1 + 118}},
                                 f.root / "m.jpg"));

  // One image per area: the area that could not be cut gets an empty text in
  // place of the engine's, the other its image.
  settings.one_image_per_area = "1";
  ASSERT_TRUE(CutTemplateAreas(*g));
  EXPECT_FALSE(testing_util::Exists(f.ocr + "doc_AREA_0.jpg"));
  EXPECT_TRUE(testing_util::Exists(f.ocr + "doc_AREA_0.txt"));
  EXPECT_TRUE(testing_util::Exists(f.ocr + "doc_AREA_1.jpg"));
  EXPECT_FALSE(testing_util::Exists(f.ocr + "doc_AREA_1.txt"));
}

TEST(AreaCutTest, NothingToCut) {
  test_env::Folders f;
  platform::RecordingRunner runner;  // pretend
  platform::Plat().runner = &runner;
  struct Case {
    const char* nomerge;
    std::vector<AreaSpec> areas;
    std::vector<std::pair<std::string, int>> indexes;
  } cases[] = {
      {"0", {}, {{"A", 0}}},                             // no areas
      {"0", {{"A", 1, 1, 1, 1, 1, 0}}, {{"B", 0}}},      // no index reads it
      {"0", {{"A", 1, 1, 1, 1, 1, 0}}, {{"A", -1}}},     // only a left-out index
      {"1", {{"A", -9999, 1, 1, 1, 1, 0}}, {{"A", 0}}},  // no page
      {"0", {{"A", 2, 1, 1, 1, 1, 0}}, {{"A", 0}}},      // a page the document lacks
      {"1", {{"A", 0, 1, 1, 1, 1, 0}}, {{"A", 0}}},
  };
  for (const Case& c : cases) {
    settings.one_image_per_area = c.nomerge;
    runner.commands.clear();
    auto g = Record(f.wq + "doc.idx", {f.wq + "p1.jpg"}, c.areas, c.indexes);
    EXPECT_TRUE(CutTemplateAreas(*g));
    EXPECT_TRUE(runner.commands.empty());
  }
}

TEST(AreaCutTest, PageWithoutResolutionKeepsItsPieceOfText) {
  test_env::Folders f;
  std::string page = A4(f, "p1.jpg");
  // Area A lies on a page that cannot be measured; B after it keeps its place.
  auto g = Record(f.wq + "doc.idx", {page, f.wq + "missing.jpg"},
                  {{"A", 2, 1, 1, 10, 10, 0}, {"B", 1, 10, 20, 50, 15, 0}}, {{"A", 0}, {"B", 0}});
  ASSERT_TRUE(CutTemplateAreas(*g));
  // The separator (118 high at 300 ppi), the gap of 59, B (177 high), its separator.
  const std::string sep = f.app + "FINAREA_v_300.jpg", c1 = f.root / "c1.jpg";
  RefCrop(page, {118, 236, 591, 177, false}, c1);
  EXPECT_TRUE(LikeConvertsMosaic(f.ocr + "doc_AREA.jpg", {{sep, 0}, {c1, 177}, {sep, 354}},
                                 f.root / "m.jpg"));

  // With nothing measurable at all there is no mosaic: the document waits.
  auto none =
      Record(f.wq + "doc2.idx", {f.wq + "missing.jpg"}, {{"A", 1, 1, 1, 10, 10, 0}}, {{"A", 0}});
  EXPECT_FALSE(CutTemplateAreas(*none));
  EXPECT_FALSE(testing_util::Exists(f.ocr + "doc2_AREA.jpg"));
  settings.one_image_per_area =
      "1";  // per area: no image, but an empty text, so the document does not wait
  EXPECT_TRUE(CutTemplateAreas(*none));
  EXPECT_FALSE(testing_util::Exists(f.ocr + "doc2_AREA_0.jpg"));
  ASSERT_TRUE(testing_util::Exists(f.ocr + "doc2_AREA_0.txt"));
  EXPECT_EQ(testing_util::ReadFile(f.ocr + "doc2_AREA_0.txt"), "");
}

// An area on a page the document lacks before the others, and a second area
// of one name: the mosaic holds one place per area the indexing run reads (a
// separator alone for the first, nothing for the second name), and per area
// only the areas with a picture get an image.
TEST(AreaCutTest, AreaWithoutPageAndSecondNameKeepTheMosaicInStep) {
  test_env::Folders f;
  ASSERT_TRUE(SmallSeparator(f));
  platform::RecordingRunner runner(platform::RecordingRunner::Mode::kRun);
  platform::Plat().runner = &runner;
  std::string page = A4(f, "p1.jpg");
  std::vector<AreaSpec> areas = {{"NUM", 2, 10, 10, 50, 10, 0},
                                 {"FECHA", 1, 10, 20, 50, 15, 0},
                                 {"FECHA", 1, 10, 40, 50, 15, 0},
                                 {"TOTAL", 1, 10, 60, 80, 10, 0}};
  auto g = Record(f.wq + "doc.idx", {page}, areas, {{"NUM", 0}, {"FECHA", 0}, {"TOTAL", 0}});

  ASSERT_TRUE(CutTemplateAreas(*g));
  auto cmds = ConvertCommands(runner);
  ASSERT_EQ(cmds.size(), 1u);  // the resampling
  const std::string sep = f.app + "FINAREA_v_300.jpg";
  const std::string c1 = f.root / "c1.jpg", c3 = f.root / "c3.jpg";
  RefCrop(page, {118, 236, 591, 177, false}, c1);
  RefCrop(page, {118, 709, 945, 118, false}, c3);
  // Separator 30 high, gaps of 59: 0 | 89 + 177 = 266 | 355 + 118 = 473.
  EXPECT_TRUE(LikeConvertsMosaic(f.ocr + "doc_AREA.jpg",
                                 {{sep, 0}, {c1, 89}, {sep, 266}, {c3, 355}, {sep, 473}},
                                 f.root / "m.jpg"));

  settings.one_image_per_area = "1";
  runner.commands.clear();
  ASSERT_TRUE(CutTemplateAreas(*g));
  EXPECT_TRUE(runner.commands.empty());
  for (int k : {0, 2})
    EXPECT_FALSE(testing_util::Exists(f.ocr + "doc_AREA_" + std::to_string(k) + ".jpg")) << k;
  for (int k : {1, 3})
    EXPECT_TRUE(testing_util::Exists(f.ocr + "doc_AREA_" + std::to_string(k) + ".jpg")) << k;
}

// The same for real: the mosaic that begins with the separator of an area on
// a missing page reads back so that each area's piece holds its own text.
TEST(AreaCutTest, MosaicWithAnAreaOnAMissingPageReadsBackInStep) {
  test_env::Folders f;
  std::string page = f.wq + "p.jpg";
  ASSERT_TRUE(test_pages::MakePage(
      page, 120, 60, 300,
      {{10, 15, "Fecha factura: 17/12/2026"}, {10, 40, "Total factura 1.493,82"}}));
  auto g = Record(f.wq + "doc.idx", {page},
                  {{"NUM", 2, 5, 8, 100, 10, 0},
                   {"FECHA", 1, 5, 8, 100, 10, 0},
                   {"FECHA", 1, 5, 33, 100, 10, 0},
                   {"TOTAL", 1, 5, 33, 100, 10, 0}},
                  {{"NUM", 0}, {"FECHA", 0}, {"TOTAL", 0}});
  ASSERT_TRUE(CutTemplateAreas(*g));
  std::vector<std::string> pieces;
  RecognizeAreaTexts(*g, test_pages::Ocr(f.ocr + "doc_AREA.jpg"),
                     [&](DocumentRecord&, int16_t&, std::string& piece) {
                       pieces.push_back(piece);
                       return std::string();
                     });
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].find_first_of("0123456789"), std::string::npos) << pieces[0];
  EXPECT_NE(pieces[1].find("17/12/2026"), std::string::npos) << pieces[1];
  EXPECT_EQ(pieces[1].find("1.493,82"), std::string::npos) << pieces[1];
  EXPECT_NE(pieces[2].find("1.493,82"), std::string::npos) << pieces[2];
}

TEST(AreaCutTest, FailuresAnswerFalse) {
  test_env::Folders f;
  platform::RecordingRunner runner;  // pretend: the mosaic never appears
  platform::Plat().runner = &runner;
  auto g = Record(f.wq + "doc.idx", {f.wq + "p1.jpg"}, {{"A", 1, 1, 1, 10, 10, 0}}, {{"A", 0}});
  settings.one_image_per_area = "";  // not a number
  EXPECT_FALSE(CutTemplateAreas(*g));
  EXPECT_TRUE(runner.commands.empty());
  settings.one_image_per_area = "1";
  g->areas[0].page = 2000;  // beyond the page list
  EXPECT_FALSE(CutTemplateAreas(*g));
}

TEST(AreaCutTest, MosaicWithoutOutputIsAFailure) {
  test_env::Folders f;
  std::string page = A4(f, "p1.jpg");
  testing_util::WriteFile(f.app + "FINAREA_v_300.jpg", "no es una imagen");
  auto g = Record(f.wq + "doc.idx", {page}, {{"A", 1, 10, 20, 50, 15, 0}}, {{"A", 0}});
  EXPECT_FALSE(CutTemplateAreas(*g));
  EXPECT_FALSE(testing_util::Exists(f.ocr + "doc_AREA.jpg"));
  EXPECT_FALSE(testing_util::Exists(f.temp + "qorscan_4242_AREA_0.jpg"));
  EXPECT_FALSE(testing_util::Exists(f.temp + "qorscan_4242_AREA.jpg"));
}

// The separator, resampled as the server resamples it, reads as the marker at
// the resolutions that the mosaic test below does not cover.
TEST(AreaCutTest, SeparatorReadsAtOtherResolutions) {
  test_env::Folders f;
  for (int dpi : {72, 200, 600}) {
    SCOPED_TRACE(dpi);
    const std::string out = f.app + "FINAREA_v_" + std::to_string(dpi) + ".jpg";
    const std::string cmd = "/usr/bin/convert " + ShellQuote(f.app + "FINAREA.jpg") +
                            " -resample " + std::to_string(dpi) + "x" + std::to_string(dpi) + " " +
                            ShellQuote(out);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(test_pages::Ocr(out), "FINAL AREA\n");
  }
}

// The separator reads back as one marker per area at the usual resolutions,
// between the areas' own words.
TEST(AreaCutTest, MosaicReadsBackWithOneMarkerPerArea) {
  for (int dpi : {150, 300, 400}) {
    SCOPED_TRACE(dpi);
    test_env::Folders f;
    std::string page = f.wq + "p.jpg";
    ASSERT_TRUE(test_pages::MakePage(page, 120, 80, dpi,
                                     {{10, 15, "Fecha factura: 17/12/2026"},
                                      {10, 40, "CIF: B12345678"},
                                      {10, 65, "Total factura 1.234,56"}}));
    auto g = Record(f.wq + "doc.idx", {page},
                    {{"FECHA", 1, 5, 8, 100, 10, 0},
                     {"CIF", 1, 5, 33, 100, 10, 0},
                     {"TOTAL", 1, 5, 58, 100, 10, 0}},
                    {{"FECHA", 0}, {"CIF", 0}, {"TOTAL", 0}});
    ASSERT_TRUE(CutTemplateAreas(*g));
    std::string text = test_pages::Ocr(f.ocr + "doc_AREA.jpg");
    EXPECT_EQ(test_pages::Count(text, "FINAL AREA"), 3) << text;
    size_t fecha = text.find("17/12/2026"), cif = text.find("B12345678"),
           total = text.find("1.234,56");
    ASSERT_NE(fecha, std::string::npos) << text;
    ASSERT_NE(cif, std::string::npos) << text;
    ASSERT_NE(total, std::string::npos) << text;
    size_t m1 = text.find("FINAL AREA");
    size_t m2 = text.find("FINAL AREA", m1 + 1);
    EXPECT_LT(fecha, m1);
    EXPECT_LT(m1, cif);
    EXPECT_LT(cif, m2);
    EXPECT_LT(m2, total);
  }
}

}  // namespace
