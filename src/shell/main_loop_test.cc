#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop_fake.h"
#include "platform/error.h"
#include "platform/platform.h"
#include "platform/recording_runner.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "shell/main.h"
#include "testing/process_state.h"
#include "testing/shell_test_util.h"
#include "testing/test_util.h"

namespace {

// What a pass did, in order: the calls by name and the pauses by length.
std::vector<std::string>* trace_log = nullptr;
bool (*on_call)(const std::string&) = nullptr;

bool Record(const std::string& name) {
  trace_log->push_back(name);
  if (on_call) return on_call(name);
  return true;
}
bool Yao() { return Record("YAo"); }
bool Yau() { return Record("YAu"); }
bool Ocr() { return Record("OCR"); }
bool Yap() { return Record("YAp"); }
bool Yav() { return Record("YAv"); }

class RecordingClock : public shell_testing::FakeClock {
 public:
  void SleepMs(int ms) override {
    trace_log->push_back(std::to_string(ms));
    FakeClock::SleepMs(ms);
  }
};

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    server_state.temp_folder = tmp.path();
    trace_log = &calls;
    on_call = nullptr;
    saved_calls = LoopCalls();
    LoopCalls() = MainLoopCalls{Yao, Yau, Ocr, Yap, Yav};
    platform::Plat().desktop = &desktop;
    platform::Plat().clock = &clock;
    unsetenv("XTEST");
  }
  void TearDown() override {
    LoopCalls() = saved_calls;
    on_call = nullptr;
    unsetenv("XTEST");
    ResetProcessState();
  }
  platform::ScopedPlatform scoped;
  platform::FakeDesktop desktop;
  RecordingClock clock;
  testing_util::TempDir tmp;
  std::vector<std::string> calls;
  MainLoopCalls saved_calls{};
};

using V = std::vector<std::string>;

TEST_F(MainLoopTest, CallsOfOnePassByModeAndQorp) {
  struct Case {
    const char* mode;
    int qorp;
    V expected;
  } cases[] = {
      {"OCRX", 0, {"OCR", "100", "100"}},
      {"OCR", 0, {"YAo", "100", "YAu", "100", "OCR", "100", "100"}},
      {"ALL", 0, {"YAo", "100", "YAu", "100", "OCR", "100", "YAp", "100", "YAv", "100", "100"}},
      {"ALL", 1, {"YAu", "100", "OCR", "100", "YAv", "100", "100"}},
      {"OCR", 1, {"YAu", "100", "OCR", "100", "100"}},
      {"", 0, {"YAp", "100", "YAv", "100", "1000"}},
      {"", 1, {"YAv", "100", "1000"}},
      {"TEST", 0, {"1000"}},  // a mode that runs no stage
      {"OCR ", 0, {"1000"}},  // trailing blank: no mode at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mode '") + c.mode + "' QORP " + std::to_string(c.qorp));
    calls.clear();
    settings.skip_page_ocr = static_cast<uint8_t>(c.qorp);
    EXPECT_TRUE(MainLoopPass(c.mode));
    EXPECT_EQ(calls, c.expected);
  }
}

// A call that hands files on is not followed by its pause, and a pass that
// did any work skips the pause at its end: documents never wait for them.
TEST_F(MainLoopTest, PausesOnlyAfterCallsThatFoundNoWork) {
  on_call = [](const std::string& name) {
    if (name == "YAu" || name == "YAv") ++server_state.files_handed_on;
    return true;
  };
  EXPECT_TRUE(MainLoopPass("ALL"));
  EXPECT_EQ(calls, (V{"YAo", "100", "YAu", "OCR", "100", "YAp", "100", "YAv"}));
  calls.clear();
  on_call = nullptr;
  EXPECT_TRUE(MainLoopPass(""));
  EXPECT_EQ(calls, (V{"YAp", "100", "YAv", "100", "1000"}));
}

