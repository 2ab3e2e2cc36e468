// The server program as a new user meets it: a copy of build/qorscan with an
// ENTORNO.INI beside it, started as a child process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "platform/process.h"
#include "testing/shell_test_util.h"
#include "testing/test_util.h"
#include "testing/wait.h"

extern char** environ;

namespace {

using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;
namespace fs = std::filesystem;
using shell_testing::Entry;
using testing_util::kGenerousWait;
using testing_util::WaitUntil;

// A program folder: a copy of the server with its ENTORNO.INI.
std::string Install(const std::string& folder, const std::string& entorno) {
  fs::create_directories(folder);
  const std::string exe = folder + "qorscan";
  fs::copy_file(testing_util::BuildDir() + "qorscan", exe, fs::copy_options::overwrite_existing);
  WriteFile(folder + "ENTORNO.INI", entorno);
  return exe;
}

// A started server: its pid, and its exit code once it has ended.
struct Server {
  pid_t pid = 0;
  int status = 0;
  bool ended = false;
  // Waits up to `seconds` for the end; true when it ended.
  bool Wait(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ended) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid)
        ended = true;
      else if (std::chrono::steady_clock::now() > until)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  int ExitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
  ~Server() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
};

// Starts `exe` with `arg` (none when empty), TEMP set to `temp`, DISPLAY
// removed, XTEST set to `xtest` when given, standard error into `err_file`
// when given, in the working folder `cwd` when given.
void Start(Server& s, const std::string& exe, const std::string& arg, const std::string& temp,
           const std::string& xtest = "", const std::string& err_file = "",
           const std::string& cwd = "") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v(*e);
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("TEMP=", 0) == 0 || v.rfind("XTEST=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("TEMP=" + temp);
  if (!xtest.empty()) env.push_back("XTEST=" + xtest);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{exe};
  if (!arg.empty()) args.push_back(arg);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!err_file.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  int rc = posix_spawn(&s.pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(rc, 0);
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

bool Locked(const std::string& path) {
  platform::HeldLock probe;
  try {
    probe.Acquire(path, false);
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "ocr");
    fs::create_directories(root / "wq");
    fs::create_directories(root / "temp");
    temp = root / "temp/";
    entorno = Entry("GS_OCRDIR", root / "ocr") + Entry("DSCAN2PDF", root / "wq") +
              Entry("DSCAN2BD", root.path()) + Entry("MOVE_ID", "7");
  }
  TempDir root;
  std::string temp, entorno;
};

TEST_F(ServerTest, StartsHoldsTheMarkerRefusesASecondStartAndStopsOnSigterm) {
  const std::string exe = Install(root / "app/", entorno);
  Server first;
  Start(first, exe, "", temp);
  const std::string log = temp + "qorscan.log";
  ASSERT_TRUE(
      WaitUntil([&] { return CountOf(ReadFile(log), "Cargar_ENTORNO:PBL_PATH_SCAN2BD(") == 1; },
                "la carga de ENTORNO.INI en la traza"))
      << ReadFile(log);
  std::string text = ReadFile(log);
  for (const std::string& line :
       {std::string("Cargar_ENTORNO:PBL_MOVE_SVR()"), std::string("Cargar_ENTORNO:PBL_MOVE_ID(7)"),
        "Cargar_ENTORNO:PBL_PATH_SCAN2PDF(" + (root / "wq/") + ")",
        "Cargar_ENTORNO:PBL_PATH_SCAN2BD(" + root.path() + ")"})
    EXPECT_EQ(CountOf(text, line + "\r\n"), 1) << line << "\n" << text;

  const std::string marker = root / "ocr/ocr.ctl";
  ASSERT_TRUE(WaitUntil([&] { return Locked(marker); }, "el bloqueo de ocr.ctl"));
  EXPECT_EQ(ReadFile(marker).rfind("INI(", 0), 0u) << ReadFile(marker);
  EXPECT_EQ(ReadFile(marker).substr(ReadFile(marker).size() - 3), ")\r\n");

  // A second start of the same program ends at once and leaves the first alone.
  Server second;
  Start(second, exe, "", temp);
  ASSERT_TRUE(second.Wait(kGenerousWait));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_FALSE(first.Wait(0));
  EXPECT_TRUE(Locked(marker));

  kill(first.pid, SIGTERM);
  ASSERT_TRUE(first.Wait(kGenerousWait));
  EXPECT_EQ(first.ExitCode(), 0);
  EXPECT_FALSE(Locked(marker));  // released with the process
  EXPECT_EQ(ReadFile(log).find("Error_"), std::string::npos) << ReadFile(log);
  // The second start said why it ended, once.
  EXPECT_EQ(CountOf(ReadFile(log), "|Main:Otra instancia de "), 1) << ReadFile(log);
}

// A second server (another installation) on an OCR work folder that is in
// use takes the failure path and says why in the trace log.
TEST_F(ServerTest, SecondServerOnALockedOcrFolderFails) {
  Server first, other;
  Start(first, Install(root / "app1/", entorno), "", temp);
  ASSERT_TRUE(WaitUntil([&] { return Locked(root / "ocr/ocr.ctl"); }, "el bloqueo de ocr.ctl"));
  Start(other, Install(root / "app2/", entorno), "", temp);
  ASSERT_TRUE(other.Wait(kGenerousWait));
  EXPECT_EQ(other.ExitCode(), 1);
  std::string log = ReadFile(temp + "qorscan.log");
  EXPECT_EQ(CountOf(log, "Error_Main:"), 1) << log;
  EXPECT_NE(log.find("ocr.ctl"), std::string::npos) << log;
  EXPECT_FALSE(first.Wait(0));  // the first one goes on
  kill(first.pid, SIGTERM);
  EXPECT_TRUE(first.Wait(kGenerousWait));
}

// A missing OCR work folder: the marker cannot be written, failure path.
TEST_F(ServerTest, MissingOcrFolderTakesTheFailurePath) {
  Server s;
  Start(s, Install(root / "app/", Entry("GS_OCRDIR", root / "no/existe")), "", temp);
  ASSERT_TRUE(s.Wait(kGenerousWait));
  EXPECT_EQ(s.ExitCode(), 1);
  EXPECT_EQ(CountOf(ReadFile(temp + "qorscan.log"), "Error_Main:"), 1);
  EXPECT_FALSE(fs::exists(root / "no"));  // no work folder is ever created
}

// Without an OCR work folder setting the marker is made in the working folder.
TEST_F(ServerTest, EmptyOcrFolderSettingUsesTheWorkingFolder) {
  fs::create_directories(root / "trabajo");
  Server s;
  Start(s, Install(root / "app/", Entry("DSCAN2PDF", root / "wq")), "", temp, "", "",
        root / "trabajo");
  ASSERT_TRUE(
      WaitUntil([&] { return Locked(root / "trabajo/ocr.ctl"); }, "el bloqueo de trabajo/ocr.ctl"));
  kill(s.pid, SIGTERM);
  ASSERT_TRUE(s.Wait(kGenerousWait));
  EXPECT_EQ(s.ExitCode(), 0);
}

// Without a display the window modes run headless and the stop signals do
// what the stop button does, the engine that the server started included.
TEST_F(ServerTest, HeadlessWindowModeStopsItsEngineOnSignal) {
  const std::string pid_file = root / "motor.pid";
  fs::create_directories(temp + "FineReader10");
  WriteFile(temp + "FineReader10/viejo.tmp", "x");
  const std::string exe =
      Install(root / "app/",
              entorno + Entry("GS_OCRF", "sh -c 'echo $$ > " + pid_file + "; exec sleep 300'"));
  Server s;
  Start(s, exe, "ocrx", temp);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(pid_file).find('\n') != std::string::npos; },
                        "el número de proceso del motor"));
  pid_t engine = static_cast<pid_t>(std::stol(ReadFile(pid_file)));
  EXPECT_FALSE(
      fs::exists(temp + "FineReader10/viejo.tmp"));  // the engine's temporary folder emptied
  EXPECT_TRUE(fs::exists(temp + "FineReader10"));
  kill(s.pid, SIGTERM);
  ASSERT_TRUE(s.Wait(kGenerousWait));
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return !platform::RealProcessRunner().IsRunning(engine); },
                        "el fin del motor"));
}

