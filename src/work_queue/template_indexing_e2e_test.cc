// Template indexing from end to end, as a new installation runs it: supplier
// invoices rendered as 300 ppi JPEG pages go through template selection, the
// project's Tesseract engine reads the area images, and area indexing writes
// the values and answers by the supplier's plan level in an SQLite central
// database made here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/desktop_fake.h"
#include "platform/profile.h"
#include "runtime/globals.h"
#include "templates/genidx.h"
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

struct Installation : test_env::QueueInstallation {
  Installation()
      : QueueInstallation(
            {{"B12345678", "Suministros Levante", "A"}, {"A87654321", "Papeleria Sur", "B"}}) {
    test_invoices::WriteInvoiceType(app);
    test_invoices::WriteSupplierTemplate(app, "B12345678_1");
    test_invoices::WriteSupplierTemplate(app, "A87654321_1");
  }

  void Doc(const std::string& base, const std::string& subdoc, const test_invoices::Invoice& inv) {
    ASSERT_TRUE(test_invoices::WriteInvoicePage(wq + base + "_p1.jpg", inv));
    test_invoices::WriteIndexFile(wq + base + ".idx", {base + "_p1.jpg"}, "FAC", subdoc);
    WriteFile(wq + base + ".YAu", "");
  }

  // The engine reads every image waiting in the OCR work folder.
  bool RunEngine() {
    std::string cmd = platform::ShellQuote(testing_util::BuildDir() + "qorscan-ocr") + " --dir " +
                      platform::ShellQuote(ocr) + " --once >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
};

bool EngineBuilt() { return Exists(testing_util::BuildDir() + "qorscan-ocr"); }

// The invoice of the second supplier, level "B".
test_invoices::Invoice Sur() {
  test_invoices::Invoice sur;
  sur.supplier = "Papeleria Sur S.A.";
  sur.cif_printed = "A 87654321";
  sur.date = "03/02/2026";
  sur.base = "250,50";
  sur.iva = "52,61";
  sur.total = "303,11";
  return sur;
}

void IndexTwoSuppliers(const char* nomerge, bool test_box) {
  if (!EngineBuilt()) GTEST_SKIP() << "build/qorscan-ocr is not built";
  Installation in;
  settings.one_image_per_area = nomerge;
  server_state.test_box_ticked = test_box ? 1 : 0;
  test_invoices::Invoice levante;
  const test_invoices::Invoice sur = Sur();
  in.Doc("levante.1", "B12345678_1", levante);
  in.Doc("sur.1", "A87654321_1", sur);

  RunTemplateSelectionStage();
  ASSERT_TRUE(Exists(in.wq + "levante.1.YAv"));
  ASSERT_TRUE(Exists(in.wq + "sur.1.YAv"));
  ASSERT_TRUE(in.RunEngine());
  RunAreaIndexingStage();

  EXPECT_TRUE(Exists(in.wq + "levante.1.YA3")) << ReadFile(in.temp + "qorscan.log");
  EXPECT_TRUE(Exists(in.wq + "sur.1.YA2")) << ReadFile(in.temp + "qorscan.log");

  const std::string a = ReadFile(in.wq + "levante.1.idx");
  EXPECT_EQ(a.rfind("IDOCU=FAC\r\nSUBDOC=B12345678_1\r\n", 0), 0u) << a;
  EXPECT_EQ(Value(a, "FECHA"), "2026/12/17") << a;
  EXPECT_EQ(Value(a, "EMI_NIF"), "B12345678") << a;
  EXPECT_EQ(Value(a, "BASE"), "1000.00") << a;
  EXPECT_EQ(Value(a, "IVA"), "210.00") << a;
  EXPECT_EQ(Value(a, "TOTAL"), "1210.00") << a;
  EXPECT_EQ(Value(a, "MONEDA"), "EUR") << a;
  EXPECT_NE(a.find("\r\n# escaneado por el cliente\r\n>levante.1_p1.jpg\r\n$DPI=300\r\n"),
            std::string::npos)
      << a;
  EXPECT_EQ(a.find("CLIENTE="), std::string::npos) << a;

  const std::string b = ReadFile(in.wq + "sur.1.idx");
  EXPECT_EQ(Value(b, "FECHA"), "2026/02/03") << b;
  EXPECT_EQ(Value(b, "EMI_NIF"), "A87654321") << b;
  EXPECT_EQ(Value(b, "BASE"), "250.50") << b;
  EXPECT_EQ(Value(b, "TOTAL"), "303.11") << b;

  // No area file stays behind in the OCR work folder.
  platform::FileSystem& fs = *platform::Plat().fs;
  EXPECT_TRUE(fs.List(in.ocr + "*_AREA*").empty());
  std::vector<std::string> kept = fs.List(in.ocr + "TEST/*");
  EXPECT_EQ(kept.size(), test_box && std::string(nomerge) == "1" ? 12u : 0u);
}

// Clients reuse names. «x» has its page OCR here (its page scanned 9 mm
// low), and the engine's word boxes of that page stay for the area cut; the
// client takes the text away and, before the server looks at the queue
// again, hands over another invoice under the same name for indexing. Its
// page is registered from its own words, not from the boxes of the old page
// (which would move its areas 9 mm), and its values are its own.
TEST(TemplateIndexingEndToEnd, AReusedNameIsRegisteredFromItsOwnPage) {
  if (!EngineBuilt()) GTEST_SKIP() << "build/qorscan-ocr is not built";
  Installation in;
  ASSERT_TRUE(test_invoices::WriteInvoicePage(in.wq + "x_p1.jpg", test_invoices::Invoice(), 9));
  test_invoices::WriteIndexFile(in.wq + "x.idx", {"x_p1.jpg"}, "FAC", "B12345678_1");
  WriteFile(in.wq + "x.YAo", "");
  RunPageOcrRequestStage();
  ASSERT_TRUE(in.RunEngine());
  RunPageTextAssemblyStage();
  ASSERT_TRUE(Exists(in.wq + "x.YA1"));
  ASSERT_TRUE(Exists(in.ocr + "x_OCR.pal"));

  std::remove((in.wq + "x.YA1").c_str());
  std::remove((in.wq + "x.TXT").c_str());
  const test_invoices::Invoice sur = Sur();
  in.Doc("x", "A87654321_1", sur);
  RunTemplateSelectionStage();
  ASSERT_TRUE(Exists(in.wq + "x.YAv")) << ReadFile(in.temp + "qorscan.log");
  EXPECT_FALSE(Exists(in.ocr + "x_OCR.pal"));
  ASSERT_TRUE(in.RunEngine());
  RunAreaIndexingStage();
  ASSERT_TRUE(Exists(in.wq + "x.YA2")) << ReadFile(in.temp + "qorscan.log");
  const std::string idx = ReadFile(in.wq + "x.idx");
  EXPECT_EQ(Value(idx, "FECHA"), "2026/02/03") << idx;
  EXPECT_EQ(Value(idx, "EMI_NIF"), "A87654321") << idx;
  EXPECT_EQ(Value(idx, "TOTAL"), "303.11") << idx;
}

TEST(TemplateIndexingEndToEnd, MosaicOfTwoSuppliers) { IndexTwoSuppliers("0", false); }
TEST(TemplateIndexingEndToEnd, OneImagePerArea) { IndexTwoSuppliers("1", false); }
TEST(TemplateIndexingEndToEnd, OneImagePerAreaWithTheTestBox) { IndexTwoSuppliers("1", true); }

}  // namespace
