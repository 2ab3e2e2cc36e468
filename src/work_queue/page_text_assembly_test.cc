#include <cstdlib>
#include <memory>
#include <vector>

#include "config/text_helpers.h"
#include "platform/faulty_file_system.h"

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/recording_runner.h"
#include "testing/template_fixture.h"
#include "work_queue/queue.h"
#include "work_queue/stages.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;

// A file system whose reading of one file fails (a page text the server
// cannot read).
class UnreadableFile : public platform::FaultyFileSystem {
 public:
  UnreadableFile(platform::FileSystem& real, std::string suffix)
      : FaultyFileSystem(real), suffix_(std::move(suffix)) {}
  std::string ReadAll(const std::string& p) override {
    if (p.size() >= suffix_.size() &&
        p.compare(p.size() - suffix_.size(), suffix_.size(), suffix_) == 0)
      throw platform::RuntimeError("No se puede leer " + p);
    return FaultyFileSystem::ReadAll(p);
  }

 private:
  std::string suffix_;
};

// The page-joining script the stage ran through the shell before it joined
// the texts itself: the reference for the document text's bytes.
std::string ScriptJoin(const std::string& out, const std::vector<std::string>& texts) {
  using platform::ShellQuote;
  std::string s = "set -e\n";
  for (size_t j = 0; j < texts.size(); ++j) {
    s += "printf '%s\\r\\n' " + ShellQuote("*** PAGINA(" + std::to_string(j) + ") *** ") + " >> " +
         ShellQuote(out) + "\n";
    s += "cat -- " + ShellQuote(texts[j]) + " >> " + ShellQuote(out) + "\n";
  }
  testing_util::WriteFile(out + ".sh", s);
  EXPECT_EQ(std::system(("/bin/sh " + ShellQuote(out + ".sh")).c_str()), 0);
  return ReadFile(out);
}

class PageTextAssemblyTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    ocr = tmp / "ocr/";
    std::filesystem::create_directories(ocr);
    settings.work_queue_folder = wq;
    settings.ocr_folder = ocr;
    server_state.pid = 4321;
  }
  // A document in ".YAp" whose pages lie in the work-queue folder.
  void Doc(const std::string& base, std::initializer_list<const char*> pages) {
    std::string idx;
    for (const char* p : pages) {
      idx.append(">").append(p).append("\r\n");
      Put("wq/" + std::string(p), "imagen");
    }
    Put("wq/" + base + ".idx", idx);
    Put("wq/" + base + ".YAp", "");
  }
  std::string ocr;
};