// Our own engine (named qorscan-ocr in GS_OCRF) begins with the stop
// signals blocked, until its handler is set: a stand-in under that name
// records its mask. Any other engine command starts with none blocked.
TEST_F(ServerTest, OurEngineStartsWithTheStopSignalsHeld) {
  for (const bool ours : {true, false}) {
    SCOPED_TRACE(ours ? "qorscan-ocr" : "otra orden");
    const std::string mask = root / (ours ? "mascara-propia" : "mascara-otra");
    const std::string program = root / (ours ? "motor/qorscan-ocr" : "motor/otro-motor");
    fs::create_directories(root / "motor");
    WriteFile(program, "#!/bin/sh\nexec grep SigBlk /proc/self/status > " +
                           platform::ShellQuote(mask) + "\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::string exe =
        Install(root / "app/", entorno + Entry("GS_OCRF", platform::ShellQuote(program)));
    Server s;
    Start(s, exe, "ocr", temp);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(mask).find('\n') != std::string::npos; },
                          "la máscara de señales del motor"));
    kill(s.pid, SIGTERM);
    ASSERT_TRUE(s.Wait(kGenerousWait));
    const std::string text = ReadFile(mask);
    EXPECT_EQ(text.find(ours ? "0000000000004003" : "0000000000000000"), text.find_first_of('0'))
        << text;
  }
}

