#include "qorscan_ocr/engine.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "config/exchange_names.h"
#include "qorscan_ocr/recognizer.h"
#include "testing/test_util.h"
#include "testing/wait.h"

extern char** environ;

namespace qocr {
namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

TEST(EngineNames, ImagesAndTexts) {
  struct Case {
    const char* name;
    bool image;
  } cases[] = {
      {"p1.jpg", true}, {"P1.JPG", true},      {"doc_OCR.pdf", true},
      {"x.Pdf", true},  {"p1.jpeg", false},    {"p1.txt", false},
      {"jpg", false},   {"p1.jpg.tmp", false}, {".p1.txt.qocr-1-2.tmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsImageName(c.name), c.image) << c.name;
  EXPECT_EQ(TextNameFor("P1.JPG"), "P1.txt");
  EXPECT_EQ(TextNameFor("a.b.pdf"), "a.b.txt");
}

TEST(EngineNames, LayoutAndResolution) {
  struct Case {
    const char* name;
    int w, h;
    Layout layout;
  } cases[] = {
      {"p1.jpg", 2480, 3508, Layout::kPage},
      {"doc_AREA.jpg", 1200, 3000, Layout::kAreaMosaic},
      {"doc_area_3.jpg", 900, 300, Layout::kSingleArea},
      {"doc_AREA_0.jpg", 2000, 2000, Layout::kSingleArea},
      {"small.jpg", 600, 200, Layout::kSingleArea},
      {"wide.jpg", 2480, 400, Layout::kPage},
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutFor(c.name, c.w, c.h), c.layout) << c.name;
  EXPECT_EQ(EffectiveDpi(0), 300);
  EXPECT_EQ(EffectiveDpi(1), 300);
  EXPECT_EQ(EffectiveDpi(72), 72);
  EXPECT_EQ(EffectiveDpi(200), 200);
  struct Scale {
    int dpi, w, h;
    double factor;
  } scales[] = {
      {200, 1654, 2339, 1.5}, {150, 1240, 1754, 2.0},     {300, 2480, 3508, 1.0},
      {600, 4960, 7016, 1.0}, {72, 227, 397, 300.0 / 72},  // a receipt
      {100, 827, 1169, 3.0},                               // an A4 page at 100 dpi
      {72, 2480, 3508, 1.0},                               // a 300 dpi page that says 72
      {96, 1240, 1754, 1.0},                               // a 150 dpi page that says 96
  };
  for (const Scale& c : scales)
    EXPECT_DOUBLE_EQ(UpscaleFactor(c.dpi, c.w, c.h), c.factor) << c.dpi << " " << c.w;
  // Sizes on paper below 300 dpi: a receipt at 72 or 100 dpi is a page, an
  // area at 150 dpi an area.
  EXPECT_EQ(LayoutFor("ticket.jpg", 227, 397, 72), Layout::kPage);
  EXPECT_EQ(LayoutFor("ticket.jpg", 315, 500, 100), Layout::kPage);
  EXPECT_EQ(LayoutFor("small.jpg", 300, 100, 150), Layout::kSingleArea);
  EXPECT_EQ(LayoutFor("small.jpg", 600, 200, 600), Layout::kSingleArea);
}

// Mosaic bands on pictures of known rows (300 dpi: 2 mm are 24 rows, 1 mm
// 12): blocks of ink on white paper, and crops on the grey noise of a scan
// with the separator touching them.
class MosaicBandsTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 600;
  using Rows = std::vector<std::pair<int, int>>;
  void White(int n, unsigned char v = 255) {
    pixels_.resize(pixels_.size() + static_cast<size_t>(n) * kWidth, v);
  }
  // Ink over the first 200 columns, the rest of each row `rest`.
  void Ink(int n, unsigned char rest = 255) {
    for (int r = 0; r < n; ++r)
      for (int x = 0; x < kWidth; ++x) pixels_.push_back(x < 200 ? 0 : rest);
  }
  // Grey noise of a scan: every third pixel a little darker (no ink).
  void Noise(int n) {
    for (int r = 0; r < n; ++r)
      for (int x = 0; x < kWidth; ++x) pixels_.push_back((x + r) % 3 ? 236 : 200);
  }
  // Rows of white paper where a few pixels ring beside print (JPEG).
  void Ringing(int n) {
    for (int r = 0; r < n; ++r)
      for (int x = 0; x < kWidth; ++x) pixels_.push_back(x % 40 == 0 ? 240 : 255);
  }
  Rows Bands() {
    Rows out;
    const int h = static_cast<int>(pixels_.size() / kWidth);
    for (const MosaicBand& b : MosaicBands(pixels_.data(), kWidth, h, kWidth, 300))
      out.emplace_back(b.top, b.bottom);
    return out;
  }
  // (top, bottom, separator) of MosaicReading.
  using Reads = std::vector<std::tuple<int, int, bool>>;
  Reads Reading(const std::vector<MosaicRows>& separators) {
    Reads out;
    const int h = static_cast<int>(pixels_.size() / kWidth);
    for (const MosaicRead& r : MosaicReading(pixels_.data(), kWidth, h, kWidth, 300, separators))
      out.emplace_back(r.top, r.bottom, r.separator);
    return out;
  }
  std::vector<unsigned char> pixels_;
};

TEST_F(MosaicBandsTest, WhitePaperSplitsAtTwoMillimetresAndKeepsOneAround) {
  White(40, 255);
  Ink(30);  // rows 40-70
  White(30, 255);
  Ink(20);      // rows 100-120
  Ringing(30);  // no ink, but not white: the same band
  Ink(20);      // rows 150-170
  White(5, 255);
  // Each band read with 1 mm of white above and below, within the picture.
  EXPECT_EQ(Bands(), (Rows{{28, 82}, {88, 175}}));
}

TEST_F(MosaicBandsTest, NoisyCropIsReadApartFromTheSeparatorBelowIt) {
  White(10, 255);
  Noise(20);  // the crop's grey from row 10
  Ink(20, 236);
  Noise(10);  // label and value closer than 2 mm: one band
  Ink(20, 236);
  Noise(40);  // rows 80-120: the crop's empty bottom
  Ink(40);    // the separator touching the crop, on white
  White(30, 255);
  // Cut in the middle of the 40 rows without ink; 1 mm of white above and
  // below the crop and its separator.
  EXPECT_EQ(Bands(), (Rows{{0, 100}, {100, 172}}));
}

// The separators the server said give way to their markers; every other
// band is read as the bands go.
TEST_F(MosaicBandsTest, SaidSeparatorsAreNotReadAndTheAreasReadAsTheyDid) {
  White(10);
  Ink(30);  // an area's line, rows 10-40
  White(40);
  Ink(20);  // the separator's words, rows 80-100; its rows 45-120
  White(60);
  Noise(10);  // a crop on a scan's grey from row 160, its line at rows 170-190
  Ink(20);
  Ink(20);  // the next separator's words right below it, rows 190-210; its rows 190-220
  White(40);
  const Reads plain = {{0, 52, false}, {68, 112, false}, {148, 222, false}};
  Reads bands;
  const int h = static_cast<int>(pixels_.size() / kWidth);
  for (const MosaicBand& b : MosaicBands(pixels_.data(), kWidth, h, kWidth, 300))
    bands.emplace_back(b.top, b.bottom, false);
  ASSERT_EQ(bands, plain);
  EXPECT_EQ(Reading({}), plain);
  // The first band is read as it was though its margin reaches into the
  // separator's rows; the third is read without the separator's rows.
  EXPECT_EQ(Reading({{45, 75}, {190, 30}}),
            (Reads{{0, 52, false}, {45, 120, true}, {148, 190, false}, {190, 220, true}}));
  // A separator said beyond the picture is cut to it.
  EXPECT_EQ(Reading({{45, 75}, {230, 100}}),
            (Reads{{0, 52, false}, {45, 120, true}, {148, 222, false}, {230, 250, true}}));
}

// The separators are read from the comment of an area mosaic's JPEG, before
// its image data; any other file says none.
TEST(MosaicSeparators, FromTheJpegComment) {
  auto segment = [](unsigned char marker, const std::string& body) {
    const size_t n = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(n >> 8),
                       static_cast<char>(n & 0xFF)} +
           body;
  };
  const std::string soi = "\xFF\xD8", app0 = segment(0xE0, "JFIF" + std::string(10, '\0'));
  const std::string said = segment(0xFE, "QORSCAN separadores 177+118 531+118");
  const std::string sos = segment(0xDA, std::string(10, '\0'));
  std::vector<MosaicRows> rows = JpegMosaicSeparators(soi + app0 + said + sos + "datos");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].top, 531);
  EXPECT_EQ(rows[1].height, 118);
  EXPECT_EQ(JpegMosaicSeparators(soi + said).size(), 2u);
  for (const std::string& other :
       {soi + app0 + sos + said, soi + app0 + segment(0xFE, "hola") + sos, app0 + said,
        soi + app0 + said.substr(0, 20), std::string()})
    EXPECT_TRUE(JpegMosaicSeparators(other).empty());
}