TEST_F(PageTextAssemblyTest, OnePageTextBecomesTheDocumentText) {
  struct Case {
    uint8_t noutf8;
    const char* copy;
    std::string expected;
  };
  const Case cases[] = {
      {0, "doc_OCR.jpg", "Factura n\xBA 1 \x80\r\n"},          // converted, with a final CR LF
      {1, "doc_OCR.jpg", "Factura n\xC2\xBA 1 \xE2\x82\xAC"},  // taken as it is
      {0, "doc_OCR.PDF", "Factura n\xBA 1 \x80\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    settings.engine_texts_not_utf8 = c.noutf8;
    Doc("doc", {"p1.jpg"});
    Put("wq/doc.txt", "viejo");
    Put("ocr/" + std::string(c.copy), "imagen");
    Put("ocr/doc_OCR.txt", "Factura n\xC2\xBA 1 \xE2\x82\xAC");
    RunPageTextAssemblyStage();
    EXPECT_EQ(ReadFile(wq + "doc.TXT"), c.expected);
    EXPECT_FALSE(Exists(ocr + c.copy));
    EXPECT_FALSE(Exists(ocr + "doc_OCR.txt"));
    EXPECT_TRUE(Exists(wq + "doc.YA1"));
    EXPECT_FALSE(Exists(wq + "doc.YAp"));
    std::filesystem::remove(wq + "doc.YA1");
    std::filesystem::remove(wq + "doc.TXT");
  }
}

TEST_F(PageTextAssemblyTest, OnePageCopyWithoutTextWaits) {
  Doc("doc", {"p1.jpg"});
  Put("ocr/doc_OCR.jpg", "imagen");
  RunPageTextAssemblyStage();
  EXPECT_TRUE(Exists(wq + "doc.YAp"));
  EXPECT_TRUE(Exists(ocr + "doc_OCR.jpg"));
  EXPECT_FALSE(Exists(wq + "doc.TXT"));
}

TEST_F(PageTextAssemblyTest, PagesAreJoinedWithMarkersWithoutAChildProcess) {
  platform::RecordingRunner runner;
  platform::Plat().runner = &runner;
  Doc("doc", {"p1.jpg", "p2.jpg", "p3.1.jpg"});
  Put("wq/doc.txt", "viejo");
  Put("ocr/p1.jpg", "i");
  Put("ocr/p1.txt", "uno\r\n");
  Put("ocr/p2.jpg", "i");
  Put("ocr/p2.txt", "dos sin fin de l\xC3\xADnea");
  Put("ocr/p3.1.jpg", "i");
  Put("ocr/p3.1.txt", "tres\r\n");
  RunPageTextAssemblyStage();
  EXPECT_EQ(ReadFile(wq + "doc.txt"),
            "*** PAGINA(0) *** \r\nuno\r\n"
            "*** PAGINA(1) *** \r\ndos sin fin de l\xEDnea*** PAGINA(2) *** \r\ntres\r\n\r\n");
  for (const char* f : {"p1.jpg", "p1.txt", "p2.jpg", "p2.txt", "p3.1.jpg", "p3.1.txt"})
    EXPECT_FALSE(Exists(ocr + f)) << f;
  EXPECT_TRUE(Exists(wq + "doc.YA1"));
  EXPECT_TRUE(runner.commands.empty());
  EXPECT_FALSE(Exists(server_state.temp_folder + "QORPLENK4321.bat"));
}

// The document text holds the bytes the page-joining script gave, for texts
// with and without a final line break, empty, with NUL bytes, lone CR or LF,
// bytes that are not UTF-8, and as the engine wrote them or converted.
TEST_F(PageTextAssemblyTest, JoinedTextIsTheScriptsText) {
  const std::vector<std::string> texts = {
      "uno\r\n",       "",         std::string("con\0nul\r", 9), "sin fin \xC3\xADnea",
      "\xFF\xFEmal\n", "\r\n\r\n", "\xE2\x82\xAC 1.234,56\r\n"};
  std::vector<std::string> paths;
  for (size_t j = 0; j < texts.size(); ++j) {
    paths.push_back(tmp / ("ref" + std::to_string(j) + ".txt"));
    testing_util::WriteFile(paths.back(), texts[j]);
  }
  const std::string script_text = ScriptJoin(tmp / "ref_doc.txt", paths);
  for (uint8_t noutf8 : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(noutf8));
    settings.engine_texts_not_utf8 = noutf8;
    std::vector<const char*> pages = {"q0.jpg", "q1.jpg", "q2.jpg", "q3.jpg",
                                      "q4.jpg", "q5.jpg", "q6.jpg"};
    std::string idx;
    for (size_t j = 0; j < pages.size(); ++j) {
      idx += ">" + std::string(pages[j]) + "\r\n";
      Put("wq/" + std::string(pages[j]), "imagen");
      Put("ocr/" + std::string(pages[j]), "i");
      Put("ocr/q" + std::to_string(j) + ".txt", texts[j]);
    }
    Put("wq/doc.idx", idx);
    Put("wq/doc.YAp", "");
    RunPageTextAssemblyStage();
    ASSERT_TRUE(Exists(wq + "doc.YA1"));
    std::string expected = script_text;
    if (noutf8 == 0) {
      testing_util::WriteFile(tmp / "conv_in.txt", script_text);
      ConvertUtf8File(tmp / "conv_in.txt", tmp / "conv_out.txt");
      expected = ReadFile(tmp / "conv_out.txt");
    }
    EXPECT_EQ(ReadFile(wq + "doc.txt"), expected);
    std::filesystem::remove(wq + "doc.YA1");
  }
}

TEST_F(PageTextAssemblyTest, AMissingPageTextMakesTheDocumentWait) {
  Doc("doc", {"p1.jpg", "p2.jpg", "p3.jpg"});
  Put("wq/doc.txt", "viejo");
  Put("ocr/p1.txt", "uno");
  Put("ocr/p3.txt", "tres");
  RunPageTextAssemblyStage();
  EXPECT_TRUE(Exists(wq + "doc.YAp"));
  EXPECT_FALSE(Exists(wq + "doc.txt"));  // an old document text goes on every waiting pass
  EXPECT_TRUE(Exists(ocr + "p1.txt"));
  EXPECT_TRUE(Exists(ocr + "p3.txt"));
}

