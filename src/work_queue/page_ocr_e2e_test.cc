// The server as a new user runs it: mode "ALL", headless, with the Tesseract
// engine, on a work-queue folder of real JPEG pages. Skipped when the server
// or the engine has not been built.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "testing/test_util.h"
#include "testing/wait.h"

namespace {

namespace fs = std::filesystem;
using platform::ShellQuote;
using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

class PageOcrEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Absolute: the server runs from its own program folder.
    server_ = fs::absolute(testing_util::BuildDir() + "qorscan").string();
    engine_ = fs::absolute(testing_util::BuildDir() + "qorscan-ocr").string();
    maker_ = fs::absolute(testing_util::SourceDir() + "src/qorscan_ocr/make_pages.sh").string();
    if (!Exists(server_) || !Exists(engine_) || !Exists(maker_))
      GTEST_SKIP() << "the server, the engine or the page maker is not built";
    app_ = tmp_ / "app/";
    wq_ = tmp_ / "cola/";
    ocr_ = tmp_ / "ocr/";
    hot_ = ocr_ + "1_QORSCAN/";
    temp_ = tmp_ / "temp/";
    for (const std::string& d : {app_, wq_, ocr_, hot_, ocr_ + "TEST/", temp_})
      fs::create_directories(d);
    // The program folder is the executable's own: the server runs from a copy.
    fs::copy_file(server_, app_ + "qorscan");
    fs::permissions(app_ + "qorscan", fs::perms::owner_exec, fs::perm_options::add);
    std::string ini;
    auto line = [&ini](std::string key, const std::string& value) {
      key.resize(10, ' ');
      ini += key + value + "\r\n";
    };
    line("TEST", "1");
    line("GS_OCRDIR", ocr_);
    line("OCRSESION", "1");
    line("GS_OCRMAX", "20");
    line("GS_OCRF", ShellQuote(engine_) + " --log " + ShellQuote(temp_ + "motor.log"));
    line("DSCAN2PDF", wq_);
    line("DSCAN2BD", tmp_.path());
    WriteFile(app_ + "ENTORNO.INI", ini);
  }

  void TearDown() override { Stop(); }

  // Makes a page image in the work-queue folder; returns its words.
  std::string Page(const std::string& name, int n) {
    std::string out = tmp_ / "palabras.txt";
    std::string cmd = "sh " + ShellQuote(maker_) + " page " + ShellQuote(wq_ + name) + " " +
                      std::to_string(n) + " > " + ShellQuote(out);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return ReadFile(out);
  }
  // A document: its index file naming `pages`, then its state file, last.
  void Doc(const std::string& base, const std::vector<std::string>& pages,
           const std::string& state = ".YAo") {
    std::string idx = "IDOCU=FAC\r\n";
    for (const std::string& p : pages) idx += ">" + p + "\r\n";
    WriteFile(wq_ + base + ".idx", idx);
    WriteFile(wq_ + base + state, "");
  }

  void Start() {
    std::string cmd = "cd " + ShellQuote(app_) +
                      " && exec env -u DISPLAY -u XTEST TEMP=" + ShellQuote(temp_) +
                      " ./qorscan ALL > " + ShellQuote(temp_ + "salida.txt") + " 2>&1";
    pid_ = platform::RealProcessRunner().Start(cmd);
    ASSERT_GT(pid_, 0);
  }
  // Ends the server as its operator would (SIGTERM), the engine with it.
  void Stop() {
    if (pid_ <= 0) return;
    kill(static_cast<pid_t>(pid_), SIGTERM);
    if (!testing_util::WaitUntil([&] { return !platform::RealProcessRunner().IsRunning(pid_); },
                                 "el fin del servidor tras SIGTERM"))
      platform::RealProcessRunner().KillTree(pid_);
    pid_ = 0;
  }
  // Files (not folders) left in a folder, other than `keep`.
  std::vector<std::string> FilesIn(const std::string& dir, const std::string& keep = "") {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename() != keep) out.push_back(e.path().filename());
    return out;
  }
  std::string Diagnostics() {
    return "salida:\n" + ReadFile(temp_ + "salida.txt") + "\ntraza:\n" +
           ReadFile(temp_ + "qorscan.log") + "\nmotor:\n" + ReadFile(temp_ + "motor.log");
  }

  testing_util::TempDir tmp_;
  std::string server_, engine_, maker_, app_, wq_, ocr_, hot_, temp_;
  int64_t pid_ = 0;
};

