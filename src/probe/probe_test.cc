#include "probe/probe.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "einvoice/einvoice_samples.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "probe/check.h"
#include "templates/genidx.h"
#include "testing/qr_pages.h"
#include "testing/test_env.h"
#include "testing/test_invoices.h"
#include "testing/test_pages.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

// The area texts of a document whose date label came out of the OCR with a
// ";" for its ":", whose CIF area holds no label at all and whose total has
// nothing readable after its label.
const char kMosaicText[] =
    "Fecha factura; 17/12/2026\nFINAL AREA\n-- 0000 --\nFINAL AREA\n"
    "Base imponible 1.000,00\nTotal factura\nFINAL AREA\n";

struct Probe : test_env::Folders {
  Probe() {
    test_invoices::WriteInvoiceType(app);
    test_invoices::WriteSupplierTemplate(app, "B12345678_1");
    WriteFile(wq + "doc.1_p1.jpg", "x");
    test_invoices::WriteIndexFile(wq + "doc.1.idx", {"doc.1_p1.jpg"}, "FAC", "B12345678_1");
    WriteFile(ocr + "doc.1_AREA.txt", kMosaicText);
  }
};

const ProbeIndex* Find(const ProbeReport& r, const std::string& id) {
  for (const ProbeIndex& p : r.indexes)
    if (p.id == id) return &p;
  return nullptr;
}

TEST(ProbeTest, TellsWhatEachIndexFoundAndWhyNot) {
  Probe f;
  const std::string idx_before = ReadFile(f.wq + "doc.1.idx");
  ProbeReport r;
  std::string error;
  ASSERT_TRUE(ProbeDocument(f.wq + "doc.1.idx", r, error)) << error;

  EXPECT_EQ(r.idocu, "FAC");
  EXPECT_EQ(r.subdoc, "B12345678_1");
  ASSERT_EQ(r.indexes.size(), 6u);
  const ProbeIndex* cif = Find(r, "EMI_NIF");
  const ProbeIndex* total = Find(r, "TOTAL");
  const ProbeIndex* base = Find(r, "BASE");
  const ProbeIndex* moneda = Find(r, "MONEDA");
  ASSERT_TRUE(cif && total && base && moneda);
  const ProbeIndex* fecha = Find(r, "FECHA");
  ASSERT_TRUE(fecha);
  EXPECT_EQ(fecha->variant, "Fecha factura:");
  EXPECT_FALSE(fecha->variant_as_written);
  EXPECT_EQ(fecha->recognised, "2026/12/17");
  EXPECT_EQ(fecha->written_value, "2026/12/17");
  EXPECT_EQ(fecha->reason, "");
  EXPECT_EQ(cif->area, "A_CIF");
  EXPECT_EQ(cif->variant, "");
  EXPECT_EQ(cif->reason, Es("ninguna variante de la etiqueta aparece en el texto del área"));
  EXPECT_EQ(total->variant, "Total factura");
  EXPECT_TRUE(total->label_only);
  EXPECT_EQ(total->recognised, "");
  EXPECT_EQ(total->reason, Es("no hay nada legible después de la etiqueta"));
  EXPECT_TRUE(total->applies);
  EXPECT_TRUE(total->written);
  EXPECT_EQ(total->written_value, "");
  EXPECT_EQ(base->variant, "Base imponible");
  EXPECT_NE(base->piece.find("1.000,00"), std::string::npos);
  EXPECT_FALSE(moneda->applies);
  EXPECT_EQ(moneda->caption, "Moneda ");
  EXPECT_EQ(moneda->written_value, "EUR");

  // Nothing of the document changed.
  EXPECT_EQ(ReadFile(f.ocr + "doc.1_AREA.txt"), kMosaicText);
  EXPECT_EQ(ReadFile(f.wq + "doc.1.idx"), idx_before);
  EXPECT_TRUE(platform::Plat().fs->List(f.temp + "qorscan-probe-*").empty());  // copies gone

  const std::string text = ProbeText(r);
  EXPECT_NE(text.find("Índice TOTAL"), std::string::npos) << text;
  EXPECT_NE(text.find("Motivo: no hay nada legible después de la etiqueta"), std::string::npos);
  const std::string json = ProbeJson(r);
  EXPECT_NE(json.find("\"id\": \"EMI_NIF\", \"area\": \"A_CIF\""), std::string::npos) << json;
  EXPECT_NE(
      json.find("\"motivo\": \"ninguna variante de la etiqueta aparece en el texto del área\""),
      std::string::npos);
}

