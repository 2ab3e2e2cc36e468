/*
 * Checks which template codes and page lines are accepted, and how page copies and their OCR texts
 * are named. The naming tests point PBL_DIR_OCR at a temporary folder before calling the
 * functions, since the paths are built from it.
 */
#include "templates/page_names.h"

#include "templates/safe_names.h"
#include "testing/template_fixture.h"

namespace {

TEST(SafeNames, TemplateCodes) {
  struct Case {
    // A std::string built with an explicit length keeps the NUL byte; a C string would end at "a"
    // and be accepted.
    std::string code;
    bool safe;
  };
  const Case cases[] = {
      {"B12345678_1", true}, {"", true},       {"FAC.V2", true},     {"a b", true},
      {"../x", false},       {"..", false},    {"a..b", false},      {"a/b", false},
      {"a\\b", false},       {"/etc", false},  {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeTemplateCode(c.code), c.safe) << c.code;
}

TEST(SafeNames, PageLines) {
  struct Case {
    std::string rel;
    bool inside;
  };
  const Case cases[] = {
      {"p1.jpg", true},        {"sub/p1.jpg", true},     {"sub\\p1.jpg", true},
      {"..p.jpg", true},       {"p..jpg", true},         {"./p.jpg", true},
      {"/etc/passwd", false},  {"\\\\srv\\p.jpg", false}, {"C:\\scan\\p1.jpg", false},
      {"c:p1.jpg", false},     {"../p.jpg", false},      {"sub\\..\\..\\p.jpg", false},
      {"sub/..", false},       {std::string("p\0.jpg", 6), false},
  };
  for (const Case& c : cases) EXPECT_EQ(PageLineStaysInFolder(c.rel), c.inside) << c.rel;
}

using PageNamesTest = TemplateTest;

// With base "a.1", the one-page copy of p.1.jpg is a.1_OCR.jpg: the dot in the base stays, and
// only the page's last extension is taken. Both "/" and "\" end the folder part, and P2.PDF keeps
// its case while its text becomes P2.txt.
TEST_F(PageNamesTest, CopiesAndTheirTexts) {
  PBL_DIR_OCR = tmp / "ocr/";
  struct Case {
    const char* page;
    bool one_page;
    const char* copy;
    const char* text;
  };
  const Case cases[] = {
      {"/wq/p1.jpg", false, "p1.jpg", "p1.txt"},
      {"/wq/p.1.jpg", false, "p.1.jpg", "p.1.txt"},  // the engine's own text name
      {"/wq/sub\\P2.PDF", false, "P2.PDF", "P2.txt"},
      {"/wq/p1.jpg", true, "a.1_OCR.jpg", "a.1_OCR.txt"},
      {"/wq/p.1.jpg", true, "a.1_OCR.jpg", "a.1_OCR.txt"},
      {"/wq/scan.pdf", true, "a.1_OCR.pdf", "a.1_OCR.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    std::string copy;
    ASSERT_TRUE(PageCopyPath(c.page, "a.1", c.one_page, copy));
    EXPECT_EQ(copy, PBL_DIR_OCR + c.copy);
    EXPECT_EQ(PageTextPath(copy), PBL_DIR_OCR + c.text);
  }
  EXPECT_EQ(PageTextPath("/ocr/p.j"), "/ocr/p.j.txt");  // a name too short to cut
}

// Files accumulate, so each step shows the effect of the one just added: the .tif is ignored, then
// the lower-case "_ocr.pdf" is found. "do" must not match a copy of "doc".
TEST_F(PageNamesTest, OnePageCopyIsFoundAsJpegOrPdfInAnyCase) {
  PBL_DIR_OCR = tmp / "ocr/";
  std::filesystem::create_directories(PBL_DIR_OCR);
  EXPECT_EQ(FindOnePageCopy("doc"), "");
  Put("ocr/doc_OCR.tif", "x");
  EXPECT_EQ(FindOnePageCopy("doc"), "");
  Put("ocr/doc_ocr.pdf", "x");
  EXPECT_NE(FindOnePageCopy("doc"), "");
  EXPECT_EQ(FindOnePageCopy("do"), "");
}

}  // namespace
