// Areas found from their labels, from end to end with the project's
// Tesseract engine: invoices of one supplier whose list of lines has 3, 15
// and 24 lines, so that their totals lie up to 147 mm lower than on the
// sample the template was measured on, are indexed right, in one mosaic and
// one image per area, handed over without page OCR (the labels' zones read
// in process) and after page OCR (the engine's word boxes). The same
// invoices with the totals area where the sample had it lose their totals.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop_fake.h"
#include "platform/messages.h"
#include "runtime/globals.h"
#include "testing/queue_installation.h"
#include "testing/test_db.h"
#include "testing/test_env.h"
#include "testing/test_invoices.h"
#include "testing/test_pages.h"
#include "work_queue/stages.h"

namespace {

using test_invoices::Value;
using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

// Where the totals begin on an invoice of `lines` lines (mm, baseline of
// «Base imponible»).
double TotalsY(int lines) { return 84 + 7.0 * lines; }

// The supplier's template: the tax identifier where it always is, the
// totals found from «Base imponible» below the lines (anchored), or, in
// «_2», where the sample of three lines had them.
void WriteTemplates(const std::string& app) {
  test_invoices::MkDirs(app + "IND/FACTURAS");
  const std::string common =
      "[ID]\r\nIDIOMA=ES\r\n"
      "[AREAS]\r\n1=A_CIF\r\n2=A_IMPORTES\r\n"
      "[A_CIF]\r\nPAG=1\r\nMX=15\r\nMY=32\r\nMW=120\r\nMH=12\r\n"
      "[EMI_NIF]\r\nAREA=A_CIF\r\nVANTES=CIF:\r\nFORMATO=NIF\r\n"
      "[BASE]\r\nAREA=A_IMPORTES\r\nVANTES=Base imponible\r\nFORMATO=9.999,9\r\n"
      "[IVA]\r\nAREA=A_IMPORTES\r\nVANTES=IVA 21%\r\nFORMATO=9.999,9\r\n"
      "[TOTAL]\r\nAREA=A_IMPORTES\r\nVANTES=Total factura\r\nFORMATO=9.999,9\r\n";
  // On the sample, «Base imponible» begins at 20 mm and its capitals' top
  // about 3 mm above its baseline.
  const std::string plain =
      "[A_IMPORTES]\r\nPAG=-1\r\nMX=15\r\nMY=" + std::to_string(static_cast<int>(TotalsY(3)) - 8) +
      "\r\nMW=150\r\nMH=42\r\n";
  WriteFile(app + "IND/FACTURAS/B12345678_1.INI",
            common + plain +
                "ANCLA=Base imponible\r\nANCLA_MX=10\r\nANCLA_MY=70\r\nANCLA_MW=40\r\n"
                "ANCLA_DX=-5\r\nANCLA_DY=-5\r\n");
  WriteFile(app + "IND/FACTURAS/B12345678_2.INI", common + plain);
}

// An A4 page at 300 ppi with `lines` lines between the header and the
// totals.
bool WriteInvoice(const std::string& path, int lines) {
  std::vector<test_pages::Text> t = {{20, 22, "Suministros Levante S.L.", 16},
                                     {20, 40, "CIF: B-12.345.678"},
                                     {20, 70, "Concepto                               Importe"}};
  for (int i = 1; i <= lines; ++i)
    t.push_back(
        {20, 70 + 7.0 * i, "Linea " + std::to_string(i) + " material de oficina         10,00"});
  const double y = TotalsY(lines);
  t.push_back({20, y, "Base imponible 1.000,00"});
  t.push_back({20, y + 12, "IVA 21% 210,00"});
  t.push_back({20, y + 24, "Total factura 1.210,00"});
  return test_pages::MakePage(path, 210, 297, 300, t);
}

struct Installation : test_env::QueueInstallation {
  Installation() : QueueInstallation({{"B12345678", "Suministros Levante", "A"}}) {
    test_invoices::WriteInvoiceType(app);
    WriteTemplates(app);
  }

  void Doc(const std::string& base, const std::string& subdoc, int lines, const char* state) {
    ASSERT_TRUE(WriteInvoice(wq + base + "_p1.jpg", lines));
    test_invoices::WriteIndexFile(wq + base + ".idx", {base + "_p1.jpg"}, "FAC", subdoc);
    WriteFile(wq + base + state, "");
  }

  bool RunEngine() {
    const std::string cmd = platform::ShellQuote(testing_util::BuildDir() + "qorscan-ocr") +
                            " --dir " + platform::ShellQuote(ocr) + " --once >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
};

void IndexVariableLengthInvoices(const char* nomerge) {
  if (!Exists(testing_util::BuildDir() + "qorscan-ocr")) GTEST_SKIP() << "no qorscan-ocr";
  Installation in;
  settings.one_image_per_area = nomerge;
  settings.trace_all = "1";
  // One invoice has its page OCR first: its labels come from the engine's
  // word boxes; the others' are read in process.
  in.Doc("ocr24", "B12345678_1", 24, ".YAo");
  RunPageOcrRequestStage();
  ASSERT_TRUE(in.RunEngine());
  RunPageTextAssemblyStage();
  ASSERT_TRUE(Exists(in.wq + "ocr24.YA1")) << in.Log();
  std::rename((in.wq + "ocr24.YA1").c_str(), (in.wq + "ocr24.YAu").c_str());
  for (int lines : {3, 15, 24}) in.Doc("l" + std::to_string(lines), "B12345678_1", lines, ".YAu");
  in.Doc("plain15", "B12345678_2", 15, ".YAu");
  RunTemplateSelectionStage();
  ASSERT_TRUE(in.RunEngine());
  RunAreaIndexingStage();

  for (const char* doc : {"l3", "l15", "l24", "ocr24"}) {
    SCOPED_TRACE(doc);
    const std::string idx = ReadFile(in.wq + doc + ".idx");
    EXPECT_EQ(Value(idx, "EMI_NIF"), "B12345678") << idx << in.Log();
    EXPECT_EQ(Value(idx, "BASE"), "1000.00") << idx << in.Log();
    EXPECT_EQ(Value(idx, "IVA"), "210.00") << idx << in.Log();
    EXPECT_EQ(Value(idx, "TOTAL"), "1210.00") << idx << in.Log();
  }
  // Each anchored area says where its label was: from the engine's word
  // boxes for the page read by page OCR, from a reading of its zone for the
  // others.
  const std::string log = in.Log();
  for (const char* doc : {"l3,", "l15,", "l24,", "ocr24,"}) {
    const size_t at = log.find("ANCLA:" + std::string(doc));
    ASSERT_NE(at, std::string::npos) << doc << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(Es("etiqueta «Base imponible»")), std::string::npos) << line;
    EXPECT_EQ(line.find(Es("zona leída")) != std::string::npos, std::string(doc) != "ocr24,")
        << line;
  }
  // Cut where the sample had its totals, a longer invoice's are lost.
  const std::string plain = ReadFile(in.wq + "plain15.idx");
  EXPECT_EQ(Value(plain, "EMI_NIF"), "B12345678") << plain;
  EXPECT_NE(Value(plain, "TOTAL"), "1210.00") << plain;
}

TEST(AnchoredAreasEndToEnd, VariableLengthInvoicesInOneMosaic) { IndexVariableLengthInvoices("0"); }
TEST(AnchoredAreasEndToEnd, VariableLengthInvoicesOneImagePerArea) {
  IndexVariableLengthInvoices("1");
}

}  // namespace