TEST(ProbeTest, MissingDocumentOrTexts) {
  Probe f;
  ProbeReport r;
  std::string error;
  EXPECT_FALSE(ProbeDocument(f.wq + "nada.idx", r, error));
  EXPECT_NE(error.find("nada.idx"), std::string::npos);

  // Per-area texts, none of them there (the document was indexed): said so,
  // not a report of empty values.
  settings.one_image_per_area = "1";
  EXPECT_FALSE(ProbeDocument(f.wq + "doc.1.idx", r, error));
  EXPECT_NE(error.find(Es("Los textos de áreas ya no están")), std::string::npos) << error;
  EXPECT_NE(error.find("--comprobar"), std::string::npos) << error;
  // One of them there: the others are reported as missing.
  WriteFile(f.ocr + "doc.1_AREA_0.txt", "Fecha factura: 17/12/2026\n");
  ASSERT_TRUE(ProbeDocument(f.wq + "doc.1.idx", r, error)) << error;
  EXPECT_EQ(r.missing.size(), 2u);
  EXPECT_EQ(Find(r, "EMI_NIF")->reason, Es("el área no tiene texto"));

  // A document type or a template that does not exist is named.
  test_invoices::WriteIndexFile(f.wq + "sintipo.idx", {"doc.1_p1.jpg"}, "NOHAY", "");
  EXPECT_FALSE(ProbeDocument(f.wq + "sintipo.idx", r, error));
  EXPECT_NE(error.find(Es("No existe el tipo de documento «NOHAY»")), std::string::npos)
      << platform::Cp1252ToUtf8(error);
  test_invoices::WriteIndexFile(f.wq + "sinplantilla.idx", {"doc.1_p1.jpg"}, "FAC", "X99_1");
  EXPECT_FALSE(ProbeDocument(f.wq + "sinplantilla.idx", r, error));
  EXPECT_NE(error.find(Es("No existe la plantilla «X99_1»")), std::string::npos) << error;
}

// Why an index got no piece of text, and the piece as numbered lines in
// which the empty ones keep their numbers.
TEST(ProbeTest, ReasonsWithoutAPieceAndNumberedLines) {
  Probe f;
  // The CIF area has no page: no area with a page is called A_CIF. The date
  // area lies on page 2 of a one-page document.
  std::string t = ReadFile(f.app + "IND/FACTURAS/B12345678_1.INI");
  t.replace(t.find("[A_CIF]\r\nPAG=1"), 14, "[A_CIF]\r\nPAG=-9999");
  WriteFile(f.app + "IND/FACTURAS/B12345678_1.INI", t);
  WriteFile(f.ocr + "doc.1_AREA.txt",
            "Fecha factura;\n\n17/12/2026\nFINAL AREA\nBase imponible 1.000,00\nFINAL AREA\n");
  ProbeReport r;
  std::string error;
  ASSERT_TRUE(ProbeDocument(f.wq + "doc.1.idx", r, error)) << error;
  struct Case {
    const char* id;
    const char* reason;
  } cases[] = {
      {"MONEDA", "el índice no tiene área"},
      {"EMI_NIF", "ningún área de la plantilla con página se llama así"},
      {"FECHA", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Find(r, c.id)) << c.id;
    EXPECT_EQ(Find(r, c.id)->reason, Es(c.reason)) << c.id;
  }
  // The base now reads the second piece, as the indexing run gives it.
  EXPECT_NE(Find(r, "BASE")->piece.find("1.000,00"), std::string::npos);

  // Moved to page 2, the date area has a piece without text.
  t.replace(t.find("[A_FECHA]\r\nPAG=1"), 16, "[A_FECHA]\r\nPAG=2");
  WriteFile(f.app + "IND/FACTURAS/B12345678_1.INI", t);
  WriteFile(f.ocr + "doc.1_AREA.txt", "FINAL AREA\nBase imponible 1.000,00\nFINAL AREA\n");
  platform::ClearProfileCache();
  ProbeReport moved;
  ASSERT_TRUE(ProbeDocument(f.wq + "doc.1.idx", moved, error)) << error;
  EXPECT_EQ(Find(moved, "FECHA")->reason,
            Es("el área está en una página que el documento no tiene"));
  EXPECT_EQ(Find(moved, "BASE")->recognised, "1000.00");  // the amounts keep their piece

  const std::string text = ProbeText(r);
  EXPECT_NE(text.find("Índice FECHA\n  Área: A_FECHA\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      0: Fecha factura;\n      1:\n      2: 17/12/2026\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Índice MONEDA\n  Área: (ninguna)\n  Etiqueta: (sin etiqueta)\n"
                      "  Variante que acertó: (ninguna)\n  Texto del área: (vacío)\n"),
            std::string::npos)
      << text;
}

