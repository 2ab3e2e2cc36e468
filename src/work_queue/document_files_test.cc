// Which files belong to which document, through the stages with real files:
// a document keeps one state file, documents whose names differ only in
// letter case go one after the other, and the word boxes of a page OCR pass
// leave with their document. The OCR engine is stood in for by the test: it
// writes each copy's text and word boxes as the engine does.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/exchange_names.h"
#include "testing/template_fixture.h"
#include "testing/test_invoices.h"
#include "work_queue/claims.h"
#include "work_queue/stages.h"

namespace {

namespace fs = std::filesystem;
using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

// A page file begins as the format its name says.
const std::string kJpegStart = "\xFF\xD8\xFF";

class DocumentFilesTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    ocr = tmp / "ocr/";
    fs::create_directories(ocr);
    settings.work_queue_folder = wq;
    settings.ocr_folder = ocr;
    settings.one_image_per_area = "0";
    test_invoices::WriteInvoiceType(app);
    test_invoices::WriteSupplierTemplate(app, "B12345678_1", false);  // no areas
  }
  void TearDown() override {
    ResetClaims();
    TemplateTest::TearDown();
  }

  // A document: its pages (each a JPEG's first bytes and "hoja <name>"),
  // its index file, and its state file last.
  void Doc(const std::string& base, const std::vector<std::string>& pages,
           const std::string& state = ".YAo") {
    for (const std::string& p : pages) WriteFile(wq + p, kJpegStart + "hoja " + p);
    test_invoices::WriteIndexFile(wq + base + ".idx", pages, "FAC", "B12345678_1");
    WriteFile(wq + base + state, "");
  }

  // The engine: beside each page copy in the OCR work folder, its word boxes
  // (headed by the copy's bytes) and then its text, "texto de " + the copy.
  void Engine() {
    for (const auto& e : fs::directory_iterator(ocr)) {
      const std::string copy = e.path().string();
      if (!e.is_regular_file() || !copy.ends_with(".jpg") || Exists(TextBesideImage(copy)))
        continue;
      const std::string bytes = ReadFile(copy);
      WriteFile(WordBoxesBesideImage(copy), WordBoxesHeading(bytes) + "\n10 20 30 40 0 Fecha\n");
      WriteFile(TextBesideImage(copy), "texto de " + bytes.substr(kJpegStart.size()));
    }
  }

  // One pass of the page OCR: request, engine, text assembly.
  void PageOcrPass() {
    RunPageOcrRequestStage();
    Engine();
    RunPageTextAssemblyStage();
  }

  // The state files of document `base`, its name in its exact case.
  std::vector<std::string> States(const std::string& base) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(wq)) {
      const std::string name = e.path().filename();
      if (name.size() == base.size() + 4 && name.starts_with(base) && name[base.size()] == '.' &&
          toupper(name[base.size() + 1]) == 'Y' && toupper(name[base.size() + 2]) == 'A')
        out.push_back(name);
    }
    return out;
  }

  // The word boxes files in the OCR work folder.
  std::vector<std::string> WordBoxes() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(ocr))
      if (e.path().extension() == ".pal") out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string ocr;
};

