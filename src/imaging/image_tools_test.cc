#include "imaging/image_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/process.h"
#include "runtime/child_process.h"
#include "testing/test_env.h"
#include "testing/test_pages.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

// The ImageMagick programs that the server starts run under the program's
// policy, the installed one or, without it, the program's own copy:
// whatever their command line names, formats that draw other files (SVG,
// MVG, MSL, PostScript, "text:", an "@" list) are refused, while the
// server's own conversions go on. The same commands without the policy show
// that the payloads that this machine can draw do draw the private page.
TEST(ImageMagickPolicyTest, ProgramsTheServerStartsReadOnlyThePageFormats) {
  test_env::Folders f;
  const std::string policy = ReadFile(test_env::SourceRoot() + "data/imagemagick/policy.xml");
  std::filesystem::create_directories(f.app + "imagemagick");
  WriteFile(f.app + "imagemagick/policy.xml", policy);
  const std::string own = f.root / "propia/", nowhere = f.root / "sin-politica/";
  std::filesystem::create_directories(own);
  EXPECT_FALSE(UseImageMagickPolicy(nowhere, ""));
  EXPECT_NE(ReadFile(f.temp + "qorscan.log").find("Error_Main:Los programas de ImageMagick"),
            std::string::npos);

  const std::string page = f.root / "privado.jpg", text = f.root / "privado.txt";
  ASSERT_TRUE(test_pages::MakePage(page, 60, 20, 300, {{5, 12, "SECRETO 4711", 14}}));
  WriteFile(text, "SECRETO 4711\n");
  WriteFile(
      f.root / "p.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"709\" height=\"236\"><image xlink:href=\"" +
          page + "\" width=\"709\" height=\"236\"/></svg>\n");
  WriteFile(f.root / "p.mvg", "viewbox 0 0 709 236\nimage over 0,0 709,236 '" + page + "'\n");
  WriteFile(f.root / "p.msl", "<?xml version=\"1.0\"?><image><read filename=\"" + page +
                                  "\"/><write filename=\"" + (f.root / "msl.png") +
                                  "\"/></image>\n");
  WriteFile(f.root / "p.ps", "%!PS\n/Helvetica findfont 20 scalefont setfont 10 50 moveto (" +
                                 text + ") (r) file 100 string readline pop show showpage\n");
  WriteFile(f.root / "lista", page + "\n");
  // Each payload, and whether this machine draws the private page from it
  // without the policy (the system's policy refuses PostScript and "@"
  // lists too; its ImageMagick fails on "text:" and MSL of its own).
  struct Case {
    std::string input;
    bool drawn_without;
  } cases[] = {
      {"svg:" + (f.root / "p.svg"), true},  {"mvg:" + (f.root / "p.mvg"), true},
      {"msl:" + (f.root / "p.msl"), false}, {"text:" + text, false},
      {"ps:" + (f.root / "p.ps"), false},   {"@" + (f.root / "lista"), false},
  };
  const std::string out = f.root / "salida.png";
  auto command = [&](const Case& c) {
    return platform::ShellQuote(ImageToolPath("convert")) + " " + platform::ShellQuote(c.input) +
           " -write " + platform::ShellQuote("png:" + out) + " null:";
  };
  for (const std::string& program_folder : {nowhere, f.app}) {
    SCOPED_TRACE(program_folder);
    ASSERT_TRUE(UseImageMagickPolicy(program_folder, own));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.input);
      int16_t style = 0;
      RunAndWait(command(c), style);
      EXPECT_FALSE(Exists(out));
      EXPECT_FALSE(Exists(f.root / "msl.png"));
    }
  }
  // The program's own copy, said in the trace log.
  EXPECT_EQ(ReadFile(own + "policy.xml"), policy);
  EXPECT_NE(ReadFile(f.temp + "qorscan.log").find("Main:No se encuentra la pol"),
            std::string::npos);
  // A program started without the policy (the server's own process reads it
  // through the same variable).
  platform::UnsetEnv("MAGICK_CONFIGURE_PATH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string cmd = command(c);
    if (c.drawn_without) {
      ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0);
      EXPECT_NE(test_pages::Ocr(out).find("SECRETO"), std::string::npos);
      std::filesystem::remove(out);
    }
  }

  // The server's own conversions: a page read as JPEG or TIFF, written as
  // JPEG or PNG.
  const std::string tif = f.root / "p.tif";
  ASSERT_EQ(std::system(("/usr/bin/convert " + page + " " + tif).c_str()), 0);
  int16_t style = 0;
  RunAndWait(platform::ShellQuote(ImageToolPath("convert")) + " " + ImageArg(page) +
                 " -resample 150x150 " + ImageOutArg(f.root / "copia.jpg"),
             style);
  RunAndWait(platform::ShellQuote(ImageToolPath("convert")) + " " + ImageArg(tif) +
                 " -delete 1--1 " + ImageOutArg(f.root / "copia.png"),
             style);
  EXPECT_EQ(test_pages::Size(f.root / "copia.jpg"), "355x118");
  EXPECT_EQ(test_pages::Size(f.root / "copia.png"), "709x236");
}

}  // namespace
