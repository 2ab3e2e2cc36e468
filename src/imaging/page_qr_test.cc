// The QR codes of a document's pages with their place on the page: JPEG
// pages decoded from their samples, PDF pages drawn by poppler in process.
#include "imaging/page_qr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "templates/genidx.h"
#include "testing/qr_pages.h"
#include "testing/test_env.h"

namespace {

// The %2F has to come back undecoded: the test compares the text read with this string character
// by character.
constexpr char kVerifactu[] =
    "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B18345678&numserie="
    "FV-2026%2F123&fecha=12-04-2026&importe=8357.63";

// Each case draws a page with known codes, reads it back through ReadDocumentQrCodes and checks
// the count, the text and the place in millimetres.
TEST(PageQr, CodesOfImageAndPdfPagesWithTheirPlace) {
  struct Case {
    const char* name;
    qr_pages::Page page;
    bool pdf;
    bool pdf_only;  // read only the PDF pages
    size_t codes;
  } cases[] = {
      {"JPEG, 300 ppi", {300, {{kVerifactu, 160, 8, 35}}}, false, false, 1},
      {"JPEG, 200 ppi, ruido, JPEG 35",
       {200, {{kVerifactu, 12, 240, 40}}, {}, {}, 0.6, 35},
       false,
       false,
       1},
      {"PDF de un JPEG a 300 ppi", {300, {{kVerifactu, 160, 8, 35}}}, true, false, 1},
      {"PDF de un JPEG a 200 ppi", {200, {{kVerifactu, 12, 240, 40}}}, true, true, 1},
      {"JPEG, solo las páginas PDF", {300, {{kVerifactu, 160, 8, 35}}}, false, true, 0},
      {"PDF sin QR", {300, {}, {{20, 20, "Factura sin QR", 14}}}, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_env::Folders f;
    const std::string jpg = f.wq + "doc_1.jpg";
    // PDF cases start from this JPEG too; the record is then pointed at the PDF alone, so the JPEG
    // is not read as a second page.
    ASSERT_TRUE(qr_pages::MakePage(jpg, f.root / "", c.page));
    DocumentRecord g;
    g.pages = {jpg};
    if (c.pdf) {
      ASSERT_TRUE(qr_pages::WritePdfOfJpeg(jpg, f.wq + "doc_1.pdf", c.page.dpi));
      g.pages = {f.wq + "doc_1.pdf"};
    }
    const std::vector<PageQrCode> found = ReadDocumentQrCodes(g, c.pdf_only);
    ASSERT_EQ(found.size(), c.codes);
    // Cases that expect no codes end here. The page without a QR has an empty list of drawn codes,
    // so taking codes[0] below would be out of range.
    if (found.empty()) continue;
    const PageQrCode& q = found[0];
    EXPECT_EQ(q.text, kVerifactu);
    EXPECT_TRUE(q.readable);
    EXPECT_EQ(q.page, 1);
    EXPECT_EQ(q.pdf_page, c.pdf ? 1 : 0);
    // A PDF page reports the resolution it was drawn at, not that of the JPEG inside: the 200 ppi
    // case must give 300, and its box must still come out at the same millimetres.
    EXPECT_EQ(q.dpi_x, c.pdf ? kPdfQrDpi : c.page.dpi);
    // Where the code was drawn, in millimetres, within a module or so.
    const qr_pages::Code& drawn = c.page.codes[0];
    const QrBox box = QrBoxMm(q);
    EXPECT_NEAR(box.x_mm, drawn.x_mm, 1.5);
    EXPECT_NEAR(box.y_mm, drawn.y_mm, 1.5);
    EXPECT_NEAR(box.w_mm, drawn.size_mm, 2.5);
    EXPECT_NEAR(box.h_mm, drawn.size_mm, 2.5);
  }
}

// Four kinds of bad entry: a PDF heading with a broken body, GIF bytes under a .pdf name, a file
// that does not exist and an empty path. Each must add nothing and let no exception out.
TEST(PageQr, WhatIsNoPdfGivesNoCodes) {
  test_env::Folders f;
  testing_util::WriteFile(f.wq + "roto.pdf", "%PDF-1.4\nno es un PDF");
  testing_util::WriteFile(f.wq + "falso.pdf", "GIF89a");
  DocumentRecord g;
  g.pages = {f.wq + "roto.pdf", f.wq + "falso.pdf", f.wq + "no_existe.pdf", ""};
  EXPECT_TRUE(ReadDocumentQrCodes(g).empty());
}

}  // namespace
