// Template indexing as a new user meets it: a copy of build/qorscan in mode
// "ALL" with its Tesseract engine build/qorscan-ocr, an SQLite central
// database, the invoice type and two suppliers' templates in its program
// folder; a client drops invoice pages and index files in ".YAu" and waits
// for the answers ".YA3" and ".YA2".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "testing/test_db.h"
#include "testing/test_env.h"
#include "testing/test_invoices.h"
#include "testing/wait.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

// Makes one line of ENTORNO.INI: the value starts at column ten, so "WEB" gets seven spaces before
// "W1", while "OCRNOMERGE" fills the ten by itself. A longer key would lose its end in the resize.
std::string Entry(const std::string& key, const std::string& value) {
  std::string k = key;
  k.resize(10, ' ');
  return k + value + "\r\n";
}

// Runs the server as a child process over folders of its own. A test calls Install, drops its
// documents and then calls Start; TearDown ends whatever the test left running.
class TemplateIndexingServer : public ::testing::Test {
 protected:
  // A skip here leaves out the test's body, but TearDown still runs, with server_ at 0.
  void SetUp() override {
    if (!Exists(testing_util::BuildDir() + "qorscan") ||
        !Exists(testing_util::BuildDir() + "qorscan-ocr"))
      GTEST_SKIP() << "build/qorscan or build/qorscan-ocr is not built";
  }
  void TearDown() override {
    // The guard matters: kill with 0 would signal the test's own process group, and with -1 every
    // process it may signal.
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
    // Never leave an engine behind.
    std::string log = ReadFile(f_.temp + "qorscan-ocr.log");
    // The test did not spawn the engine, so its process ids are taken from its log: "[4321] Inicio
    // del motor OCR" gives 4321. Each start logged is signalled; for one already ended, kill just
    // fails.
    std::regex start(R"(\[(\d+)\] Inicio del motor OCR)");
    for (std::sregex_iterator it(log.begin(), log.end(), start), end; it != end; ++it)
      kill(std::stoi((*it)[1]), SIGKILL);
  }

  void Install(const std::string& db_file) {
    // Only the bytes are copied, so the execute permission is set apart.
    WriteFile(f_.app + "qorscan", ReadFile(testing_util::BuildDir() + "qorscan"));
    (void)std::system(("chmod +x " + platform::ShellQuote(f_.app + "qorscan")).c_str());
    (void)std::system(("mkdir -p " + platform::ShellQuote(f_.ocr + "1_QORSCAN")).c_str());
    WriteFile(f_.app + "ENTORNO.INI",
              Entry("GS_OCRDIR", f_.ocr) + Entry("OCRSESION", "1") + Entry("GS_OCRMAX", "4") +
                  Entry("OCRNOMERGE", "0") +
                  Entry("GS_OCRF", platform::ShellQuote(testing_util::BuildDir() + "qorscan-ocr")) +
                  Entry("DSCAN2PDF", f_.wq) + Entry("DSCAN2BD", f_.root.path()) +
                  Entry("TCP_SERV", "sqlite:" + db_file) + Entry("WEB", "W1") +
                  Entry("EMPRESA", "E1"));
    test_invoices::WriteInvoiceType(f_.app);
    test_invoices::WriteSupplierTemplate(f_.app, "B12345678_1");
    test_invoices::WriteSupplierTemplate(f_.app, "A87654321_1");
  }

  // The assertion makes this return early, but does not by itself end the test that called it.
  void Start() {
    const std::string exe = f_.app + "qorscan";
    server_ = testing_util::SpawnHeadlessServer(exe, "ALL", f_.temp);
    ASSERT_GT(server_, 0);
  }
  // Waits without limit for the server's end, so what is read afterwards is no longer being
  // changed by it. Zeroing server_ keeps TearDown from signalling an id already reaped.
  void Stop() {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    server_ = 0;
  }
  test_env::Folders f_;
  pid_t server_ = 0;
};