TEST_F(MosaicBandsTest, GreyBackgroundTellsAScanFromWhitePaper) {
  struct Case {
    const char* what;
    std::function<void(MosaicBandsTest&)> make;
    bool grey;
  } cases[] = {
      {"noise",
       [](MosaicBandsTest& t) {
         t.Noise(40);
         t.Ink(20, 236);
         t.Noise(40);
       },
       true},
      {"print",
       [](MosaicBandsTest& t) {
         t.White(40);
         t.Ink(20);
         t.Ringing(40);
       },
       false},
      {"paper", [](MosaicBandsTest& t) { t.White(100); }, false},
  };
  for (const Case& c : cases) {
    pixels_.clear();
    c.make(*this);
    const int h = static_cast<int>(pixels_.size() / kWidth);
    EXPECT_EQ(GreyBackground(pixels_.data(), kWidth, h, kWidth, 300), c.grey) << c.what;
  }
}

std::string PagesScript();

// Ink pixels (darker than 128) of an 8-bit image in rows [y0, y1).
int InkIn(Pix* pix, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < pixGetWidth(pix); ++x) {
      l_uint32 v = 255;
      pixGetPixel(pix, x, y, &v);
      n += v < 128;
    }
  return n;
}

// The rules of a rough scan's table cell go (grey and broken as they are),
// the label and the amount stay, the crossbars of «444» that line up with
// one another too.
TEST(EngineRules, RulesOfACellArePaintedWhiteAndItsPrintKept) {
  TempDir dir;
  std::string cmd = "sh '" + PagesScript() + "' cell '" + (dir / "cell.jpg") + "' 7 >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const PixPtr cell(pixRead((dir / "cell.jpg").c_str()));
  ASSERT_NE(cell, nullptr);
  const PixPtr plain = WithoutRules(cell.get(), 300);
  ASSERT_NE(plain, nullptr);
  EXPECT_GT(InkIn(cell.get(), 28, 42) + InkIn(cell.get(), 188, 202), 300);
  EXPECT_EQ(InkIn(plain.get(), 28, 42) + InkIn(plain.get(), 188, 202), 0);
  const int print = InkIn(cell.get(), 55, 180);
  EXPECT_GT(print, 1000);
  EXPECT_EQ(InkIn(plain.get(), 55, 180), print);
}

// A light grey shade beside white paper is lifted to white with the print
// on it kept dark; white paper, a scan's noise and a dark grey stay as they
// are.
TEST(EngineRules, LightShadesAreLiftedAndNothingElse) {
  // 300 ppi: 600 x 300 pixels, a box of `box` from column 0 to 300 with a
  // "stroke" (3 pixels wide, 40 high) on it, and one on the white beside.
  auto picture = [](std::function<int(int, int)> paper) {
    PixPtr pix(pixCreate(600, 300, 8));
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 600; ++x) {
        const bool stroke = y >= 100 && y < 140 && ((x >= 100 && x < 103) || (x >= 400 && x < 403));
        pixSetPixel(pix.get(), x, y, stroke ? 20 : paper(x, y));
      }
    return pix;
  };
  auto at = [](Pix* p, int x, int y) {
    l_uint32 v = 0;
    pixGetPixel(p, x, y, &v);
    return static_cast<int>(v);
  };
  const PixPtr shaded = picture([](int x, int) { return x < 300 ? 204 : 255; });
  const PixPtr lifted = WithoutShade(shaded.get(), 300);
  ASSERT_TRUE(lifted);
  EXPECT_EQ(at(lifted.get(), 50, 50), 255);    // the shade
  EXPECT_EQ(at(lifted.get(), 500, 50), 255);   // the white beside it
  EXPECT_LT(at(lifted.get(), 101, 120), 40);   // the print on the shade
  EXPECT_EQ(at(lifted.get(), 401, 120), 20);   // the print on white, untouched
  EXPECT_EQ(at(lifted.get(), 299, 200), 255);  // the box's edge
  const struct {
    const char* what;
    std::function<int(int, int)> paper;
  } unchanged[] = {
      {"white", [](int, int) { return 255; }},
      {"noise", [](int x, int y) { return (x * 7 + y * 13) % 5 ? 250 : 200; }},
      {"dark grey", [](int x, int) { return x < 300 ? 120 : 255; }},
  };
  for (const auto& c : unchanged) EXPECT_FALSE(WithoutShade(picture(c.paper).get(), 300)) << c.what;
}