// The run mode from the command line, seen through the step messages (on
// standard error without a display), and what each mode starts.
TEST_F(ServerTest, RunModesAndStepMessages) {
  const std::string pid_file = root / "motor.pid";
  struct Case {
    const char* arg;
    const char* ocrmodo;
    const char* mode_msg;  // "Main. 30. ..." line
    bool engine;           // the engine command was started
  } cases[] = {
      {"", "0", "Main. 30. W_Comand()", false},
      {"ocr", "0", "Main. 30. W_Comand(OCR)", true},
      {"test", "0", "Main. 30. W_Comand(TEST)", false},
      {"OCRX", "1", "Main. 30. W_Comand(OCRX)", false},  // engine started only on demand
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    fs::remove(pid_file);
    const std::string exe = Install(
        root / "app/", entorno + Entry("OCRMODO", c.ocrmodo) +
                           Entry("GS_OCRF", "sh -c 'echo $$ > " + pid_file + "; exec sleep 300'"));
    const std::string err = root / "stderr.txt";
    Server s;
    Start(s, exe, c.arg, temp, "1", err);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(err).find("Main. 60.") != std::string::npos; },
                          "el paso Main. 60."))
        << ReadFile(err);
    if (c.engine) {
      EXPECT_TRUE(WaitUntil([&] { return fs::exists(pid_file); }, "el arranque del motor"));
    }
    kill(s.pid, SIGTERM);
    ASSERT_TRUE(s.Wait(kGenerousWait));
    std::string text = ReadFile(err);
    size_t p = 0;
    for (std::string step :
         {std::string("QORPLENK: Main. 10. Inicio"), std::string("Main. 20\n"),
          std::string(c.mode_msg), "Main. 40. PBL_DIR_OCR(" + (root / "ocr/") + ")",
          std::string("Main. 50."), std::string("Main. 920.")}) {
      size_t q = text.find(step, p);
      EXPECT_NE(q, std::string::npos) << step << " in\n" << text;
      if (q != std::string::npos) p = q;
    }
    EXPECT_EQ(fs::exists(pid_file), c.engine);
    EXPECT_EQ(text.find("Main. 910."), std::string::npos) << text;
  }
}

}  // namespace

namespace {

// A document that a client drops while the server idles is started: its
// page text, already there, becomes the document text and the document
// goes on to ".YA1".
TEST_F(ServerTest, ADocumentDroppedWhileTheServerIdlesIsStarted) {
  const std::string exe = Install(root / "app/", entorno);
  Server server;
  Start(server, exe, "", temp);
  ASSERT_TRUE(WaitUntil([&] { return Locked(root / "ocr/ocr.ctl"); }, "el bloqueo de ocr.ctl"));
  WriteFile(root / "wq/doc_1.jpg", "imagen");
  WriteFile(root / "wq/doc.idx", ">doc_1.jpg\r\n");
  WriteFile(root / "ocr/doc_OCR.jpg", "imagen");
  WriteFile(root / "ocr/doc_OCR.txt", "texto\r\n");
  WriteFile(root / "wq/doc.YAp", "");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(root / "wq/doc.YA1"); }, "doc.YA1"))
      << ReadFile(temp + "qorscan.log");
  EXPECT_EQ(ReadFile(root / "wq/doc.TXT").rfind("texto\r\n", 0), 0u);
  kill(server.pid, SIGTERM);
  ASSERT_TRUE(server.Wait(kGenerousWait));
}

}  // namespace