TEST_F(PageTextAssemblyTest, PagesWithoutImageAreNotWaitedForButJoinedWhenTheirTextIsThere) {
  Doc("doc", {"p1.jpg"});
  Put("wq/doc.idx", ">p1.jpg\r\n>ido.jpg\r\n>ido2.jpg\r\n");
  Put("ocr/p1.txt", "uno\r\n");
  Put("ocr/ido.txt", "ido\r\n");
  RunPageTextAssemblyStage();
  EXPECT_EQ(ReadFile(wq + "doc.txt"),
            "*** PAGINA(0) *** \r\nuno\r\n*** PAGINA(1) *** \r\nido\r\n\r\n");
  EXPECT_TRUE(Exists(wq + "doc.YA1"));

  // No page line at all: no script run, no document text, and it advances.
  Doc("vacio", {});
  RunPageTextAssemblyStage();
  EXPECT_TRUE(Exists(wq + "vacio.YA1"));
  EXPECT_FALSE(Exists(wq + "vacio.txt"));
}

TEST_F(PageTextAssemblyTest, PathsReachTheShellLiterally) {
  const std::string base = "it's $HOME `x` %d";
  Doc(base, {"a'b $1.jpg", "c%d.jpg"});
  Put("ocr/a'b $1.jpg", "i");
  Put("ocr/a'b $1.txt", "uno\r\n");
  Put("ocr/c%d.txt", "dos\r\n");
  RunPageTextAssemblyStage();
  EXPECT_EQ(ReadFile(wq + base + ".txt"),
            "*** PAGINA(0) *** \r\nuno\r\n*** PAGINA(1) *** \r\ndos\r\n\r\n");
  EXPECT_TRUE(Exists(wq + base + ".YA1"));
  EXPECT_FALSE(Exists(ocr + "a'b $1.txt"));
}

TEST_F(PageTextAssemblyTest, TextsThatCannotBeAppendedStayAndTheDocumentWaits) {
  Doc("doc", {"p1.jpg", "p2.jpg"});
  Doc("otro", {"o1.jpg", "o2.jpg"});
  for (const char* f : {"p1", "p2", "o1", "o2"}) {
    Put("ocr/" + std::string(f) + ".jpg", "i");
    Put("ocr/" + std::string(f) + ".txt", f);
  }
  // The document text cannot be written: a folder holds its name.
  std::filesystem::create_directories(wq + "doc.txt");
  RunPageTextAssemblyStage();
  EXPECT_TRUE(Exists(wq + "doc.YAp"));
  for (const char* f : {"p1.jpg", "p1.txt", "p2.txt"}) EXPECT_TRUE(Exists(ocr + f)) << f;
  EXPECT_NE(Reports().find("Error_FPBL_0100_REVISA_YAp"), std::string::npos);
  EXPECT_TRUE(Exists(wq + "otro.YA1"));  // the next document goes on

  // Once the obstacle is gone, the next pass completes it.
  std::filesystem::remove(wq + "doc.txt");
  RunPageTextAssemblyStage();
  EXPECT_EQ(ReadFile(wq + "doc.txt"), "*** PAGINA(0) *** \r\np1*** PAGINA(1) *** \r\np2\r\n");
  EXPECT_TRUE(Exists(wq + "doc.YA1"));
}

TEST_F(PageTextAssemblyTest, AFailingPageLosesNoPageText) {
  Doc("doc", {"p1.jpg", "p2.jpg", "p3.jpg"});
  for (const char* f : {"p1", "p2", "p3"}) {
    Put("ocr/" + std::string(f) + ".jpg", "i");
    Put("ocr/" + std::string(f) + ".txt", f);
  }
  // The second page's text cannot be read.
  {
    platform::ScopedPlatform keep;
    UnreadableFile fs(*platform::Plat().fs, "p2.txt");
    platform::Plat().fs = &fs;
    RunPageTextAssemblyStage();
  }
  EXPECT_TRUE(Exists(wq + "doc.YAp"));
  for (const char* f : {"p1.jpg", "p1.txt", "p2.txt", "p3.txt"}) EXPECT_TRUE(Exists(ocr + f)) << f;
  EXPECT_NE(Reports().find("Error_FPBL_0100_REVISA_YAp"), std::string::npos);

  RunPageTextAssemblyStage();
  EXPECT_EQ(ReadFile(wq + "doc.txt"),
            "*** PAGINA(0) *** \r\np1*** PAGINA(1) *** \r\np2*** PAGINA(2) *** \r\np3\r\n");
  EXPECT_TRUE(Exists(wq + "doc.YA1"));
}