// Only a rough scan's speckle is taken away: the same shaded box clean, with
// an office scan's noise and with a rough scan's, and print on white.
TEST(EngineRules, OnlyRoughScansLoseTheirSpeckle) {
  TempDir dir;
  const struct {
    const char* what;
    const char* degrade;  // ImageMagick options
    const char* fill;
    bool median;
  } cases[] = {
      {"limpio", "", "#e2e2e2", false},
      {"oficina", "-attenuate 0.7 +noise Gaussian -quality 50", "#e2e2e2", false},
      {"aspero", "-blur 0x1.1 -attenuate 1.6 +noise Gaussian -quality 35", "#e2e2e2", true},
      {"texto sobre blanco", "-blur 0x1.1 -quality 35", "white", false},
  };
  for (const auto& c : cases) {
    const std::string image = dir / (std::string(c.what) + ".jpg");
    const std::string cmd = std::string("convert -size 600x200 xc:white -fill '") + c.fill +
                            "' -draw 'rectangle 20,20 580,180' -fill black -font DejaVu-Sans "
                            "-pointsize 10 -annotate +60+110 'Factura: A26-00594' -seed 4 " +
                            c.degrade + " -colorspace Gray '" + image + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const PixPtr pix(pixRead(image.c_str()));
    ASSERT_NE(pix, nullptr);
    EXPECT_EQ(WithoutNoise(pix.get(), kRoughScanNoise, false) != nullptr, c.median) << c.what;
  }
}

TEST(EngineText, LineEndsAndCodePage) {
  struct Case {
    std::string in;
    bool utf8;
    std::string out;
  } cases[] = {
      {"a\nb\n", true, "a\r\nb\r\n"},
      {"a\r\nb\rc", true, "a\r\nb\r\nc"},
      {"Comer\xC3\xA7 mar\xC3\xA7 caf\xC3\xA8", true, "Comer\xC3\xA7 mar\xC3\xA7 caf\xC3\xA8"},
      {"Comer\xC3\xA7 caf\xC3\xA8\n", false, "Comer\xE7 caf\xE8\r\n"},
      {"\xE2\x82\xAC 5", false, "\x80 5"},  // euro sign
      {"\xE2\x86\x92 x", false, "? x"},     // arrow: not in Windows-1252
      {"a\xFF"
       "b\xC3",
       false, "a?b?"},  // broken UTF-8
      {"\xC3(", false, "?("},
  };
  for (const Case& c : cases) EXPECT_EQ(TextForDisk(c.in, c.utf8), c.out) << c.in;
}

TEST(EngineOptionsTest, EnvironmentThenArguments) {
  setenv("GS_OCRDIR", "/srv/ocr", 1);
  setenv("OCRSESION", "3", 1);
  setenv("OCR_!UTF8", "1", 1);
  setenv("TEMP", "/var/tmp", 1);
  EngineOptions opt;
  std::string error;
  ASSERT_TRUE(ParseOptions({}, opt, error)) << error;
  EXPECT_EQ(opt.hot_dir, "/srv/ocr/3_QORSCAN/");
  EXPECT_FALSE(opt.utf8);
  EXPECT_EQ(opt.log_path, "/var/tmp/qorscan-ocr.log");
  EXPECT_EQ(opt.langs, "spa+cat");

  unsetenv("OCRSESION");
  unsetenv("OCR_!UTF8");
  setenv("GS_OCRDIR", "c:\\ocr\\", 1);
  opt = EngineOptions();
  ASSERT_TRUE(ParseOptions(
      {"--dir", "/x/hot", "--lang=cat+spa", "--threads", "2", "--poll=250", "--once"}, opt, error));
  EXPECT_EQ(opt.hot_dir, "/x/hot/");
  EXPECT_EQ(opt.langs, "cat+spa");
  EXPECT_EQ(opt.threads, 2);
  EXPECT_EQ(opt.poll_ms, 250);
  EXPECT_TRUE(opt.once);
  EXPECT_TRUE(opt.utf8);
  opt = EngineOptions();
  ASSERT_TRUE(ParseOptions({}, opt, error));
  EXPECT_EQ(opt.hot_dir, "c:/ocr/1_QORSCAN/");

  const char* bad[][2] = {{"--threads", "dos"}, {"--bogus", ""}, {"--lang=", ""},
                          {"--dir", nullptr},   {"--poll", "0"}, {"--poll", "cien"}};
  for (auto& b : bad) {
    std::vector<std::string> args{b[0]};
    if (b[1] && *b[1]) args.push_back(b[1]);
    error.clear();
    EXPECT_FALSE(ParseOptions(args, opt, error)) << b[0];
    EXPECT_FALSE(error.empty());
  }
  unsetenv("GS_OCRDIR");
  unsetenv("TEMP");
}