// «caso» and «CASO», each with its own index file, page and ".YAo", in
// both orders of arrival: the first to arrive gets its text, the other waits
// with a trace line naming the clash until the first has left the queue,
// and then gets its own. Neither is ever without its state file.
TEST_F(DocumentFilesTest, NamesThatDifferOnlyInCaseGoOneAfterTheOther) {
  for (const bool lower_first : {true, false}) {
    const std::string first = lower_first ? "caso" : "CASO";
    const std::string later = lower_first ? "CASO" : "caso";
    SCOPED_TRACE(first + " llega antes");
    for (const std::string& d : {wq, ocr}) fs::remove_all(d), fs::create_directories(d);
    ResetLogs();
    Doc(first, {"hoja1.jpg"});
    fs::last_write_time(wq + first + ".YAo",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    Doc(later, {"hoja2.jpg"});

    for (int pass = 0; pass < 2; ++pass) {
      PageOcrPass();
      EXPECT_EQ(States(first).size(), 1u);
      EXPECT_EQ(States(later), std::vector<std::string>{later + ".YAo"});
    }
    EXPECT_EQ(States(first), std::vector<std::string>{first + ".YA1"});
    EXPECT_EQ(ReadFile(wq + first + ".TXT"), "texto de hoja hoja1.jpg\r\n");
    EXPECT_NE(Reports().find("Documento " + later + ": no puede seguir: el documento \xAB" + first +
                             "\xBB se llama igual salvo may\xFAsculas y min\xFAsculas"),
              std::string::npos)
        << Reports();

    // Its client takes the first document away: the other goes on.
    for (const char* f : {".YA1", ".TXT", ".idx"}) fs::remove(wq + first + f);
    for (int pass = 0; pass < 2; ++pass) PageOcrPass();
    EXPECT_EQ(States(later), std::vector<std::string>{later + ".YA1"});
    EXPECT_EQ(ReadFile(wq + later + ".TXT"), "texto de hoja hoja2.jpg\r\n");
  }
}

// A document with two state files: after the stages' passes it has one, and
// the trace log says which one went. Of a request and an answer the request
// stays; of two requests, or a request and the state it leads to, the
// earlier on the road (which, advancing, would replace the later anyway).
TEST_F(DocumentFilesTest, ADocumentKeepsOneStateFile) {
  const struct {
    const char *one, *other, *kept;
  } cases[] = {
      {".YAo", ".YAu", ".YAo"}, {".YA1", ".YAu", ".YAu"}, {".YAo", ".YAp", ".YAo"},
      {".YA3", ".YAo", ".YAo"}, {".YAo", ".yao", ".YAo"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string base = "doble" + std::to_string(n++);
    SCOPED_TRACE(base + c.one + " " + c.other);
    Doc(base, {base + ".jpg"}, c.one);
    WriteFile(wq + base + c.other, "");
    PageOcrPass();
    RunTemplateSelectionStage();
    RunAreaIndexingStage();
    EXPECT_EQ(States(base).size(), 1u);
    const std::string gone = std::string(c.kept) == c.one ? c.other : c.one;
    EXPECT_NE(Reports().find("Documento " + base +
                             ": ten\xED"
                             "a dos archivos de estado; sigue en " +
                             base + c.kept + " y se borra " + base + gone),
              std::string::npos)
        << Reports();
  }
}

// With one server the page OCR's word boxes stay after ".YA1" for this
// server's area cut, and go once the document leaves: taken away by its
// client, asked for page OCR again, or indexed (here by a template without
// areas, which reads none of them).
TEST_F(DocumentFilesTest, WordBoxesGoWhenTheirDocumentLeaves) {
  const struct {
    const char* what;
    const char* next_state;  // "" : the client takes the document away
    void (*stage)();
  } cases[] = {
      {"el cliente se lo lleva", "", [] { RunPageTextAssemblyStage(); }},
      {"OCR de p\xE1ginas otra vez", ".YAo", [] { RunPageOcrRequestStage(); }},
      {"indexado", ".YAu", [] { RunTemplateSelectionStage(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Doc("una", {"u1.jpg"});
    Doc("dos", {"d1.jpg", "d2.jpg"});
    PageOcrPass();
    ASSERT_TRUE(Exists(wq + "una.YA1"));
    ASSERT_TRUE(Exists(wq + "dos.YA1"));
    EXPECT_EQ(WordBoxes(), (std::vector<std::string>{"d1.pal", "d2.pal", "una_OCR.pal"}));
    for (const char* base : {"una", "dos"}) {
      const std::string state = wq + base + ".YA1";
      if (*c.next_state)
        fs::rename(state, wq + base + c.next_state);
      else
        fs::remove(state);
    }
    c.stage();
    EXPECT_EQ(WordBoxes(), std::vector<std::string>()) << Reports();
    for (const std::string& d : {wq, ocr}) fs::remove_all(d), fs::create_directories(d);
  }
}

// With several servers any of them may index a document once its text is
// there: its word boxes leave this server's OCR work folder with ".YA1".
TEST_F(DocumentFilesTest, SeveralServersDeleteWordBoxesWithTheText) {
  const char* host = std::getenv("QORSCAN_PG_HOST");
  if (host == nullptr || *host == 0) GTEST_SKIP() << "no PostgreSQL (scripts/test.sh starts one)";
  settings.several_servers = 1;
  settings.db_server = host;
  for (auto [to, from] : {std::pair{&settings.db_port, "QORSCAN_PG_PORT"},
                          {&settings.db_user, "QORSCAN_PG_USER"},
                          {&settings.db_password, "QORSCAN_PG_PASS"}})
    *to = std::getenv(from) ? std::getenv(from) : "";
  setenv("PGDATABASE", std::getenv("QORSCAN_PG_DB") ? std::getenv("QORSCAN_PG_DB") : "", 1);
  settings.tenant = "T" + std::to_string(getpid());
  ClaimsStart();
  ASSERT_TRUE(ClaimsOn());
  Doc("una", {"u1.jpg"});
  Doc("dos", {"d1.jpg", "d2.jpg"});
  PageOcrPass();
  EXPECT_TRUE(Exists(wq + "una.YA1")) << Reports();
  EXPECT_TRUE(Exists(wq + "dos.YA1")) << Reports();
  EXPECT_EQ(WordBoxes(), std::vector<std::string>());
}

}  // namespace