// The plan level decides the answer awaited: the supplier at "A" ends in ".YA3", the one at "B" in
// ".YA2".
TEST_F(TemplateIndexingServer, InvoicesOfTwoSuppliersAreIndexedAndAnswered) {
  dbtest::TestDb db(dbtest::Backend::kSqlite, f_.root.path());
  db.Exec(
      "insert into M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE) values "
      "('W1','E1','B12345678','Suministros Levante'), ('W1','E1','A87654321','Papeleria Sur');"
      "insert into M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) values "
      "('W1','E1','Suministros Levante',1,'A'), ('W1','E1','Papeleria Sur',1,'B');");
  Install(db.path());

  test_invoices::Invoice sur;
  sur.supplier = "Papeleria Sur S.A.";
  sur.cif_printed = "A-87654321";
  sur.date = "03/02/2026";
  sur.total = "303,11";
  ASSERT_TRUE(test_invoices::WriteInvoicePage(f_.wq + "lev_p1.jpg", {}));
  ASSERT_TRUE(test_invoices::WriteInvoicePage(f_.wq + "sur_p1.jpg", sur));
  test_invoices::WriteIndexFile(f_.wq + "lev.idx", {"lev_p1.jpg"}, "FAC", "B12345678_1");
  test_invoices::WriteIndexFile(f_.wq + "sur.idx", {"sur_p1.jpg"}, "FAC", "A87654321_1");
  WriteFile(f_.wq + "lev.YAu", "");
  WriteFile(f_.wq + "sur.YAu", "");

  Start();
  // The result is asserted only after Stop, so a timeout also ends the server before its log is
  // shown.
  const bool done = testing_util::WaitUntil(
      [&] { return Exists(f_.wq + "lev.YA3") && Exists(f_.wq + "sur.YA2"); },
      "los estados lev.YA3 y sur.YA2", 600);
  Stop();
  ASSERT_TRUE(done) << ReadFile(f_.temp + "qorscan.log");

  const std::string lev = ReadFile(f_.wq + "lev.idx");
  EXPECT_NE(lev.find("\r\nFECHA=2026/12/17\r\n"), std::string::npos) << lev;
  EXPECT_NE(lev.find("\r\nEMI_NIF=B12345678\r\n"), std::string::npos) << lev;
  EXPECT_NE(lev.find("\r\nTOTAL=1210.00\r\n"), std::string::npos) << lev;
  // The printed values come back normalised: "03/02/2026" as 2026/02/03, "A-87654321" without its
  // hyphen and "303,11" with a point. The line ends in each pattern make it match a whole line.
  const std::string s = ReadFile(f_.wq + "sur.idx");
  EXPECT_NE(s.find("\r\nFECHA=2026/02/03\r\n"), std::string::npos) << s;
  EXPECT_NE(s.find("\r\nEMI_NIF=A87654321\r\n"), std::string::npos) << s;
  EXPECT_NE(s.find("\r\nTOTAL=303.11\r\n"), std::string::npos) << s;
  // Neither the OCR work folder nor the engine's hot folder keeps area files.
  platform::FileSystem& fs = *platform::Plat().fs;
  EXPECT_TRUE(fs.List(f_.ocr + "*_AREA*").empty());
  EXPECT_TRUE(fs.List(f_.ocr + "1_QORSCAN/*").empty());
}

// Stopped while it reads the pages of documents handed over without page
// OCR, the server ends of itself: the reads in flight finish on the pool's
// threads, and every document is left in one state, waiting or answered.
TEST_F(TemplateIndexingServer, StoppedWhileReadingPagesItEndsCleanly) {
  dbtest::TestDb db(dbtest::Backend::kSqlite, f_.root.path());
  Install(db.path());
  // Install must come first: its settings are read back and written again with one more entry.
  WriteFile(f_.app + "ENTORNO.INI", ReadFile(f_.app + "ENTORNO.INI") + Entry("TEST", "1"));
  ASSERT_TRUE(test_invoices::WriteInvoicePage(f_.wq + "pagina.jpg", {}));
  const std::string page = ReadFile(f_.wq + "pagina.jpg");
  constexpr int kDocs = 16;
  auto name = [](int i) { return "doc" + std::to_string(i); };
  for (int i = 0; i < kDocs; ++i) {
    WriteFile(f_.wq + name(i) + "_p1.jpg", page);
    test_invoices::WriteIndexFile(f_.wq + name(i) + ".idx", {name(i) + "_p1.jpg"}, "FAC",
                                  "B12345678_1");
    WriteFile(f_.wq + name(i) + ".YAu", "");
  }
  Start();
  // The signal must arrive once page reading has begun; sent earlier, it would only test a stop at
  // startup.
  ASSERT_TRUE(testing_util::WaitUntil(
      [&] { return ReadFile(f_.temp + "qorscan.log").find("OCRALINEA:doc") != std::string::npos; },
      "la primera página leída en el servidor", 600))
      << ReadFile(f_.temp + "qorscan.log");
  kill(server_, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  // WNOHANG gives 0 while the server runs and its id once it has ended, which also reaps it and
  // fills in status.
  EXPECT_TRUE(testing_util::WaitUntil(
      [&] { return (ended = waitpid(server_, &status, WNOHANG)) == server_; },
      "el fin del servidor tras SIGTERM"));
  // On a timeout server_ keeps its id, so that TearDown kills the process.
  if (ended != server_) return;
  server_ = 0;
  ASSERT_TRUE(WIFEXITED(status)) << "estado " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  platform::FileSystem& fs = *platform::Plat().fs;
  // No state file would mean a lost document, two an unfinished move. The dot in the pattern keeps
  // "doc1" from matching "doc10".
  for (int i = 0; i < kDocs; ++i)
    EXPECT_EQ(fs.List(f_.wq + name(i) + ".YA*").size(), 1u) << name(i);
}

}  // namespace