TEST(EngineFiles, AtomicTextAndStaleTemporaries) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteTextAtomically(dir.path(), "p.txt", "hola\r\n", error)) << error;
  EXPECT_EQ(ReadFile(dir / "p.txt"), "hola\r\n");
  ASSERT_TRUE(WriteTextAtomically(dir.path(), "p.txt", "otra\r\n", error));
  EXPECT_EQ(ReadFile(dir / "p.txt"), "otra\r\n");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);  // no temporary left behind

  // A dead engine's leftover goes; a running process's (ours, the parent) stays.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = dir / (".q.txt.qocr-" + std::to_string(child) + "-1.tmp");
  const std::string alive = dir / (".r.txt.qocr-" + std::to_string(getppid()) + "-1.tmp");
  WriteFile(dead, "medio");
  WriteFile(alive, "medio");
  WriteFile(dir / ".otro.tmp", "x");
  RemoveStaleTemporaries(dir.path());
  EXPECT_FALSE(Exists(dead));
  EXPECT_TRUE(Exists(alive));
  EXPECT_TRUE(Exists(dir / ".otro.tmp"));
  EXPECT_FALSE(WriteTextAtomically(dir / "missing/", "p.txt", "x", error));
  EXPECT_FALSE(error.empty());
}

// The real engine program on real images.

// The page maker beside this file (the source path is known at compile time).
std::string PagesScript() {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + "make_pages.sh";
}

// `rest`: more of the script's command line (arguments, a redirection).
std::string MakePage(const std::string& kind, const std::string& out, int n,
                     const std::string& rest = "") {
  std::string cmd =
      "sh '" + PagesScript() + "' " + kind + " '" + out + "' " + std::to_string(n) + " " + rest;
  FILE* p = popen(cmd.c_str(), "r");
  std::string words;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) words += buf;
  EXPECT_EQ(p ? pclose(p) : -1, 0) << cmd;
  return words;
}

// A PDF file of the objects given, numbered from 1 (the catalogue first).
std::string PdfOf(const std::vector<std::string>& objs) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char buf[32];
    snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A one-page PDF that shows a JPEG at 300 dpi (ImageMagick may not write PDF).
std::string JpegPdf(const std::string& jpeg, int w, int h) {
  const int pw = w * 72 / 300, ph = h * 72 / 300;
  const std::string content =
      "q " + std::to_string(pw) + " 0 0 " + std::to_string(ph) + " 0 0 cm /Im0 Do Q";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(pw) + " " +
          std::to_string(ph) + "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
          std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode" +
          " /Length " + std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  return PdfOf(objs);
}

// A PDF of `pages` pages of text, "Pagina <n> de un documento largo" each.
std::string TextPdf(int pages) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
    const std::string text =
        "BT /F1 28 Tf 72 700 Td (Pagina " + std::to_string(i + 1) + " de un documento largo) Tj ET";
    objs.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << "
        "/F1 3 0 R >> >> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    objs.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                   "\nendstream");
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return PdfOf(objs);
}

class EngineRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    images_ = new TempDir;
    words_page_ = MakePage("page", *images_ / "page.jpg", 7);
    MakePage("cat", *images_ / "cat.jpg", 8);
    words_area_ = MakePage("area", *images_ / "area.jpg", 5);
    MakePage("nodpi", *images_ / "nodpi.jpg", 9);
    words_mosaic_ = MakePage("mosaic", *images_ / "mosaic.jpg", 4);
    words_cell_ = MakePage("cell", *images_ / "cell.jpg", 6);
    WriteFile(*images_ / "doc.pdf", JpegPdf(ReadFile(*images_ / "page.jpg"), 2480, 3508));
  }
  static void TearDownTestSuite() { delete images_; }

  void SetUp() override {
    hot_ = dir_.path() + "1_QORSCAN/";
    std::filesystem::create_directory(hot_);
  }
  void TearDown() override { Stop(SIGKILL); }

  void Put(const std::string& image, const std::string& as) {
    std::filesystem::copy_file(*images_ / image, hot_ + as);
  }

  // Makes an image of `kind` for each of `numbers`, put in the hot folder as
  // <stem><number><suffix>.jpg; the words printed on each.
  std::vector<std::string> PutMade(const std::string& kind, const std::vector<int>& numbers,
                                   const std::string& stem, const std::string& suffix) {
    std::vector<std::string> printed;
    for (int n : numbers) {
      const std::string image = dir_ / (stem + std::to_string(n) + ".jpg");
      printed.push_back(MakePage(kind, image, n));
      std::filesystem::copy_file(image, hot_ + stem + std::to_string(n) + suffix + ".jpg");
    }
    return printed;
  }

  // Starts build/qorscan-ocr the way the server does: no arguments, the
  // folders from the environment; with `held`, the engine starts with the
  // stop signals held back, as one that comes before its handler is set.
  void Start(std::vector<std::string> extra = {}, std::vector<std::string> env_extra = {},
             bool held = false) {
    std::string exe = testing_util::BuildDir() + "qorscan-ocr";
    std::vector<std::string> args{exe};
    args.insert(args.end(), extra.begin(), extra.end());
    // The extra entries come first: the first of two equal names is the one read.
    std::vector<std::string> env = env_extra;
    for (std::string e : {"GS_OCRDIR=" + dir_.path(), std::string("OCRSESION=1"),
                          "TEMP=" + dir_.path(), std::string("PATH=/usr/bin:/bin")})
      env.push_back(e);
    // The sanitizer build's options reach the engine too (fontconfig, which
    // poppler loads for a PDF's fonts, keeps memory to the end).
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (held) {
      sigset_t stops;
      sigemptyset(&stops);
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
      posix_spawnattr_setsigmask(&attr, &stops);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    }
    const int spawned = posix_spawn(&pid_, exe.c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    ASSERT_EQ(spawned, 0);
  }
  // Sends `sig` and returns the exit status (-1 when it was not running).
  int Stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }
  // The exit status once the engine has ended of itself; -1 when it did not.
  int WaitForEnd() {
    int status = 0;
    if (!testing_util::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                 "el final del motor"))
      return -1;
    pid_ = 0;
    return status;
  }
  ::testing::AssertionResult Appears(const std::string& path) {
    return testing_util::WaitUntil([&] { return Exists(path); }, path);
  }
  ::testing::AssertionResult Disappears(const std::string& path) {
    return testing_util::WaitUntil([&] { return !Exists(path); }, "que se borre " + path);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(hot_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  static TempDir* images_;
  static std::string words_page_, words_area_, words_mosaic_, words_cell_;
  TempDir dir_;
  std::string hot_;
  pid_t pid_ = 0;
};
TempDir* EngineRun::images_ = nullptr;
std::string EngineRun::words_page_, EngineRun::words_area_, EngineRun::words_mosaic_,
    EngineRun::words_cell_;

// prefix + i + ext, as a file name.
std::string N(const char* prefix, int i, const char* ext) {
  char buf[64];
  snprintf(buf, sizeof buf, "%s%d%s", prefix, i, ext);
  return buf;
}

// Every word of `words` (one line each) appears in `text`.
void ExpectWords(const std::string& words, const std::string& text) {
  std::istringstream in(words);
  std::string line;
  while (std::getline(in, line))
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n--\n" << text;
}

TEST_F(EngineRun, ReadsEveryKindOfImageAndLeavesItInPlace) {
  Put("page.jpg", "p1.jpg");
  Put("cat.jpg", "P2.JPG");
  Put("area.jpg", "doc_AREA_0.jpg");
  Put("nodpi.jpg", "nodpi.jpg");
  Put("doc.pdf", "doc_OCR.pdf");
  WriteFile(hot_ + "roto.jpg", "esto no es una imagen");
  WriteFile(hot_ + "leido.jpg", "ya leido");
  WriteFile(hot_ + "leido.txt", "texto anterior");
  Start();
  for (const char* t :
       {"p1.txt", "P2.txt", "doc_AREA_0.txt", "nodpi.txt", "doc_OCR.txt", "roto.txt"})
    ASSERT_TRUE(Appears(hot_ + t)) << t;

  std::string p1 = ReadFile(hot_ + "p1.txt");
  ExpectWords(words_page_, p1);
  EXPECT_NE(p1.find("\r\n"), std::string::npos);
  std::string cat = ReadFile(hot_ + "P2.txt");
  EXPECT_NE(cat.find("Sabat\xC3\xA9"), std::string::npos) << cat;  // UTF-8
  EXPECT_NE(cat.find("Caf\xC3\xA8"), std::string::npos) << cat;
  ExpectWords(words_area_, ReadFile(hot_ + "doc_AREA_0.txt"));
  EXPECT_NE(ReadFile(hot_ + "nodpi.txt").find("Total factura 210,18"), std::string::npos);
  EXPECT_NE(ReadFile(hot_ + "doc_OCR.txt").find("Suministros Industriales"), std::string::npos);
  EXPECT_NE(ReadFile(hot_ + "roto.txt").find("no se pudo leer la imagen roto.jpg"),
            std::string::npos);
  EXPECT_EQ(ReadFile(hot_ + "leido.txt"), "texto anterior");  // an answered image is not read again
  // Pages get their word boxes beside their texts in the OCR work folder
  // (the hot folder's parent); areas do not.
  const std::string boxes = ReadFile(dir_ / "p1.pal");
  std::istringstream first(boxes);
  std::string heading;
  ASSERT_TRUE(std::getline(first, heading));
  EXPECT_EQ(heading, WordBoxesHeading(ReadFile(hot_ + "p1.jpg")));  // the image they describe
  int x = -1, y = -1, w = -1, h = -1, line = -1, confidence = -1;
  std::string word;
  ASSERT_TRUE(first >> x >> y >> w >> h >> line >> word >> confidence) << boxes;
  EXPECT_GT(confidence, 50);  // a clean page's word, Tesseract's 0 to 100
  EXPECT_LE(confidence, 100);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  EXPECT_LT(x + w, 2480);
  EXPECT_EQ(line, 0);
  EXPECT_FALSE(Exists(dir_ / "doc_AREA_0.pal"));

  // Tesseract's OpenMP threads are limited in the engine's own environment.
  std::string environ_text = ReadFile("/proc/" + std::to_string(pid_) + "/environ");
  EXPECT_NE(environ_text.find(std::string("OMP_THREAD_LIMIT=1\0", 19)), std::string::npos);

  EXPECT_EQ(Stop(SIGTERM), 0);  // ends cleanly
  std::vector<std::string> want{"P2.JPG",      "P2.txt",      "doc_AREA_0.jpg", "doc_AREA_0.txt",
                                "doc_OCR.pdf", "doc_OCR.txt", "leido.jpg",      "leido.txt",
                                "nodpi.jpg",   "nodpi.txt",   "p1.jpg",         "p1.txt",
                                "roto.jpg",    "roto.txt"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(), want);
  std::string log = ReadFile(dir_ / "qorscan-ocr.log");
  EXPECT_NE(log.find("No se pudo leer la imagen"), std::string::npos) << log;
  EXPECT_NE(log.find("Motor OCR detenido"), std::string::npos) << log;
}

// An image is read only as what its name says: a PNG named .jpg (which
// Leptonica would read) and a JPEG named .pdf are answered as unreadable.
TEST_F(EngineRun, ImagesAreReadOnlyAsTheirNameSays) {
  const std::string png = dir_ / "page.png";
  ASSERT_EQ(std::system(("/usr/bin/convert " + (*images_ / "page.jpg") + " " + png).c_str()), 0);
  WriteFile(hot_ + "png.jpg", ReadFile(png));
  Put("page.jpg", "jpeg.pdf");
  Start();
  ASSERT_TRUE(Appears(hot_ + "png.txt"));
  ASSERT_TRUE(Appears(hot_ + "jpeg.txt"));
  EXPECT_EQ(
      ReadFile(hot_ + "png.txt"),
      "*** QORSCAN-OCR: no se pudo leer la imagen png.jpg (su contenido no es JPEG, como dice "
      "su nombre) ***\r\n");
  EXPECT_EQ(
      ReadFile(hot_ + "jpeg.txt"),
      "*** QORSCAN-OCR: no se pudo leer la imagen jpeg.pdf (su contenido no es PDF, como dice "
      "su nombre) ***\r\n");
}

// An image that lands in the hot folder is read without waiting for the
// engine's next look at it (an hour apart here): whether it is written in
// place or, as the server does, renamed into it from the OCR work folder.
TEST_F(EngineRun, ImageThatLandsIsReadWithoutWaitingForTheNextLook) {
  Put("area.jpg", "antes.jpg");
  Start({"--threads", "1", "--poll", "3600000"});
  // Its text tells that the engine has looked at the folder and now waits.
  ASSERT_TRUE(Appears(hot_ + "antes.txt"));
  Put("area.jpg", "copiada.jpg");
  ASSERT_TRUE(Appears(hot_ + "copiada.txt"));
  std::filesystem::copy_file(*images_ / "area.jpg", dir_ / "movida.jpg");
  std::filesystem::rename(dir_ / "movida.jpg", hot_ + "movida.jpg");
  ASSERT_TRUE(Appears(hot_ + "movida.txt"));
  ExpectWords(words_area_, ReadFile(hot_ + "movida.txt"));
  EXPECT_EQ(Stop(SIGTERM), 0);
}

// GS_OCRDIR written in another letter case still finds the folder, and a
// missing hot folder is made by the engine.
TEST_F(EngineRun, FindsItsFolderWhateverTheCaseAndMakesAMissingOne) {
  std::string upper = dir_.path();
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  Put("area.jpg", "a.jpg");
  Start({"--threads", "1"}, {"GS_OCRDIR=" + upper});
  ASSERT_TRUE(Appears(hot_ + "a.txt"));
  EXPECT_EQ(Stop(SIGTERM), 0);

  Start({"--threads", "1"}, {"OCRSESION=2"});
  ASSERT_TRUE(Appears(dir_ / "2_QORSCAN/"));
  std::filesystem::copy_file(*images_ / "area.jpg", dir_ / "2_QORSCAN/b.jpg");
  ASSERT_TRUE(Appears(dir_ / "2_QORSCAN/b.txt"));
  EXPECT_EQ(Stop(SIGTERM), 0);
}

TEST_F(EngineRun, WindowsCodePageWhenAsked) {
  Put("cat.jpg", "c.jpg");
  Start({"--threads", "1"}, {"OCR_!UTF8=1"});
  ASSERT_TRUE(Appears(hot_ + "c.txt"));
  std::string text = ReadFile(hot_ + "c.txt");
  EXPECT_NE(text.find("Sabat\xE9"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xC3"), std::string::npos) << text;
}

// A mosaic of an office scan: labels and values on the crops' grey noise
// read as they do alone, though the separator touches each crop (read as one
// band with it, they came out as «o»).
TEST_F(EngineRun, MosaicOfANoisyScanReadsItsCropApartFromTheSeparator) {
  Put("mosaic.jpg", "doc_AREA.jpg");
  Start({"--threads", "1"});
  ASSERT_TRUE(Appears(hot_ + "doc_AREA.txt"));
  const std::string text = ReadFile(hot_ + "doc_AREA.txt");
  ExpectWords(words_mosaic_, text);
  EXPECT_NE(text.find("FINAL AREA"), std::string::npos) << text;
}

// `jpeg` with `comment` in a comment marker after its JFIF heading, as the
// area cut writes it.
std::string WithComment(const std::string& jpeg, const std::string& comment) {
  const size_t app0 =
      4 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
  const size_t n = comment.size() + 2;
  return jpeg.substr(0, app0) +
         std::string{'\xFF', '\xFE', static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} +
         comment + jpeg.substr(app0);
}

// The separators that the mosaic's comment says are not read: their marker
// lines stand in their place, and the areas read as they do with their
// separators read. Said over rows that show other words, those words are
// not read.
TEST_F(EngineRun, SaidSeparatorsAreWrittenWithoutReadingThem) {
  const std::string said = "QORSCAN separadores 177+118 531+118";
  const std::string mosaic = ReadFile(*images_ / "mosaic.jpg");
  WriteFile(hot_ + "leido_AREA.jpg", mosaic);
  WriteFile(hot_ + "dicho_AREA.jpg", WithComment(mosaic, said));
  const std::string other = dir_ / "otro.jpg";
  ASSERT_EQ(std::system(("convert '" + (*images_ / "mosaic.jpg") +
                         "' -fill white -draw 'rectangle 50,177 1230,294' -fill black "
                         "-font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 12 "
                         "-annotate +120+250 'NO LEER' -quality 90 '" +
                         other + "'")
                            .c_str()),
            0);
  WriteFile(hot_ + "otro_AREA.jpg", WithComment(ReadFile(other), said));
  Start({"--threads", "1"});
  for (const char* n : {"leido_AREA.txt", "dicho_AREA.txt", "otro_AREA.txt"})
    ASSERT_TRUE(Appears(hot_ + n)) << n;
  const std::string read = ReadFile(hot_ + "leido_AREA.txt");
  EXPECT_EQ(ReadFile(hot_ + "dicho_AREA.txt"), read);
  const std::string text = ReadFile(hot_ + "otro_AREA.txt");
  EXPECT_EQ(text.find("LEER"), std::string::npos) << text;
  EXPECT_EQ(text, read);
}

// A mosaic of areas printed on a light grey shade, narrower than the
// mosaic, reads at 150, 200 and 300 ppi at least what the tesseract command
// line reads of the same file (band by band, the shade beside the canvas'
// white went black with its print).
TEST_F(EngineRun, ShadedMosaicReadsAtLeastWhatTheCommandLineReads) {
  const std::vector<int> resolutions = {150, 200, 300};
  std::vector<std::string> printed;
  for (int dpi : resolutions) {
    const std::string image = dir_ / ("gris" + std::to_string(dpi) + ".jpg");
    const std::string rows = dir_ / "filas.txt";
    printed.push_back(MakePage("shaded", image, 7, std::to_string(dpi) + " 2>'" + rows + "'"));
    std::string said = ReadFile(rows);
    said.erase(said.find_last_not_of("\n") + 1);
    WriteFile(hot_ + "gris" + std::to_string(dpi) + "_AREA.jpg",
              WithComment(ReadFile(image), said));
  }
  Start({"--threads", "2"});
  for (size_t i = 0; i < resolutions.size(); ++i) {
    const std::string name = "gris" + std::to_string(resolutions[i]);
    SCOPED_TRACE(name);
    ASSERT_TRUE(Appears(hot_ + name + "_AREA.txt"));
    const std::string text = ReadFile(hot_ + name + "_AREA.txt");
    ExpectWords(printed[i], text);
    std::string cli;
    FILE* p = popen(
        ("tesseract '" + (dir_ / (name + ".jpg")) + "' stdout -l spa+cat 2>/dev/null").c_str(),
        "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) cli += buf;
    if (p) pclose(p);
    std::istringstream words(cli);
    int n = 0;
    for (std::string w; words >> w; ++n)
      EXPECT_NE(text.find(w), std::string::npos) << w << "\n--\n" << text;
    EXPECT_GT(n, 10) << cli;
  }
}

// An area of a rough scan, its rules and noise up to its edges: the engine
// reads its label and amount.
TEST_F(EngineRun, AreaOfARoughScanReadsItsLabelAndAmount) {
  Put("cell.jpg", "doc_AREA_2.jpg");
  Start({"--threads", "1"});
  ASSERT_TRUE(Appears(hot_ + "doc_AREA_2.txt"));
  ExpectWords(words_cell_, ReadFile(hot_ + "doc_AREA_2.txt"));
}

// A shop receipt at 72 dpi (80 mm wide, 9 point print, 6 pixels a digit) is
// a page, scaled up before it is read: its date and total are read (as it
// came, «Fecha 24/08/2028»), and its word boxes, written for the area cut,
// are in the receipt's own pixels.
TEST_F(EngineRun, ReceiptAt72DpiReadsItsDateAndTotal) {
  const std::string words = MakePage("receipt", hot_ + "ticket.jpg", 3);
  Start({"--threads", "1"});
  ASSERT_TRUE(Appears(hot_ + "ticket.txt"));
  ExpectWords(words, ReadFile(hot_ + "ticket.txt"));
  std::istringstream boxes(ReadFile(dir_ / "ticket.pal"));
  std::string line;
  bool total = false;
  while (std::getline(boxes, line)) {
    int x = 0, y = 0, w = 0, h = 0, n = 0;
    char text[64] = "";
    if (sscanf(line.c_str(), "%d %d %d %d %d %63s", &x, &y, &w, &h, &n, text) != 6) continue;
    if (std::string(text) != "TOTAL") continue;
    total = true;
    EXPECT_LT(x, 40) << line;  // 5 mm from the left edge: 14 pixels
    EXPECT_LT(x + w, 227) << line;
    EXPECT_GT(y, 150) << line;  // its top 59 mm down: 167 pixels
    EXPECT_LT(y + h, 190) << line;
  }
  EXPECT_TRUE(total) << ReadFile(dir_ / "ticket.pal");
}

// Zones of a 72 dpi receipt (the labels of a page handed over without page
// OCR) are read scaled up as the engine reads the page: the date and the
// total are read, their boxes in the receipt's own pixels.
TEST(ZoneWords, ZonesOfAReceiptAt72DpiReadTheirDateAndTotal) {
  TempDir dir;
  const std::string words = MakePage("receipt", dir / "ticket.jpg", 3);
  ZonePage page;
  std::string why;
  ASSERT_TRUE(page.Decode(ReadFile(dir / "ticket.jpg"), 72, false, why)) << why;
  Recognizer rec;
  ASSERT_TRUE(rec.Init("spa", why)) << why;
  const auto px = [](int mm) { return mm * 72 * 10 / 254; };
  std::vector<WordBox> read;
  const std::atomic<bool> never{false};
  // The date's line (baseline 28 mm) and the total's (62 mm).
  ASSERT_EQ(
      rec.ReadZoneWords(page, {{0, px(22), page.width(), px(9)}, {0, px(55), page.width(), px(11)}},
                        never, read),
      ReadResult::kText);
  std::string text;
  for (const WordBox& w : read) {
    text += w.text + " ";
    if (w.text == "TOTAL") {
      EXPECT_LT(w.x, 40);
      EXPECT_GT(w.y, 150);  // its top 59 mm down: 167 pixels
      EXPECT_LT(w.y + w.h, 190);
    }
  }
  EXPECT_NE(text.find("24/06/2026"), std::string::npos) << text;
  EXPECT_NE(text.find("TOTAL 43,60"), std::string::npos) << text;
}

// An area of a rough scan printed on a light grey shade, speckled up to its
// edges: read as it came, Tesseract finds letters in the noise and loses
// the print (the tesseract command line reads marks around it too); once
// the speckle is taken away the engine reads both lines. Numbers 3, 5 and 8
// are three different noises and turns.
TEST_F(EngineRun, ShadedAreaOfARoughScanReadsWithoutItsSpeckle) {
  const std::vector<int> numbers = {3, 5, 8};
  const std::vector<std::string> printed = PutMade("roughshade", numbers, "sombra", "_AREA_1");
  Start({"--threads", "2"});
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::string name = "sombra" + std::to_string(numbers[i]) + "_AREA_1.txt";
    SCOPED_TRACE(name);
    ASSERT_TRUE(Appears(hot_ + name));
    const std::string text = ReadFile(hot_ + name);
    ExpectWords(printed[i], text);
    // Hardly anything but the print: no lines of letters found in the noise.
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 3) << text;
  }
}

// The page of a rough scan whose totals lie on a light grey shade: read as
// it came, the speckle on the shade loses a line of the totals and adds
// marks to others («- Base imponible 47.730,21.»); the page is read without
// it, each line of the totals as printed. Numbers 3 and 8 are two noises.
TEST_F(EngineRun, ShadedTotalsOfARoughPageReadWithoutItsSpeckle) {
  const std::vector<int> numbers = {3, 8};
  const std::vector<std::string> printed = PutMade("roughpage", numbers, "aspera", "");
  Start({"--threads", "2"});
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::string name = "aspera" + std::to_string(numbers[i]) + ".txt";
    SCOPED_TRACE(name);
    ASSERT_TRUE(Appears(hot_ + name));
    const std::string text = ReadFile(hot_ + name);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
      lines.push_back(l);
    }
    std::istringstream want(printed[i]);
    for (std::string w; std::getline(want, w);)
      EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w << "\n--\n" << text;
  }
}