TEST_F(MainLoopTest, RunModeOfTheCommandLine) {
  struct Case {
    const char* line;
    const char* mode;
    bool test_start;
  } cases[] = {{"ocr", "OCR", false}, {"Ocrx", "OCRX", false}, {"", "", false},
               {"TEST", "", true},    {"test", "TEST", false}, {"TEST ", "TEST ", false},
               {"all", "ALL", false}};
  for (const Case& c : cases) {
    bool test_start = !c.test_start;
    EXPECT_EQ(RunModeOf(c.line, &test_start), c.mode) << c.line;
    EXPECT_EQ(test_start, c.test_start) << c.line;
  }
}

// The stop flag is tested after every call: a stop during a stage (the stop
// button pumped in its wait step) ends the pass right after that wait.
TEST_F(MainLoopTest, StopFlagEndsThePassAfterTheCurrentCall) {
  struct Case {
    const char* stop_in;
    V expected;
  } cases[] = {
      {"YAo", {"YAo", "100"}},
      {"YAu", {"YAo", "100", "YAu", "100"}},
      {"OCR", {"YAo", "100", "YAu", "100", "OCR", "100"}},
      {"YAp", {"YAo", "100", "YAu", "100", "OCR", "100", "YAp", "100"}},
      {"YAv", {"YAo", "100", "YAu", "100", "OCR", "100", "YAp", "100", "YAv", "100"}},
  };
  static std::string stop_in;
  on_call = [](const std::string& name) {
    if (name == stop_in) server_state.stop_requested = 1;
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop_in);
    calls.clear();
    server_state.stop_requested = 0;
    stop_in = c.stop_in;
    EXPECT_FALSE(MainLoopPass("ALL"));
    EXPECT_EQ(calls, c.expected);
    calls.clear();
    EXPECT_FALSE(MainLoopPass("ALL"));  // the next pass stops at once
    EXPECT_TRUE(calls.empty());
  }
}

// A stage whose failure escapes it is reported and the loop goes on.
TEST_F(MainLoopTest, FailingStageIsReportedAndThePassGoesOn) {
  on_call = [](const std::string& name) -> bool {
    if (name == "YAp") throw platform::RuntimeError("Permiso denegado");
    return true;
  };
  EXPECT_TRUE(MainLoopPass(""));
  EXPECT_EQ(calls, (V{"YAp", "100", "YAv", "100", "1000"}));
  std::string log = testing_util::ReadFile(tmp / "qorscan.log");
  EXPECT_NE(log.find("Error_FPBL_0100_REVISA_YAp"), std::string::npos) << log;
}

TEST_F(MainLoopTest, StepMessagesOfAPassWhenXtestIsOne) {
  setenv("XTEST", "1", 1);
  MainLoopPass("OCRX");
  EXPECT_EQ(desktop.messages,
            (V{"QORPLENK|Main. 60. W_Comand(OCRX)", "QORPLENK|Main. 70. W_Comand(OCRX)",
               "QORPLENK|Main. 80. W_Comand(OCRX), PBL_END(0)"}));
  desktop.messages.clear();
  setenv("XTEST", "0", 1);
  MainLoopPass("OCRX");
  EXPECT_TRUE(desktop.messages.empty());
}

// The stop path ends the engine that the server started, and pauses after it.
TEST_F(MainLoopTest, StopPathEndsOnlyTheServersOwnEngine) {
  platform::RecordingRunner runner;
  runner.pretend_running = true;
  platform::Plat().runner = &runner;
  settings.engine_max_age = "600";
  const int64_t engine = runner.Start("motor");
  server_state.engine_task = static_cast<double>(engine);
  int64_t other = runner.Start("otro motor");  // started by someone else
  StopPath("OCRX");
  EXPECT_EQ(runner.killed, (std::vector<int64_t>{engine}));
  EXPECT_TRUE(runner.IsRunning(other));
  server_state.engine_task = -1;
  runner.killed.clear();
  StopPath("");  // no engine of ours: nothing is ended
  EXPECT_TRUE(runner.killed.empty());
}

}  // namespace