// A page that is an e-invoice: the probe shows the values it states, which
// index takes each, and where they differ from what the areas read.
TEST(ProbeTest, ShowsTheValuesThatAnEInvoiceStates) {
  Probe f;
  const einvoice_samples::Sample s =
      einvoice_samples::WithoutWithholding(einvoice_samples::StandardInvoice());
  WriteFile(f.wq + "fe.xml", einvoice_samples::UblXml(s, false));
  test_invoices::WriteIndexFile(f.wq + "fe.idx", {"fe.xml"}, "FAC", "B12345678_1");
  WriteFile(f.ocr + "fe_AREA.txt", kMosaicText);  // the areas, read as for a scan
  ProbeReport r;
  std::string error;
  ASSERT_TRUE(ProbeDocument(f.wq + "fe.idx", r, error)) << error;
  EXPECT_EQ(r.exact_source, Es("la factura electrónica (UBL 2.1)"));
  const ProbeIndex* fecha = Find(r, "FECHA");
  const ProbeIndex* total = Find(r, "TOTAL");
  const ProbeIndex* moneda = Find(r, "MONEDA");
  ASSERT_TRUE(fecha && total && moneda);
  EXPECT_EQ(fecha->recognised, "2026/12/17");
  EXPECT_EQ(fecha->exact, "2024/01/15");
  EXPECT_TRUE(fecha->exact_differs);
  EXPECT_EQ(fecha->written_value, "2024/01/15");
  EXPECT_EQ(total->exact, s.total);
  EXPECT_TRUE(total->reason.empty());
  EXPECT_EQ(moneda->exact, "EUR");
  const std::string text = ProbeText(r);
  EXPECT_NE(text.find("Valores exactos de la factura electr\xC3\xB3nica (UBL 2.1)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Valor exacto: 2024/01/15 (distinto del reconocido: se escribe el exacto)"),
            std::string::npos)
      << text;
  EXPECT_NE(ProbeJson(r).find("\"valor_exacto\": \"2024/01/15\""), std::string::npos);
}

// The QR codes on the pages, each with where it lies and what it is: the
// tax QR whose values are taken, a payment code, a tax QR refused for its
// tax identifier, and one on a PDF page (drawn by poppler for it).
TEST(ProbeTest, ShowsEachQrCodeAndWhereItIs) {
  Probe f;
  const std::string tax =
      "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345674&numserie=F-77"
      "&fecha=17-12-2026&importe=1210.00";
  const std::string refused =
      "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345678&numserie=F-77"
      "&fecha=17-12-2026&importe=1210.00";
  qr_pages::Page page1{300,
                       {{tax, 160, 10, 35},
                        {"BCD\n002\n1\nSCT\n\nSuministros", 20, 240, 30},
                        {refused, 120, 240, 30}}};
  qr_pages::Page page2{200, {{tax, 15, 15, 30}}};
  ASSERT_TRUE(qr_pages::MakePage(f.wq + "qr_p1.jpg", f.root / "", page1));
  ASSERT_TRUE(qr_pages::MakePage(f.wq + "qr_p2.jpg", f.root / "", page2));
  ASSERT_TRUE(qr_pages::WritePdfOfJpeg(f.wq + "qr_p2.jpg", f.wq + "qr_p2.pdf", 200));
  test_invoices::WriteIndexFile(f.wq + "qr.idx", {"qr_p1.jpg", "qr_p2.pdf"}, "FAC", "B12345678_1");
  WriteFile(f.ocr + "qr_AREA.txt", kMosaicText);
  ProbeReport r;
  std::string error;
  ASSERT_TRUE(ProbeDocument(f.wq + "qr.idx", r, error)) << error;
  ASSERT_EQ(r.qr_codes.size(), 4u);
  const ProbeQr *used = nullptr, *pdf = nullptr;
  int payment = 0, refusals = 0;
  for (const ProbeQr& q : r.qr_codes) {
    EXPECT_TRUE(q.readable);
    if (q.used) used = &q;
    if (q.pdf_page == 1) pdf = &q;
    payment += !q.tax && q.refused.empty();
    refusals += !q.refused.empty();
  }
  EXPECT_EQ(payment, 1);
  EXPECT_EQ(refusals, 1);
  ASSERT_TRUE(used && pdf);
  EXPECT_EQ(used->page, 1);
  EXPECT_EQ(used->text, tax);
  EXPECT_NEAR(used->x_mm, 160, 1.5);
  EXPECT_NEAR(used->y_mm, 10, 1.5);
  EXPECT_NEAR(used->w_mm, 35, 2.5);
  EXPECT_EQ(pdf->page, 2);
  EXPECT_TRUE(pdf->tax);
  EXPECT_FALSE(pdf->used);
  EXPECT_NEAR(pdf->x_mm, 15, 1.5);
  EXPECT_NEAR(pdf->y_mm, 15, 1.5);
  const std::string text = ProbeText(r);
  for (const std::string& want :
       {std::string("C\xC3\xB3\x64igo QR en la p\xC3\xA1gina 1, de 1"),
        tax + " (QR tributario, sus valores se usan)", std::string("(no es un QR tributario)"),
        std::string("(QR tributario ignorado: el NIF"),
        std::string("C\xC3\xB3\x64igo QR en la p\xC3\xA1gina 2 (PDF, su p\xC3\xA1gina 1), de 1")})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  const std::string json = ProbeJson(r);
  for (const char* want : {"\"codigos_qr\": [", "\"usado\": true", "\"pagina_pdf\": 1",
                           "\"ppp\": 300.0", "\"esquinas_px\": [["})
    EXPECT_NE(json.find(want), std::string::npos) << want << "\n" << json;
}