// OCRALINEA 0: the engine reads as it did before page registration: no word
// boxes beside the page texts.
TEST_F(EngineRun, NoWordBoxesWithoutRegistration) {
  Put("cat.jpg", "c.jpg");
  Start({"--threads", "1"}, {"OCRALINEA=0"});
  ASSERT_TRUE(Appears(hot_ + "c.txt"));
  EXPECT_FALSE(Exists(dir_ / "c.pal"));
}

// Run by hand over a folder of images (--once), the engine writes each
// page's word boxes beside the image, not into the folder above it.
TEST_F(EngineRun, OnceWritesWordBoxesBesideTheImages) {
  Put("cat.jpg", "c.jpg");
  Start({"--threads", "1", "--once", "--dir", hot_});
  int status = -1;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = 0;
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Exists(hot_ + "c.txt"));
  EXPECT_EQ(ReadFile(hot_ + "c.pal").rfind(WordBoxesHeading(ReadFile(hot_ + "c.jpg")) + "\n", 0),
            0u);
  EXPECT_FALSE(Exists(dir_ / "c.pal"));
}

// Killed in the middle of a batch, the engine leaves only complete texts; a
// new engine answers the rest and clears the dead one's leftovers.
TEST_F(EngineRun, KilledEngineLeavesNoHalfTextAndRestartFinishes) {
  for (int i = 0; i < 6; ++i) Put("page.jpg", N("k", i, ".jpg"));
  Start({"--threads", "2"});
  ASSERT_TRUE(testing_util::WaitUntil(
      [&] { return Exists(hot_ + "k0.txt") || Exists(hot_ + "k1.txt"); }, "k0.txt o k1.txt"));
  Stop(SIGKILL);
  for (const std::string& n : Names()) {
    if (n.size() > 4 && n.substr(n.size() - 4) == ".txt")
      ExpectWords(words_page_, ReadFile(hot_ + n));
  }
  const std::string half = hot_ + ".k9.txt.qocr-999999999-1.tmp";  // a dead engine's half text
  WriteFile(half, "medio");
  Start({"--threads", "2"});
  // The texts may all be there already: the leftover's going tells that the
  // new engine has done its start-up work (its handler of stop signals too).
  ASSERT_TRUE(Disappears(half));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Appears(hot_ + N("k", i, ".txt")));
  for (int i = 0; i < 6; ++i) ExpectWords(words_page_, ReadFile(hot_ + N("k", i, ".txt")));
  EXPECT_EQ(Stop(SIGTERM), 0);
  for (const std::string& n : Names()) EXPECT_NE(n[0], '.') << n;
}

