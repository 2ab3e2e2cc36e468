#include <gtest/gtest.h>

#include "database/db_backend.h"
#include "database/tcp_db.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "templates/genidx.h"
#include "testing/test_db.h"
#include "testing/test_env.h"
#include "testing/test_invoices.h"
#include "work_queue/stages.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

// A document already cut, in ".YAv", with the area texts the OCR would give.
struct Stage : test_env::Folders {
  Stage() {
    test_invoices::WriteInvoiceType(app);
    test_invoices::WriteSupplierTemplate(app, "B12345678_1");
  }
  void Doc(const std::string& base, const std::string& subdoc = "B12345678_1") {
    WriteFile(wq + base + "_p1.jpg", "no se lee");  // the page is not looked at again
    test_invoices::WriteIndexFile(wq + base + ".idx", {base + "_p1.jpg"}, "FAC", subdoc);
    WriteFile(wq + base + ".YAv", "");
  }
};

const char kMosaicText[] =
    "Fecha factura: 17/12/2026\nFINAL AREA\nCIF: B-12.345.678\nFINAL AREA\n"
    "Base imponible 1.000,00\nIVA 21% 210,00\nTotal factura 1.210,00\nFINAL AREA\n";

TEST(AreaIndexingTest, MosaicIsIndexedClearedAndAnswered) {
  Stage s;
  s.Doc("doc");
  WriteFile(s.ocr + "doc_AREA.jpg", "x");
  WriteFile(s.ocr + "doc_AREA.txt", kMosaicText);

  RunAreaIndexingStage();

  EXPECT_TRUE(Exists(s.wq + "doc.YA2"));  // no database: no level "A"
  EXPECT_FALSE(Exists(s.ocr + "doc_AREA.jpg"));
  EXPECT_FALSE(Exists(s.ocr + "doc_AREA.txt"));
  const std::string idx = ReadFile(s.wq + "doc.idx");
  EXPECT_EQ(idx.rfind("IDOCU=FAC\r\nSUBDOC=B12345678_1\r\nFECHA=", 0), 0u) << idx;
  EXPECT_NE(idx.find("\r\nMONEDA=EUR\r\n"), std::string::npos) << idx;
  EXPECT_NE(idx.find("\r\n# escaneado por el cliente\r\n>doc_p1.jpg\r\n$DPI=300\r\n"),
            std::string::npos)
      << idx;
  EXPECT_EQ(idx.find("CLIENTE="), std::string::npos) << idx;
}

TEST(AreaIndexingTest, WaitsForTheAreaTexts) {
  Stage s;
  s.Doc("sin_texto");
  settings.one_image_per_area = "1";
  s.Doc("incompleto");
  WriteFile(s.ocr + "incompleto_AREA_0.txt", "Fecha factura: 17/12/2026\n");
  WriteFile(s.ocr + "incompleto_AREA_2.txt", "Total factura 1.210,00\n");
  const std::string idx_before = ReadFile(s.wq + "incompleto.idx");

  RunAreaIndexingStage();

  EXPECT_TRUE(Exists(s.wq + "sin_texto.YAv"));
  EXPECT_TRUE(Exists(s.wq + "incompleto.YAv"));
  EXPECT_EQ(ReadFile(s.wq + "incompleto.idx"), idx_before);
}

TEST(AreaIndexingTest, TestBoxKeepsThePerAreaFilesInTest) {
  Stage s;
  settings.one_image_per_area = "1";
  server_state.test_box_ticked = 1;
  s.Doc("doc");
  for (int k = 0; k < 3; ++k) {
    WriteFile(s.ocr + "doc_AREA_" + std::to_string(k) + ".jpg", "imagen");
    WriteFile(s.ocr + "doc_AREA_" + std::to_string(k) + ".txt", "texto\n");
  }
  WriteFile(s.ocr + "TEST/doc_AREA_0.txt", "viejo");

  RunAreaIndexingStage();

  EXPECT_TRUE(Exists(s.wq + "doc.YA2"));
  for (int k = 0; k < 3; ++k) {
    const std::string n = "doc_AREA_" + std::to_string(k);
    EXPECT_FALSE(Exists(s.ocr + n + ".jpg"));
    EXPECT_FALSE(Exists(s.ocr + n + ".txt"));
    EXPECT_EQ(ReadFile(s.ocr + "TEST/" + n + ".jpg"), "imagen");
  }
  EXPECT_EQ(ReadFile(s.ocr + "TEST/doc_AREA_0.txt").substr(0, 5), "texto");
}

TEST(AreaIndexingTest, EveryOtherModeNumberIsTheMosaic) {
  Stage s;
  settings.one_image_per_area = "2";
  server_state.test_box_ticked = 1;
  s.Doc("doc");
  WriteFile(s.ocr + "doc_AREA.jpg", "x");
  WriteFile(s.ocr + "doc_AREA.txt", kMosaicText);
  RunAreaIndexingStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YA2"));
  EXPECT_FALSE(Exists(s.ocr + "doc_AREA.txt"));
}

TEST(AreaIndexingTest, EmptySubdocEndsInYA2) {
  Stage s;
  s.Doc("doc", "");
  WriteFile(s.ocr + "doc_AREA.txt", kMosaicText);
  RunAreaIndexingStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YA2"));
}