TEST_F(PageTextAssemblyTest, TemplateThatFailsToLoadWaitsAndTheOthersGoOn) {
  std::string pages;
  for (int i = 0; i < 1002; ++i) pages += ">p.jpg\r\n";
  Put("wq/malo.idx", pages);
  Put("wq/malo.YAp", "");
  Doc("bueno", {"b1.jpg", "b2.jpg"});
  Put("ocr/b1.txt", "1");
  Put("ocr/b2.txt", "2");
  RunPageTextAssemblyStage();
  EXPECT_TRUE(Exists(wq + "malo.YAp"));
  EXPECT_TRUE(Exists(wq + "bueno.YA1"));
}

}  // namespace

namespace {

// A page copy that is neither in the OCR work folder nor in the engine's hot
// folder will never get its text (another document naming the same page file
// took copy and text): the waiting document says so once, with its name.
TEST_F(PageTextAssemblyTest, ACopyThatWillNeverGetItsTextIsSaidOnce) {
  server_state.hot_folder = ocr + "1_QORSCAN/";
  std::filesystem::create_directories(server_state.hot_folder);
  Doc("espera", {"en_cola.jpg", "en_motor.jpg"});
  Put("ocr/en_cola.jpg", "i");
  Put("ocr/1_QORSCAN/en_motor.jpg", "i");
  RunPageTextAssemblyStage();
  EXPECT_TRUE(Exists(wq + "espera.YAp"));
  EXPECT_EQ(Reports().find("no puede seguir"), std::string::npos) << Reports();  // still on its way

  Doc("otro", {"shared_1.jpg", "otro_2.jpg"});
  Put("ocr/otro_2.jpg", "i");
  Put("ocr/otro_2.txt", "dos");  // shared_1's copy and text went with another document
  RunPageTextAssemblyStage();
  RunPageTextAssemblyStage();
  EXPECT_TRUE(Exists(wq + "otro.YAp"));
  const std::string log = Reports();
  const std::string said = "Documento otro: no puede seguir: la copia ";
  const size_t first = log.find(said);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("shared_1.jpg"), std::string::npos) << log;
  EXPECT_EQ(log.find("Documento espera"), std::string::npos) << log;
}

}  // namespace

namespace {

// A page text that was in the OCR folder when the pass looked but went
// before its document's turn (taken by someone else meanwhile): that
// document waits with its copy, says nothing, and is done once its text is
// back; the other one is done in the same pass.
TEST_F(PageTextAssemblyTest, ATextGoneAfterThePassLookedMakesItsDocumentWait) {
  Doc("uno", {"u1.jpg", "u2.jpg"});
  Doc("dos", {"d1.jpg", "d2.jpg"});
  for (const char* p : {"u1", "u2", "d1", "d2"}) {
    Put("ocr/" + std::string(p) + ".jpg", "imagen");
    Put("ocr/" + std::string(p) + ".txt", std::string(p) + "\r\n");
  }
  static std::string* ocr_folder;
  ocr_folder = &ocr;
  // After the first document advances, the other one's second text goes.
  SetBetweenDocuments([] {
    const bool uno_first = Exists(settings.work_queue_folder + "uno.YA1");
    std::filesystem::remove(*ocr_folder + (uno_first ? "d2.txt" : "u2.txt"));
  });
  RunPageTextAssemblyStage();
  SetBetweenDocuments(nullptr);
  const bool uno_first = Exists(wq + "uno.YA1");
  const std::string waiting = uno_first ? "dos" : "uno";
  const std::string w = waiting.substr(0, 1);
  EXPECT_TRUE(Exists(wq + waiting + ".YAp"));
  EXPECT_TRUE(Exists(ocr + w + "1.txt"));
  EXPECT_TRUE(Exists(ocr + w + "2.jpg"));
  const std::string log = server_state.temp_folder + "qorscan.log";
  EXPECT_FALSE(Exists(log) && ReadFile(log).find(waiting) != std::string::npos) << ReadFile(log);
  Put("ocr/" + w + "2.txt", w + "2\r\n");
  RunPageTextAssemblyStage();
  EXPECT_TRUE(Exists(wq + waiting + ".YA1"));
  EXPECT_EQ(ReadFile(wq + waiting + ".txt"),
            "*** PAGINA(0) *** \r\n" + w + "1\r\n*** PAGINA(1) *** \r\n" + w + "2\r\n\r\n");
}

}  // namespace