// SIGTERM the moment the engine starts, before it could set its handler
// (held back here, so that it comes before the handler whatever the timing):
// the engine ends cleanly, and a dead engine's leftovers are cleared first.
TEST_F(EngineRun, StopSignalAtTheStartEndsCleanlyAfterClearingLeftovers) {
  const std::string half = hot_ + ".k9.txt.qocr-999999999-1.tmp";
  WriteFile(half, "medio");
  Put("page.jpg", "k0.jpg");
  Start({"--threads", "1"}, {}, true);
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  const int status = WaitForEnd();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status)) << "terminado por la señal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(Exists(half));
  EXPECT_FALSE(Exists(hot_ + "k0.txt"));  // stopped before it answered anything
}

// SIGTERM while pages are being read: the engine ends at once, without
// writing the texts of the images it was reading.
TEST_F(EngineRun, StopsPromptlyOnSigterm) {
  for (int i = 0; i < 4; ++i) Put("page.jpg", N("s", i, ".jpg"));
  Start({"--threads", "1"});
  ASSERT_TRUE(Appears(hot_ + "s0.txt"));
  EXPECT_EQ(Stop(SIGTERM), 0);
  for (const std::string& n : Names()) {
    EXPECT_NE(n[0], '.') << n;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".txt")
      ExpectWords(words_page_, ReadFile(hot_ + n));
  }
}