TEST(AreaIndexingTest, TemplateThatDoesNotLoadLeavesTheIndexFileAlone) {
  Stage s;
  std::string idx = "IDOCU=FAC\r\nSUBDOC=B12345678_1\r\nFECHA=1/1/2020\r\n";
  for (int p = 0; p < 1002; ++p) idx += ">p" + std::to_string(p) + ".jpg\r\n";  // one too many
  WriteFile(s.wq + "doc.idx", idx);
  WriteFile(s.wq + "doc.YAv", "");
  WriteFile(s.ocr + "doc_AREA.txt", kMosaicText);
  RunAreaIndexingStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YAv"));
  EXPECT_EQ(ReadFile(s.wq + "doc.idx"), idx);
  EXPECT_TRUE(Exists(s.ocr + "doc_AREA.txt"));
}

TEST(AreaIndexingTest, TestBoxWithoutTheTestFolderKeepsTheDocumentWaiting) {
  Stage s;
  settings.one_image_per_area = "1";
  server_state.test_box_ticked = 1;
  (void)std::system(("rmdir " + platform::ShellQuote(s.ocr + "TEST")).c_str());
  s.Doc("doc");
  for (int k = 0; k < 3; ++k) WriteFile(s.ocr + "doc_AREA_" + std::to_string(k) + ".txt", "t\n");
  RunAreaIndexingStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YAv"));
  EXPECT_NE(ReadFile(s.temp + "qorscan.log").find("Error_FPBL_0100_REVISA_YAv"), std::string::npos);
}

TEST(AreaIndexingTest, WhileTheCentralDatabaseIsAwayTheDocumentWaits) {
  Stage s;
  dbtest::TestDb db(dbtest::Backend::kSqlite, s.root.path());
  s.Doc("doc");
  WriteFile(s.ocr + "doc_AREA.jpg", "x");
  WriteFile(s.ocr + "doc_AREA.txt", kMosaicText);
  const std::string idx_before = ReadFile(s.wq + "doc.idx");
  CentralDatabase().Close();

  db.ConfigureRefused();  // the database file is away
  RunAreaIndexingStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YAv"));
  EXPECT_TRUE(Exists(s.ocr + "doc_AREA.txt"));
  EXPECT_EQ(ReadFile(s.wq + "doc.idx"), idx_before);
  EXPECT_NE(ReadFile(s.temp + "qorscan.log").find("Sin conexi\xF3n con la base de datos central"),
            std::string::npos);

  db.Configure();  // back
  RunAreaIndexingStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YA2"));
  EXPECT_FALSE(Exists(s.ocr + "doc_AREA.txt"));
  EXPECT_NE(ReadFile(s.wq + "doc.idx"), idx_before);
  CentralDatabase().Close();
}

// A session whose server went away while idle: it looks alive until its
// first statement, which fails like a closed connection.
class GoneBackend : public database::DbBackend {
 public:
  bool Alive() override { return !failed_; }
  database::DbResult Query(const std::string&) override {
    failed_ = true;
    database::DbResult r;
    r.error = "server closed the connection unexpectedly";
    return r;
  }
  bool FetchTemplate(const std::string&, std::string&, std::string& error) override {
    failed_ = true;
    error = "server closed the connection unexpectedly";
    return false;
  }

 private:
  bool failed_ = false;
};

TEST(AreaIndexingTest, ConnectionLostDuringTheIndexingMakesTheDocumentWait) {
  Stage s;
  dbtest::TestDb db(dbtest::Backend::kSqlite, s.root.path());
  settings.tenant = "W1";
  settings.company = "E1";
  db.Exec(
      "insert into M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE) values "
      "('W1','E1','B12345678','Suministros Levante');"
      "insert into M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) values "
      "('W1','E1','Suministros Levante',1,'A');");
  CentralDatabase().Close();
  db.Configure();
  auto drop = [&](const std::string& base) {
    s.Doc(base);
    WriteFile(s.ocr + base + "_AREA.jpg", "x");
    WriteFile(s.ocr + base + "_AREA.txt", kMosaicText);
  };
  drop("uno");  // indexed with the database there: the session is open
  RunAreaIndexingStage();
  ASSERT_TRUE(Exists(s.wq + "uno.YA3"));

  // The server goes away and stays away: the open session fails at its next
  // statement and no new one can be made.
  database::BackendForTest() = std::make_unique<GoneBackend>();
  db.ConfigureRefused();
  drop("dos");
  RunAreaIndexingStage();
  EXPECT_TRUE(Exists(s.wq + "dos.YAv"));  // not answered as a supplier without level
  EXPECT_FALSE(Exists(s.wq + "dos.YA2"));
  EXPECT_TRUE(Exists(s.ocr + "dos_AREA.txt"));
  EXPECT_NE(ReadFile(s.temp + "qorscan.log").find("Se ha perdido la conexi\xF3n con la base"),
            std::string::npos);

  db.Configure();  // back
  RunAreaIndexingStage();
  EXPECT_TRUE(Exists(s.wq + "dos.YA3"));
  EXPECT_FALSE(Exists(s.ocr + "dos_AREA.txt"));
  // The same answer as the document indexed with the database there.
  auto answer = [&](const std::string& base) {
    return platform::ReplaceAll(ReadFile(s.wq + base + ".idx"), base + "_p1", "pagina");
  };
  EXPECT_EQ(answer("dos"), answer("uno"));
  CentralDatabase().Close();
}

}  // namespace
