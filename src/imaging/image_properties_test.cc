#include "imaging/image_properties.h"

#include <gtest/gtest.h>

#include "config/page_formats.h"
#include "imaging/magick.h"
#include "platform/desktop_fake.h"
#include "platform/environment.h"
#include "platform/recording_runner.h"
#include "testing/test_env.h"
#include "testing/test_pages.h"

namespace {

TEST(ImagePropertiesTest, A4PageAt300Dpi) {
  test_env::Folders f;
  platform::RecordingRunner runner(platform::RecordingRunner::Mode::kRun);
  platform::Plat().runner = &runner;
  const std::string page = f.wq + "it's a page.jpg";  // quote and blank in the name
  ASSERT_TRUE(test_pages::MakePage(page, 2480 * 25.4 / 300, 3508 * 25.4 / 300, 300, {}));

  ImageProperties p = ReadImageProperties(page);
  EXPECT_EQ(p.dpi_x, 300);
  EXPECT_EQ(p.dpi_y, 300);
  EXPECT_EQ(p.width_px, 2480);
  EXPECT_EQ(p.height_px, 3508);
  EXPECT_NEAR(p.width_mm, 209.973, 0.001);
  EXPECT_NEAR(p.height_mm, 297.011, 0.001);
  EXPECT_TRUE(runner.commands.empty());  // measured in process
}

// The text read in process is the one identify writes, with pixels decoded
// (-verbose) or not (-ping), for images of every resolution unit, several
// frames, a page offset, and a file that is no image.
TEST(ImagePropertiesTest, TextIsIdentifysText) {
  test_env::Folders f;
  const std::string base = f.root / "base.jpg";
  ASSERT_TRUE(test_pages::MakePage(base, 50, 30, 300, {}));
  struct Case {
    const char* name;
    const char* convert_args;
  } cases[] = {
      {"ppi.jpg", ""},
      {"ppcm.jpg", "-units PixelsPerCentimeter -density 118"},
      {"ppcm.png", "-units PixelsPerCentimeter -density 40x30"},
      {"ppcm.tif", "-units PixelsPerCentimeter -density 59.05"},
      {"none.jpg", "-strip -units Undefined -density 0"},
      {"aniso.jpg", "-density 200x150"},
      {"offset.png", "-page 800x600+10+5"},
      {"frames.tif", "\\( +clone -resize 50% \\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string img = f.root / c.name;
    const std::string cmd = "/usr/bin/convert " + platform::ShellQuote(base) + " " +
                            c.convert_args + " " + platform::ShellQuote(img);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string bytes = testing_util::ReadFile(img);
    const std::string text = magick::PingText(bytes, PageFormatOfName(img), ImgPropsFormat());
    EXPECT_NE(text.find("Resolucion_X="), std::string::npos);
    EXPECT_EQ(text, test_pages::Capture(ImgPropsCommand(img) + " 2>/dev/null"));
    EXPECT_EQ(text, test_pages::Capture("/usr/bin/identify -units PixelsPerInch -verbose -format " +
                                        platform::ShellQuote(ImgPropsFormat()) + " " +
                                        platform::ShellQuote(img) + " 2>/dev/null"));
  }
  EXPECT_EQ(magick::PingText("no es una imagen", "JPEG", ImgPropsFormat()), "");
  EXPECT_EQ(magick::PingText("", "JPEG", ImgPropsFormat()), "");
}

TEST(ImagePropertiesTest, MissingImageGivesZerosAndLeavesNoFile) {
  test_env::Folders f;
  ImageProperties p = ReadImageProperties(f.wq + "nada.jpg");
  EXPECT_EQ(p.dpi_x, 0);
  EXPECT_EQ(p.width_px, 0);
  EXPECT_EQ(p.height_px, 0);
  EXPECT_EQ(p.width_mm, 0);
}

TEST(ImagePropertiesTest, OtestPutsTheCommandOnTheClipboard) {
  test_env::Folders f;
  platform::FakeDesktop desktop;
  platform::RecordingRunner runner;  // pretend: nothing runs
  platform::Plat().desktop = &desktop;
  platform::Plat().runner = &runner;
  platform::SetEnv("OTEST", "1");
  testing_util::WriteFile(f.wq + "p.jpg", "imagen");
  ReadImageProperties(f.wq + "p.jpg");
  platform::UnsetEnv("OTEST");
  EXPECT_TRUE(runner.commands.empty());
  EXPECT_EQ(desktop.clipboard, ImgPropsCommand(f.wq + "p.jpg"));

  desktop.clipboard = "antes";
  ReadImageProperties(f.wq + "p.jpg");
  EXPECT_EQ(desktop.clipboard, "antes");
}

TEST(ImagePropertiesTest, ReadsThePropertiesText) {
  struct Case {
    const char* text;
    int res_x, res_y, px_x, px_y;
    bool has_mm;  // false: the reading stopped before the millimetres
  } cases[] = {
      {"Paginas=0\nResolucion_X=300\nResolucion_Y=300\nPixels_Y=3508\nPixels_X=2480\n", 300, 300,
       2480, 3508, true},
      {"Resolucion_X=72.5\nResolucion_Y=73.5\nPixels_X=10\nPixels_Y=10\n", 72, 74, 10, 10, true},
      {"Resolucion_X= 300 PixelsPerInch\r\nResolucion_Y=300 PixelsPerInch\r\nPixels_X=100\r\n", 300,
       300, 100, 0, true},
      {"Resolucion_X=0\nResolucion_Y=0\nPixels_X=640\nPixels_Y=480\n", 0, 0, 640, 480, true},
      {"Pixels_X=\nResolucion_X=96\n", 96, 0, 0, 0, true},
      // Frames of a multi-frame file: the last line of a key wins.
      {"Pixels_X=10\nPixels_X=20\nResolucion_X=100\nResolucion_X=200\n", 200, 0, 20, 0, true},
      // Keys compare with exact case; lines without "=" are ignored.
      {"pixels_x=55\nPixels_X 77\nimage depth=8\nPixels_X=5\n", 0, 0, 5, 0, true},
      // A width beyond 16 bits ends the reading there; no millimetres.
      {"Resolucion_X=300\nResolucion_Y=300\nPixels_Y=100\nPixels_X=40000\nPaginas=3\n", 300, 300, 0,
       100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ImageProperties p;
    ParseImageProperties(c.text, p);
    EXPECT_EQ(p.dpi_x, c.res_x);
    EXPECT_EQ(p.dpi_y, c.res_y);
    EXPECT_EQ(p.width_px, c.px_x);
    EXPECT_EQ(p.height_px, c.px_y);
    double mm_x = c.has_mm && c.res_x > 0 ? c.px_x / double(c.res_x) * 25.4 : 0;
    double mm_y = c.has_mm && c.res_y > 0 ? c.px_y / double(c.res_y) * 25.4 : 0;
    EXPECT_DOUBLE_EQ(p.width_mm, mm_x);
    EXPECT_DOUBLE_EQ(p.height_mm, mm_y);
  }
}

}  // namespace