TEST_F(PageOcrEndToEnd, OneAndThreePageDocumentsReachTheirText) {
  Page("una.jpg", 1);
  Page("p2.jpg", 2);
  Page("p3.jpg", 3);
  Page("p4.jpg", 4);
  Page("f1.jpg", 5);
  Doc("doc", {"una.jpg"});
  Doc("tres", {"p2.jpg", "p3.jpg", "p4.jpg"});
  Doc("falta", {"f1.jpg", "no_existe.jpg"});
  WriteFile(wq_ + "sinidx.YAo", "");  // no index file: it waits

  Start();
  ASSERT_TRUE(testing_util::WaitUntil(
      [&] {
        return Exists(wq_ + "doc.YA1") && Exists(wq_ + "tres.YA1") && Exists(wq_ + "falta.YA1");
      },
      "los estados .YA1 de los tres documentos", 600))
      << Diagnostics();
  // The pages' images and texts leave the OCR folders just after the state
  // is written (their word boxes stay for the area cut).
  auto not_words = [&] {
    std::vector<std::string> out;
    for (const std::string& f : FilesIn(ocr_, "ocr.ctl"))
      if (f.size() < 4 || f.compare(f.size() - 4, 4, ".pal") != 0) out.push_back(f);
    return out;
  };
  EXPECT_TRUE(testing_util::WaitUntil([&] { return not_words().empty() && FilesIn(hot_).empty(); },
                                      "las carpetas del OCR vacías"))
      << Diagnostics();
  Stop();

  const std::string one = ReadFile(wq_ + "doc.TXT");
  EXPECT_NE(one.find("F-2024-1"), std::string::npos) << one;
  EXPECT_NE(one.find("Total factura"), std::string::npos) << one;
  EXPECT_EQ(one.find("PAGINA"), std::string::npos);

  const std::string three = ReadFile(wq_ + "tres.txt");
  size_t at = 0;
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    size_t marker = three.find("*** PAGINA(" + std::to_string(j) + ") *** \r\n", at);
    ASSERT_NE(marker, std::string::npos) << three;
    size_t words = three.find("F-2024-" + std::to_string(j + 2), marker);
    ASSERT_NE(words, std::string::npos) << three;
    size_t next = three.find("*** PAGINA(", marker + 1);
    EXPECT_TRUE(next == std::string::npos || words < next) << three;
    at = marker + 1;
  }
  const std::string missing = ReadFile(wq_ + "falta.txt");
  EXPECT_NE(missing.find("*** PAGINA(0) *** "), std::string::npos);
  EXPECT_NE(missing.find("F-2024-5"), std::string::npos) << missing;
  EXPECT_EQ(missing.find("PAGINA(1)"), std::string::npos);

  EXPECT_TRUE(Exists(wq_ + "sinidx.YAo"));
  // Only the pages' word boxes stay in the OCR work folder, for the area cut
  // of their documents' registration.
  std::vector<std::string> left = FilesIn(ocr_, "ocr.ctl");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"doc_OCR.pal", "f1.pal", "p2.pal", "p3.pal", "p4.pal"}))
      << Diagnostics();
  EXPECT_EQ(FilesIn(hot_), std::vector<std::string>());
  for (const char* p : {"una.jpg", "p2.jpg", "p3.jpg", "p4.jpg"}) EXPECT_TRUE(Exists(wq_ + p));
}

}  // namespace
