// The OCR service as a new user meets it: a copy of build/qorscan in mode
// "OCRX" with GS_OCRF naming build/qorscan-ocr, invoice-like page images made
// by ImageMagick dropped into the OCR work folder, and the texts awaited there.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testing/test_util.h"
#include "testing/wait.h"

namespace {

namespace fs = std::filesystem;
using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WaitUntil;
using testing_util::WriteFile;

std::string Entry(const std::string& key, const std::string& value) {
  std::string k = key;
  k.resize(10, ' ');
  return k + value + "\r\n";
}

std::string Page(int i) {
  char buf[32];
  snprintf(buf, sizeof buf, "pag%02d", i);
  return buf;
}

// The words of page i (make_pages.sh prints them).
std::vector<std::string> g_words[21];
TempDir* g_pages = nullptr;

class OcrServerTest : public ::testing::Test {
 protected:
  // Twenty A4 invoice pages at 300 dpi, made in parallel once for the suite.
  static void SetUpTestSuite() {
    g_pages = new TempDir;
    // The page maker of the engine's sources (the path is known at compile time).
    std::string here = __FILE__;
    const std::string script = platform::ShellQuote(here.substr(0, here.find_last_of('/') + 1) +
                                                    "../qorscan_ocr/make_pages.sh");
    std::string cmd =
        "cd " + platform::ShellQuote(g_pages->path()) +
        " && seq 1 20 | xargs -P 8 -I{} sh -c 'sh \"$0\" page pag$(printf %02d {}).jpg {}"
        " > pag$(printf %02d {}).words' " +
        script;
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    for (int i = 1; i <= 20; ++i) {
      std::istringstream in(ReadFile(g_pages->path() + Page(i) + ".words"));
      std::string line;
      while (std::getline(in, line)) g_words[i].push_back(line);
      ASSERT_FALSE(g_words[i].empty());
    }
  }
  static void TearDownTestSuite() { delete g_pages; }

  void SetUp() override {
    ocr = root.path() + "ocr/";
    hot = ocr + "1_QORSCAN/";
    temp = root.path() + "temp/";
    fs::create_directories(hot);
    fs::create_directories(temp);
    fs::create_directories(root.path() + "app");
  }
  void TearDown() override {
    if (server > 0) {
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
    }
    for (int pid : EnginePids()) kill(pid, SIGKILL);  // never leave an engine behind
  }

