// Template indexing from end to end, as a new installation runs it: supplier
// invoices rendered as 300 ppi JPEG pages go through template selection, the
// project's Tesseract engine reads the area images, and area indexing writes
// the values and answers by the supplier's plan level in an SQLite central
// database made here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

  // The state file is written last, when the page and index file it stands for are in place. A
  // failed page ends this method early, so that document never enters the queue.
  void Doc(const std::string& base, const std::string& subdoc, const test_invoices::Invoice& inv) {
    ASSERT_TRUE(test_invoices::WriteInvoicePage(wq + base + "_p1.jpg", inv));
    test_invoices::WriteIndexFile(wq + base + ".idx", {base + "_p1.jpg"}, "FAC", subdoc);
    WriteFile(wq + base + ".YAu", "");
  }
};

bool EngineBuilt() { return Exists(testing_util::BuildDir() + "qorscan-ocr"); }

// The invoice of the second supplier, level "B".
test_invoices::Invoice Sur() { return test_invoices::SurInvoice(); }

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

// Every .idx and .txt file below `folder` (the answers a client reads).
std::string AnswersBelow(const std::string& folder) {
  std::string all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".idx" || ext == ".txt" || ext == ".TXT"))
      all += e.path().string() + ":\n" + ReadFile(e.path().string()) + "\n";
  }
  return all;
}

// Another client's invoice, out of every client's reach (a 0600 page and its
// text in a 0700 folder), page files that draw it (an SVG, an MVG, a
// PostScript program, a "text:" name) and a plain text, each dropped as
// «<base>_1.jpg». None is read as what it is: nothing of the invoice
// reaches an index file, a document text or an area text, and each
// document waits with a trace line naming it, at page OCR (".YAo") and at
// template selection (".YAu"), while a real page beside them goes on.
TEST(TemplateIndexingEndToEnd, PagesThatAreNotWhatTheirNameSaysAreNeverRead) {
  if (!EngineBuilt()) GTEST_SKIP() << "build/qorscan-ocr is not built";
  Installation in;
  settings.one_image_per_area = "1";  // each area read on its own: the most it could give
  const std::string hidden = in.root / "ajeno/";
  std::filesystem::create_directories(hidden);
  test_invoices::Invoice other;
  other.cif_printed = "B-98.765.432";
  other.date = "29/09/2031";
  other.base = "6.428,00";
  other.iva = "1.349,88";
  other.total = "7.777,88";
  const std::string page = hidden + "factura.jpg", text = hidden + "factura.txt";
  ASSERT_TRUE(test_invoices::WriteInvoicePage(page, other));
  WriteFile(text, "CIF: B-98.765.432 Total factura 7.777,88\n");
  std::filesystem::permissions(
      page, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::permissions(
      text, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::permissions(hidden, std::filesystem::perms::owner_all);
  const std::string secrets[] = {"98765432", "2031", "7777", "7.777", "6428", "1349"};

  // The drawings are A4 at the 72 ppi that ImageMagick gives them, so that
  // the template's areas fall on the invoice's values.
  const struct {
    const char* base;
    std::string content;
  } foreign[] = {
      {"svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" "
       "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"595\" height=\"842\">"
       "<image xlink:href=\"" +
           page + "\" x=\"0\" y=\"0\" width=\"595\" height=\"842\"/></svg>\n"},
      {"mvg", "viewbox 0 0 595 842\nimage over 0,0 595,842 '" + page + "'\n"},
      {"ps", "%!PS\n/Helvetica findfont 40 scalefont setfont 100 700 moveto\n(" + text +
                 ") (r) file 100 string readline pop show showpage\n"},
      {"texto", "text:" + text + "\n"},
      {"plano", "Factura en texto plano\n"},
  };
  std::map<std::string, std::string> as_written;  // index files, by document
  auto drop = [&](const char* state) {
    for (const auto& f : foreign) {
      WriteFile(in.wq + f.base + "_1.jpg", f.content);
      test_invoices::WriteIndexFile(in.wq + f.base + ".idx", {std::string(f.base) + "_1.jpg"},
                                    "FAC", "B12345678_1");
      as_written[f.base] = ReadFile(in.wq + f.base + ".idx");
      WriteFile(in.wq + f.base + state, "");
    }
  };
  // Each waits in `state`, said under the stage's label.
  auto each_waits = [&](const char* state, const std::string& label) {
    const std::string log = ReadFile(in.temp + "qorscan.log");
    for (const auto& f : foreign) {
      SCOPED_TRACE(f.base);
      EXPECT_TRUE(Exists(in.wq + f.base + state));
      EXPECT_NE(
          log.find(label + ":Documento " + f.base + ": no puede seguir: la p\xE1gina \xAB" + in.wq +
                   f.base + "_1.jpg\xBB: su contenido no es JPEG, como dice su nombre"),
          std::string::npos)
          << log;
    }
  };

  // Page OCR: no copy of a foreign page reaches the engine.
  drop(".YAo");
  ASSERT_TRUE(test_invoices::WriteInvoicePage(in.wq + "real_1.jpg", test_invoices::Invoice{}));
  test_invoices::WriteIndexFile(in.wq + "real.idx", {"real_1.jpg"}, "FAC", "B12345678_1");
  WriteFile(in.wq + "real.YAo", "");
  RunPageOcrRequestStage();
  each_waits(".YAo", "Error_FPBL_0100_REVISA_YAo");
  EXPECT_TRUE(Exists(in.wq + "real.YAp"));
  for (const auto& f : foreign) EXPECT_FALSE(Exists(in.ocr + f.base + "_OCR.jpg")) << f.base;
  std::filesystem::remove(in.ocr + "real_OCR.jpg");
  std::filesystem::remove(in.wq + "real.YAp");
  for (const auto& f : foreign) std::filesystem::remove(in.wq + f.base + ".YAo");

  // Template selection: no area is cut out of a foreign page.
  drop(".YAu");
  WriteFile(in.wq + "real.YAu", "");
  RunTemplateSelectionStage();
  each_waits(".YAu", "Error_FPBL_0100_REVISA_YAu");
  ASSERT_TRUE(Exists(in.wq + "real.YAv"));
  ASSERT_TRUE(in.RunEngine());
  RunAreaIndexingStage();
  RunTemplateSelectionStage();  // a second pass: they still wait
  each_waits(".YAu", "Error_FPBL_0100_REVISA_YAu");
  EXPECT_TRUE(Exists(in.wq + "real.YA3")) << ReadFile(in.temp + "qorscan.log");
  EXPECT_EQ(Value(ReadFile(in.wq + "real.idx"), "TOTAL"), "1210.00");

  for (const auto& f : foreign)
    EXPECT_EQ(ReadFile(in.wq + f.base + ".idx"), as_written[f.base]) << f.base;
  const std::string answers = AnswersBelow(in.wq) + AnswersBelow(in.ocr);
  for (const std::string& secret : secrets)
    EXPECT_EQ(answers.find(secret), std::string::npos) << secret << "\n" << answers;
}

TEST(TemplateIndexingEndToEnd, MosaicOfTwoSuppliers) { IndexTwoSuppliers("0", false); }
TEST(TemplateIndexingEndToEnd, OneImagePerArea) { IndexTwoSuppliers("1", false); }
TEST(TemplateIndexingEndToEnd, OneImagePerAreaWithTheTestBox) { IndexTwoSuppliers("1", true); }

}  // namespace