// A JPEG whose header declares 40000 x 40000 pixels (a small image with its
// frame header rewritten): unreadable at once from the header, without the
// gigabytes its pixels would take; a good page beside it is read.
TEST_F(EngineRun, ImageBeyondThePixelLimitIsUnreadableAtOnce) {
  std::string jpeg = ReadFile(*images_ / "area.jpg");
  size_t sof = std::string::npos;
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const unsigned char m = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 5, sof + 7}) {  // height, then width: 40000 = 0x9C40
    jpeg[at] = static_cast<char>(0x9C);
    jpeg[at + 1] = static_cast<char>(0x40);
  }
  WriteFile(hot_ + "huge.jpg", jpeg);
  Put("area.jpg", "ok_AREA_0.jpg");
  Start({"--threads", "1"});
  ASSERT_TRUE(Appears(hot_ + "huge.txt"));
  ASSERT_TRUE(Appears(hot_ + "ok_AREA_0.txt"));
  EXPECT_NE(ReadFile(hot_ + "huge.txt")
                .find("no se pudo leer la imagen huge.jpg (el archivo no es una imagen legible)"),
            std::string::npos)
      << ReadFile(hot_ + "huge.txt");
  // The pixels were never decoded: the engine's peak memory stayed far below
  // the 6.4 GB that 40000 x 40000 RGBA pixels would take.
  const std::string status = ReadFile("/proc/" + std::to_string(pid_) + "/status");
  const size_t hwm = status.find("VmHWM:");
  ASSERT_NE(hwm, std::string::npos);
  EXPECT_LT(std::stol(status.substr(hwm + 6)), 1024L * 1024) << status.substr(hwm, 40);
  ExpectWords(words_area_, ReadFile(hot_ + "ok_AREA_0.txt"));
  EXPECT_EQ(Stop(SIGTERM), 0);
}

// The pages of a long PDF are shared out among the free workers; its text
// holds every page, in order.
TEST_F(EngineRun, PagesOfALongPdfAreSharedOutAmongTheWorkers) {
  WriteFile(hot_ + "largo_OCR.pdf", TextPdf(12));
  Start({"--threads", "3"});
  ASSERT_TRUE(Appears(hot_ + "largo_OCR.txt"));
  const std::string text = ReadFile(hot_ + "largo_OCR.txt");
  size_t at = 0;
  for (int i = 1; i <= 12; ++i) {
    const size_t p = text.find("Pagina " + std::to_string(i) + " de un documento largo", at);
    ASSERT_NE(p, std::string::npos) << i << "\n" << text;
    at = p;
  }
  EXPECT_EQ(Stop(SIGTERM), 0);
  const std::string log = ReadFile(dir_ / "qorscan-ocr.log");
  const size_t line = log.find("PDF largo_OCR.pdf: 12 páginas leídas por ");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_GE(
      std::stoi(log.substr(line + std::string("PDF largo_OCR.pdf: 12 páginas leídas por ").size())),
      2)
      << log.substr(line, 80);
}

}  // namespace
}  // namespace qocr