// --comprobar takes an e-invoice sample as any other: its expected values
// against what its XML states.
TEST(ProbeTest, CheckingASampleThatIsAnEInvoice) {
  Probe f;
  const einvoice_samples::Sample s =
      einvoice_samples::WithoutWithholding(einvoice_samples::StandardInvoice());
  const std::string samples = f.root / "muestras/";
  test_invoices::MkDirs(samples);
  WriteFile(samples + "fe.xml", einvoice_samples::FacturaeXml(s, "3.2.1", true));
  test_invoices::WriteIndexFile(samples + "fe.idx", {"fe.xml"}, "FAC", "");
  WriteFile(samples + "fe.esperado",
            "EMI_NIF=B12345674\r\nFECHA=2024/01/15\r\nTOTAL=" + s.total + "\r\n");
  const CheckReport r = CheckFolder(samples);
  ASSERT_EQ(r.docs.size(), 1u);
  EXPECT_EQ(r.docs[0].error, "");
  EXPECT_EQ(r.right, 3) << CheckText(r);
  EXPECT_EQ(r.wrong, 0) << CheckText(r);
}

TEST(ProbeTest, LabelAlternatives) {
  EXPECT_EQ(LabelAlternatives("Total factura | TOTAL:|  "),
            (std::vector<std::string>{"Total factura", "TOTAL:"}));
  EXPECT_TRUE(LabelAlternatives("").empty());
}

// The tool as a template writer runs it: from a program folder with its
// ENTORNO.INI, on a document of the work-queue folder.
TEST(ProbeTest, TheToolInItsProgramFolder) {
  const std::string built = testing_util::BuildDir() + "qorscan-probe";
  if (!Exists(built)) GTEST_SKIP() << "build/qorscan-probe is not built";
  Probe f;
  WriteFile(f.app + "qorscan-probe", ReadFile(built));
  std::string ini;
  auto line = [&ini](std::string key, const std::string& value) {
    key.resize(10, ' ');
    ini += key + value + "\r\n";
  };
  line("GS_OCRDIR", f.ocr);
  line("DSCAN2PDF", f.wq);
  line("OCRNOMERGE", "0");
  WriteFile(f.app + "ENTORNO.INI", ini);
  const std::string exe = platform::ShellQuote(f.app + "qorscan-probe");
  const std::string env = "TEMP=" + platform::ShellQuote(f.temp) + " ";
  (void)std::system(("chmod +x " + exe).c_str());

  std::string json = test_pages::Capture(env + exe + " --json " +
                                         platform::ShellQuote(f.wq + "doc.1.idx") + " 2>&1");
  EXPECT_NE(json.find("\"id\": \"TOTAL\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"idocu\": \"FAC\""), std::string::npos) << json;
  std::string text =
      test_pages::Capture(env + exe + " " + platform::ShellQuote(f.wq + "doc.1.idx") + " 2>&1");
  EXPECT_NE(text.find("Índice FECHA"), std::string::npos) << text;
  std::string usage = test_pages::Capture(env + exe + " 2>&1");
  EXPECT_NE(usage.find("Uso: qorscan-probe"), std::string::npos) << usage;
  EXPECT_EQ(ReadFile(f.ocr + "doc.1_AREA.txt"), kMosaicText);
}

}  // namespace
