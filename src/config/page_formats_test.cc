#include "config/page_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "testing/template_fixture.h"

namespace {

TEST(PageFormatsTest, TheExtensionSaysTheFormat) {
  struct Case {
    const char* name;
    const char* format;
  } cases[] = {
      {"p_1.jpg", "JPEG"},    {"/wq/P_1.JPEG", "JPEG"},
      {"a.b.Tif", "TIFF"},    {"x.tiff", "TIFF"},
      {"x.png", "PNG"},       {"x.GIF", "GIF"},
      {"doc_OCR.PDF", "PDF"}, {"x.svg", ""},
      {"x.jpg.mvg", ""},      {"jpg", ""},
      {"/wq/a.jpg/p", ""},    {"c:\\wq.jpg\\p", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PageFormatOfName(c.name), c.format) << c.name;
}

// The first bytes of real files of each format, as ImageMagick writes them
// (a PDF by hand: ImageMagick may not write one), are those of their own
// format and of no other; a file that begins otherwise is not what its
// name says.
class PageContentTest : public TemplateTest {};

TEST_F(PageContentTest, FirstBytesMustBeThoseOfTheNamedFormat) {
  struct Made {
    const char* file;
    const char* output;  // what convert writes, before the file
    const char* format;
  } made[] = {
      {"p.jpg", "jpeg:", "JPEG"},
      {"p.png", "png:", "PNG"},
      {"intel.tif", "-endian LSB tiff:", "TIFF"},
      {"motorola.tif", "-endian MSB tiff:", "TIFF"},
      {"big.tif", "tiff64:", "TIFF"},
      {"p.gif", "gif:", "GIF"},
  };
  for (const Made& m : made) {
    const std::string file = tmp / m.file;
    const std::string out = m.output;
    const size_t blank = out.rfind(' ');
    const std::string options = blank == std::string::npos ? "" : out.substr(0, blank + 1);
    const std::string coder = out.substr(options.size());
    ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 xc:white " + options +
                           platform::ShellQuote(coder + file) + " 2>/dev/null")
                              .c_str()),
              0)
        << m.file;
    const std::string start = testing_util::ReadFile(file).substr(0, kFormatSignatureBytes);
    for (const char* other : {"JPEG", "PNG", "TIFF", "GIF", "PDF"})
      EXPECT_EQ(StartsAsFormat(start, other), std::string(other) == m.format)
          << m.file << " " << other;
  }
  EXPECT_TRUE(StartsAsFormat("%PDF-1.4\n", "PDF"));
  EXPECT_FALSE(StartsAsFormat(" %PDF-1.4", "PDF"));
  EXPECT_FALSE(StartsAsFormat("\xFF\xD8\xFF\xE0", "SVG"));
  EXPECT_FALSE(StartsAsFormat("", "JPEG"));

  EXPECT_EQ(PageContentProblem("p_1.jpg", "\xFF\xD8\xFF\xE0\0\x10JF"), "");
  EXPECT_EQ(PageContentProblem("p_1.jpg", "<svg xml"),
            "su contenido no es JPEG, como dice su nombre");
  EXPECT_EQ(PageContentProblem("p_1.pdf", "%!PS-Ado"),
            "su contenido no es PDF, como dice su nombre");
  EXPECT_EQ(PageContentProblem("p_1.svg", "<svg xml"),
            "su nombre no dice un formato legible (.jpg, .jpeg, .png, .tif, .tiff, .gif, .pdf)");
}

// A file is found without regard to case and only its first bytes are
// read; a missing file has no problem of its own (its reader says why).
TEST_F(PageContentTest, FilesAreJudgedByTheirFirstBytes) {
  Put("wq/p_1.jpg", std::string("\xFF\xD8\xFF", 3) + std::string(1 << 20, 'x'));
  Put("wq/s_1.jpg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  EXPECT_EQ(PageFileProblem(wq + "P_1.JPG"), "");
  EXPECT_EQ(PageFileProblem(wq + "s_1.jpg"), "su contenido no es JPEG, como dice su nombre");
  EXPECT_EQ(PageFileProblem(wq + "nada.jpg"), "");
  EXPECT_EQ(platform::ReadFileStart(wq + "p_1.jpg", 4), "\xFF\xD8\xFFx");
}

}  // namespace