  // Installs the server with its ENTORNO.INI and starts it in mode "OCRX".
  void StartServer(const std::string& fine_end, const std::string& engine_args) {
    const std::string exe = root.path() + "app/qorscan";
    fs::copy_file(testing_util::BuildDir() + "qorscan", exe);
    WriteFile(root.path() + "app/ENTORNO.INI",
              Entry("GS_OCRDIR", ocr) + Entry("OCRSESION", "1") + Entry("GS_OCRMAX", "4") +
                  Entry("FINE_END", fine_end) +
                  Entry("GS_OCRF", platform::ShellQuote(testing_util::BuildDir() + "qorscan-ocr") +
                                       engine_args) +
                  Entry("DSCAN2PDF", root.path()) + Entry("DSCAN2BD", root.path()));
    server = testing_util::SpawnHeadlessServer(exe, "OCRX", temp);
    ASSERT_GT(server, 0);
  }
  int StopServer() {
    kill(server, SIGTERM);
    int status = 0;
    waitpid(server, &status, 0);
    server = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Drops pages 1..n into the OCR work folder, each under its final name at once.
  void Drop(int n) {
    for (int i = 1; i <= n; ++i) {
      fs::copy_file(g_pages->path() + Page(i) + ".jpg", ocr + "." + Page(i) + ".part");
      fs::rename(ocr + "." + Page(i) + ".part", ocr + Page(i) + ".jpg");
    }
  }
  int TextsBack(int n) {
    int k = 0;
    for (int i = 1; i <= n; ++i) k += Exists(ocr + Page(i) + ".txt");
    return k;
  }
  // Engines of this test that still run, from the pids of the engine's log.
  std::set<int> EnginePids() {
    std::set<int> out;
    std::string log = ReadFile(temp + "qorscan-ocr.log");
    std::regex start(R"(\[(\d+)\] Inicio del motor OCR)");
    for (std::sregex_iterator it(log.begin(), log.end(), start), end; it != end; ++it) {
      int pid = std::stoi((*it)[1]);
      if (kill(pid, 0) == 0) out.insert(pid);
    }
    return out;
  }
  int EngineStarts() {
    std::string log = ReadFile(temp + "qorscan-ocr.log");
    int n = 0;
    for (size_t p = log.find("Inicio del motor OCR"); p != std::string::npos;
         p = log.find("Inicio del motor OCR", p + 1))
      ++n;
    return n;
  }
  // Every text is complete: it holds every word of its page.
  void ExpectCompleteTexts(int n) {
    for (int i = 1; i <= n; ++i) {
      std::string text = ReadFile(ocr + Page(i) + ".txt");
      for (const std::string& w : g_words[i])
        EXPECT_NE(text.find(w), std::string::npos) << Page(i) << ": " << w << "\n" << text;
    }
  }
  bool HotEmpty() { return fs::is_empty(hot); }

  TempDir root;
  std::string ocr, hot, temp;
  pid_t server = 0;
};

TEST_F(OcrServerTest, TwentyPagesGetTheirTexts) {
  StartServer("600", " --threads 4");
  Drop(20);
  ASSERT_TRUE(WaitUntil([&] { return TextsBack(20) == 20; }, "los textos de las 20 páginas", 600))
      << TextsBack(20);
  ExpectCompleteTexts(20);
  ASSERT_TRUE(WaitUntil([&] { return HotEmpty(); }, "la carpeta del motor vacía"));
  for (int i = 1; i <= 20; ++i) EXPECT_TRUE(Exists(ocr + Page(i) + ".jpg")) << i;
  EXPECT_EQ(EngineStarts(), 1);
  EXPECT_EQ(StopServer(), 0);
  EXPECT_TRUE(EnginePids().empty());  // the server ended the engine it started
  std::string trace = ReadFile(temp + "qorscan.log");
  EXPECT_EQ(trace.find("Error_"), std::string::npos) << trace;
}

// An engine killed in the middle of a batch is replaced; every text comes, whole.
TEST_F(OcrServerTest, KilledEngineIsReplacedAndNothingIsHalfWritten) {
  StartServer("600", " --threads 2");
  Drop(10);
  ASSERT_TRUE(WaitUntil([&] { return TextsBack(10) > 0 || fs::exists(hot + Page(1) + ".txt"); },
                        "el primer texto"));
  std::set<int> engines = EnginePids();
  ASSERT_EQ(engines.size(), 1u);
  kill(*engines.begin(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return TextsBack(10) == 10; }, "los textos de las 10 páginas", 600))
      << TextsBack(10);
  ExpectCompleteTexts(10);
  EXPECT_GE(EngineStarts(), 2);
  ASSERT_TRUE(WaitUntil([&] { return HotEmpty(); }, "la carpeta del motor vacía"));
  EXPECT_EQ(StopServer(), 0);
}

// With FINE_END 30 the engine is ended by age and started again; nothing is
// lost. The age is short, yet long enough for an engine to start and read a
// page on a loaded machine under the sanitizers: an image that an engine
// leaves unanswered for a whole age is given up with a text that says so.
// The restart is awaited rather than assumed to have come by the time the
// texts are back: a fast machine finishes within one engine's life, and an
// idle engine is ended by age too.
TEST_F(OcrServerTest, EngineRestartedByAgeLosesNothing) {
  StartServer("30", " --threads 1");
  Drop(8);
  ASSERT_TRUE(WaitUntil([&] { return TextsBack(8) == 8; }, "los textos de las 8 páginas", 600))
      << TextsBack(8) << "\n"
      << ReadFile(temp + "qorscan-ocr.log");
  ExpectCompleteTexts(8);
  EXPECT_TRUE(
      WaitUntil([&] { return EngineStarts() >= 2; }, "un segundo motor tras el límite de edad"))
      << ReadFile(temp + "qorscan-ocr.log");
  ASSERT_TRUE(WaitUntil([&] { return HotEmpty(); }, "la carpeta del motor vacía"));
  EXPECT_EQ(StopServer(), 0);
}

// An engine follows the server process that started it, not whoever holds the
// OCR work folder's lock: a server killed while its engine was still starting
// may already have a successor holding the lock, and the old engine must
// still end (the successor starts its own). An engine whose server is gone
// before it starts ends at once.
TEST_F(OcrServerTest, EngineEndsWithTheServerThatStartedItWhateverHoldsTheLock) {
  // The successor's lock on "ocr.ctl", held by this test for the whole case.
  const std::string marker = ocr + "ocr.ctl";
  WriteFile(marker, "");
  const int lock_fd = open(marker.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock_fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(lock_fd, F_OFD_SETLK, &fl), 0);

  platform::ProcessRunner& runner = platform::RealProcessRunner();
  auto start_engine = [&](int64_t server_pid) {
    return runner.Start(
        "GS_OCRDIR=" + platform::ShellQuote(ocr) + " OCRSESION=1 OCRMODO=0 QORSCAN_SERVIDOR_PID=" +
        std::to_string(server_pid) + " TEMP=" + platform::ShellQuote(temp) + " exec " +
        platform::ShellQuote(testing_util::BuildDir() + "qorscan-ocr") + " --threads 1");
  };
  struct Case {
    const char* what;
    bool server_gone_before_start;
  } cases[] = {{"un motor cuyo servidor ya no estaba al arrancar", true},
               {"un motor cuyo servidor muere mientras lee", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t fake_server = runner.Start("exec sleep 600");
    ASSERT_GT(fake_server, 0);
    if (c.server_gone_before_start) {
      runner.KillTree(fake_server);
      ASSERT_TRUE(WaitUntil([&] { return !runner.IsRunning(fake_server); }, "el fin del servidor"));
    }
    const int64_t engine = start_engine(fake_server);
    ASSERT_GT(engine, 0);
    if (!c.server_gone_before_start) {
      ASSERT_TRUE(WaitUntil(
          [&] {
            return ReadFile(temp + "qorscan-ocr.log").find("Motor OCR listo") != std::string::npos;
          },
          "el motor listo"))
          << ReadFile(temp + "qorscan-ocr.log");
      runner.KillTree(fake_server);
    }
    const bool ended = WaitUntil([&] { return !runner.IsRunning(engine); }, c.what);
    if (!ended) runner.KillTree(engine);
    EXPECT_TRUE(ended);
  }
  close(lock_fd);
}

}  // namespace
