#include "config/exchange_names.h"

#include "testing/template_fixture.h"

namespace {

using PageNamesTest = TemplateTest;

TEST_F(PageNamesTest, CopiesAndTheirTexts) {
  settings.ocr_folder = tmp / "ocr/";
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
    EXPECT_EQ(copy, settings.ocr_folder + c.copy);
    EXPECT_EQ(PageTextPath(copy), settings.ocr_folder + c.text);
  }
  EXPECT_EQ(PageTextPath("/ocr/p.j"), "/ocr/p.j.txt");  // a name too short to cut
}

TEST_F(PageNamesTest, OnePageCopyIsFoundAsJpegOrPdfInAnyCase) {
  settings.ocr_folder = tmp / "ocr/";
  std::filesystem::create_directories(settings.ocr_folder);
  EXPECT_EQ(FindOnePageCopy("doc"), "");
  Put("ocr/doc_OCR.tif", "x");
  EXPECT_EQ(FindOnePageCopy("doc"), "");
  Put("ocr/doc_ocr.pdf", "x");
  EXPECT_NE(FindOnePageCopy("doc"), "");
  EXPECT_EQ(FindOnePageCopy("do"), "");
}

TEST(ExchangeNames, AreaFilesAndWhatANameSays) {
  EXPECT_EQ(AreaFileName("FAC.1", 3, ".jpg"), "FAC.1_AREA_3.jpg");
  EXPECT_EQ(MosaicFileName("FAC.1", ".txt"), "FAC.1_AREA.txt");
  EXPECT_EQ(TextBesideImage("/ocr/FAC.1_AREA_3.JPG"), "/ocr/FAC.1_AREA_3.txt");
  struct Case {
    std::string name;
    bool one_area, mosaic, mosaic_image;
  };
  const Case cases[] = {
      {AreaFileName("d", 0, ".jpg"), true, false, false},
      {AreaFileName("d", 12, ".txt"), true, false, false},
      {MosaicFileName("d", ".jpg"), false, true, true},
      {MosaicFileName("d", ".txt"), false, true, false},
      {"d_area.Jpg", false, true, true},  // any letter case
      {"d_area_2.jpg", true, false, false},
      {"d_OCR.jpg", false, false, false},
      {"AREA.jpg", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesOneArea(c.name), c.one_area) << c.name;
    EXPECT_EQ(NamesAreaMosaic(c.name), c.mosaic) << c.name;
    EXPECT_EQ(NamesMosaicImage(c.name), c.mosaic_image) << c.name;
  }
}

}  // namespace

TEST(ExchangeNames, MosaicSeparatorsCommentReadsBack) {
  const std::vector<MosaicRows> rows = {{177, 30}, {384, 118}};
  const std::string comment = MosaicSeparatorsComment(rows);
  EXPECT_EQ(comment, "QORSCAN separadores 177+30 384+118");
  std::vector<MosaicRows> back;
  ASSERT_TRUE(ParseMosaicSeparators(comment, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].top, 384);
  EXPECT_EQ(back[1].height, 118);
  EXPECT_TRUE(ParseMosaicSeparators("QORSCAN separadores", back));
  EXPECT_TRUE(back.empty());
  for (const char* bad :
       {"", "hola", "QORSCAN separadores 1", "QORSCAN separadores 1+", "QORSCAN separadores 1+0",
        "QORSCAN separadores 1+2 ", "QORSCAN separadores -1+2", "QORSCAN separadores 1234567890+2",
        "QORSCAN separadoresX"}) {
    EXPECT_FALSE(ParseMosaicSeparators(bad, back)) << bad;
    EXPECT_TRUE(back.empty()) << bad;
  }
}
