// The tax QR code of a paper invoice through the queue: read on the page
// decoded for the area cut, its values written over the areas' where they
// differ (with a trace line), the supplier template taken from its tax
// identifier when the index file names none, and a document without a tax
// QR indexed as before.
#include "work_queue/tax_qr_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/desktop_fake.h"
#include "platform/messages.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "testing/qr_pages.h"
#include "testing/queue_installation.h"
#include "testing/test_db.h"
#include "testing/test_env.h"
#include "testing/test_invoices.h"
#include "work_queue/stages.h"

namespace {

using test_invoices::Value;
using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

std::string TaxQr(const std::string& importe) {
  return "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345674&numserie="
         "F-77&fecha=17-12-2026&importe=" +
         importe;
}

struct Installation : test_env::QueueInstallation {
  Installation() : QueueInstallation({{"B12345674", "Suministros Valles", "A"}}) {
    test_invoices::WriteInvoiceType(app);
    test_invoices::WriteSupplierTemplate(app, "B12345674_1");
  }

  // An invoice page as test_invoices prints it, with `codes` on it.
  // With `pdf`, the page is a PDF file holding that page's JPEG.
  void Doc(const std::string& base, const std::string& subdoc,
           const std::vector<qr_pages::Code>& codes, bool pdf = false) {
    qr_pages::Page page;
    page.codes = codes;
    page.texts = {
        {20, 22, "Suministros Valles S.L.", 16}, {20, 40, "CIF: B-12.345.674"},
        {20, 60, "Fecha factura: 17/12/2026"},   {20, 90, "Concepto: material de oficina"},
        {20, 120, "Base imponible 1.000,00"},    {20, 135, "IVA 21% 210,00"},
        {20, 150, "Total factura 1.210,00"}};
    ASSERT_TRUE(qr_pages::MakePage(wq + base + "_p1.jpg", root / "", page));
    std::string name = base + "_p1.jpg";
    if (pdf) {
      ASSERT_TRUE(qr_pages::WritePdfOfJpeg(wq + name, wq + base + "_p1.pdf", page.dpi));
      std::remove((wq + name).c_str());
      name = base + "_p1.pdf";
    }
    test_invoices::WriteIndexFile(wq + base + ".idx", {name}, "FAC", subdoc);
    WriteFile(wq + base + ".YAu", "");
  }
};

TEST(TaxQrQueue, TheQrsValuesStandOverTheAreasAndNameTheTemplate) {
  if (!Exists(testing_util::BuildDir() + "qorscan-ocr")) GTEST_SKIP() << "qorscan-ocr not built";
  Installation in;
  const qr_pages::Code payment{"BCD\n002\n1\nSCT\n\nSuministros Valles\nES7620770024003102575766",
                               20, 200};
  in.Doc("igual", "B12345674_1", {{TaxQr("1210.00"), 160, 15}});
  in.Doc("distinto", "B12345674_1", {{TaxQr("1200.5"), 160, 15, 35, 7}, payment});
  in.Doc("sinsubdoc", "", {{TaxQr("1210.00"), 20, 240}});
  in.Doc("sinqr", "B12345674_1", {payment});

  RunTemplateSelectionStage();
  for (const char* base : {"igual", "distinto", "sinsubdoc", "sinqr"})
    ASSERT_TRUE(Exists(in.wq + base + ".YAv")) << base << "\n" << in.Log();
  EXPECT_FALSE(Exists(in.ocr + "sinqr.qr"));
  const std::string engine = platform::ShellQuote(testing_util::BuildDir() + "qorscan-ocr") +
                             " --dir " + platform::ShellQuote(in.ocr) + " --once >/dev/null 2>&1";
  ASSERT_EQ(std::system(engine.c_str()), 0);
  RunAreaIndexingStage();

  for (const char* base : {"igual", "distinto", "sinsubdoc", "sinqr"}) {
    SCOPED_TRACE(base);
    ASSERT_TRUE(Exists(in.wq + base + ".YA3")) << in.Log();
    const std::string idx = ReadFile(in.wq + std::string(base) + ".idx");
    EXPECT_EQ(idx.rfind("IDOCU=FAC\r\nSUBDOC=B12345674_1\r\n", 0), 0u) << idx;
    EXPECT_EQ(Value(idx, "EMI_NIF"), "B12345674") << idx;
    EXPECT_EQ(Value(idx, "FECHA"), "2026/12/17") << idx;
    EXPECT_EQ(Value(idx, "BASE"), "1000.00") << idx;
    EXPECT_EQ(Value(idx, "TOTAL"), std::string(base) == "distinto" ? "1200.50" : "1210.00") << idx;
    EXPECT_FALSE(Exists(in.ocr + std::string(base) + ".qr"));
  }
  const std::string log = in.Log();
  EXPECT_NE(log.find(Es("VALORES_EXACTOS:Documento distinto: TOTAL leído «1210.00», el código QR "
                        "tributario dice «1200.50»")),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Documento igual: TOTAL"), std::string::npos) << log;
  EXPECT_NE(log.find(Es("Documento sinsubdoc: plantilla B12345674_1, la del CIF de su QR")),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Documento sinqr"), std::string::npos) << log;  // the payment code: nothing
}

// A PDF page's code is read from poppler's drawing of it, in process: with
// and without SUBDOC (the code then names the template). The areas on a PDF
// page are not cut: in either mode the QR's values index the document at
// once.
TEST(TaxQrQueue, APdfPagesQrIsReadFromItsDrawing) {
  for (const char* per_area : {"0", "1"}) {
    SCOPED_TRACE(std::string("OCRNOMERGE ") + per_area);
    Installation in;
    settings.trace_all = "1";
    settings.one_image_per_area = per_area;
    in.Doc("pdf", "B12345674_1", {{TaxQr("1200.5"), 160, 15}}, true);
    in.Doc("pdfsinsubdoc", "", {{TaxQr("1210.00"), 20, 240}}, true);
    RunTemplateSelectionStage();
    RunAreaIndexingStage();
    const std::string log = in.Log();
    for (const char* base : {"pdf", "pdfsinsubdoc"}) {
      SCOPED_TRACE(base);
      ASSERT_TRUE(Exists(in.wq + base + ".YA3")) << log;
      const std::string idx = ReadFile(in.wq + std::string(base) + ".idx");
      EXPECT_EQ(idx.rfind("IDOCU=FAC\r\nSUBDOC=B12345674_1\r\n", 0), 0u) << idx;
      EXPECT_EQ(Value(idx, "EMI_NIF"), "B12345674") << idx;
      EXPECT_EQ(Value(idx, "FECHA"), "2026/12/17") << idx;
      EXPECT_EQ(Value(idx, "TOTAL"), std::string(base) == "pdf" ? "1200.50" : "1210.00") << idx;
      EXPECT_NE(log.find(Es("Documento ") + base + Es(", página 1: QR tributario de B12345674")),
                std::string::npos)
          << log;
      EXPECT_NE(log.find(base + Es(", página 1: 1 códigos QR en ")), std::string::npos) << log;
    }
    EXPECT_NE(log.find(Es(" ms (página 1 del PDF, dibujada en ")), std::string::npos) << log;
    EXPECT_NE(log.find(Es("Documento pdfsinsubdoc: plantilla B12345674_1, la del CIF de su QR")),
              std::string::npos)
        << log;
  }
}

TEST(TaxQrQueue, ARefusedQrIsPassedOverWithItsReasonAndTheTextsKeepTheirBytes) {
  test_env::Folders f;
  const std::vector<PageQrText> texts = {
      {1,
       "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345678&"
       "numserie=1&fecha=31-02-2026&importe=5"},
      {2, "l\xEDnea\\1\nl\xEDnea 2\r"},
      {2, TaxQr("9.99")}};
  EXPECT_EQ(TaxQrValues({texts[0]}, "doc"), std::nullopt);
  EXPECT_NE(
      ReadFile(f.temp + "qorscan.log").find("Documento doc, p\xE1gina 1: QR tributario ignorado"),
      std::string::npos);
  const auto v = TaxQrValues(texts, "doc");
  ASSERT_TRUE(v);
  EXPECT_EQ(recognition::ExactValue(*v, "total"), "9.99");
  EXPECT_EQ(recognition::ExactValue(*v, "fecha"), "17/12/2026");
  SaveQrTexts("doc", texts);
  const std::vector<PageQrText> back = LoadQrTexts("doc");
  ASSERT_EQ(back.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(back[i].page, texts[i].page);
    EXPECT_EQ(back[i].text, texts[i].text);
  }
  DeleteQrTexts("doc");
  EXPECT_TRUE(LoadQrTexts("doc").empty());
}

}  // namespace
