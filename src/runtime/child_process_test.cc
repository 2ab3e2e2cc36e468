#include "runtime/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/desktop_fake.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/recording_runner.h"
#include "platform/signals.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "runtime/ui.h"
#include "testing/process_state.h"
#include "testing/shell_test_util.h"
#include "testing/test_util.h"
#include "testing/wait.h"

namespace {

using platform::kPointerDefault;
using platform::kPointerHourglass;
using testing_util::ReadFile;
using testing_util::TempDir;

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    server_state.temp_folder = tmp.path();
    platform::Plat().desktop = &desktop;
  }
  void TearDown() override { ResetProcessState(); }
  // Pid written by a command into `file`, waited for.
  pid_t PidFrom(const std::string& file) {
    std::string t;
    auto written = [&] {
      t = ReadFile(file);
      return !t.empty() && t.back() == '\n';
    };
    if (testing_util::WaitUntil(written, "el número de proceso en " + file))
      return static_cast<pid_t>(std::stol(t));
    ADD_FAILURE() << "no pid in " << file;
    return -1;
  }
  ::testing::AssertionResult Gone(pid_t pid) {
    return testing_util::WaitUntil([&] { return !platform::RealProcessRunner().IsRunning(pid); },
                                   "el fin del proceso " + std::to_string(pid));
  }
  platform::ScopedPlatform scoped;
  platform::FakeDesktop desktop;
  TempDir tmp;
};

TEST_F(ChildProcessTest, RunWaitWaitsPumpsAndRestoresThePointer) {
  desktop.pointer = 7;
  int16_t style = 0;
  const std::string out = tmp / "out.txt";
  double pid = RunAndWait("printf hecho > " + platform::ShellQuote(out), style);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(ReadFile(out), "hecho");  // ended before RunAndWait returned
  EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);  // reaped
  EXPECT_GE(desktop.pumps, 1);
  EXPECT_EQ(desktop.pointer_history, (std::vector<int>{kPointerHourglass, 7}));
}

// The periodic duty (the claims' renewal) runs while a headless server waits
// for a child, as often as it asks, and never inside itself.
TEST_F(ChildProcessTest, RunWaitRunsThePeriodicDutyWhileTheChildRuns) {
  static int runs = 0, depth = 0, deepest = 0;
  runs = depth = deepest = 0;
  SetPeriodicDuty(
      [] {
        ++runs;
        deepest = std::max(deepest, ++depth);
        PumpMessages();  // which runs the duty too
        --depth;
      },
      20);
  int16_t style = 0;
  RunAndWait("sleep 0.5", style);
  SetPeriodicDuty(nullptr, 0);
  EXPECT_GE(runs, 5);  // half a second in slices of 20 ms
  EXPECT_EQ(deepest, 1);
}

TEST_F(ChildProcessTest, RunWaitOfACommandThatCannotStart) {
  platform::RecordingRunner runner;
  runner.fail_starts = true;
  platform::Plat().runner = &runner;
  int16_t style = 0;
  EXPECT_EQ(RunAndWait("convert 'a.jpg' 'b.jpg'", style), 0);
  EXPECT_EQ(runner.commands, (std::vector<std::string>{"convert 'a.jpg' 'b.jpg'"}));
  EXPECT_EQ(desktop.pointer, kPointerDefault);
}

// A hung tool is given up after the bound, ended with its descendants and
// reported; the server goes on.
TEST_F(ChildProcessTest, RunWaitGivesUpAHungChild) {
  settings.child_wait_seconds = 1;
  const std::string pid_file = tmp / "nieto";
  int16_t style = 0;
  auto t0 = std::chrono::steady_clock::now();
  double pid =
      RunAndWait("sleep 300 & echo $! > " + platform::ShellQuote(pid_file) + "; wait", style);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_FALSE(platform::RealProcessRunner().IsRunning(static_cast<int64_t>(pid)));
  EXPECT_TRUE(Gone(PidFrom(pid_file)));
  std::string log = ReadFile(tmp / "qorscan.log");
  EXPECT_NE(log.find("Error_RUN_WAIT"), std::string::npos) << log;
}

// SIGTERM while a child hangs (a join script blocked, a tool stuck): the wait
// wakes at once, the child's whole group is ended, and nothing more starts.
TEST_F(ChildProcessTest, StopSignalEndsTheWaitAndTheChildsGroup) {
  platform::InstallStopSignals(&server_state.stop_requested);
  settings.child_wait_seconds = 600;
  const std::string pid_file = tmp / "nieto";
  std::thread stopper([&] {
    PidFrom(pid_file);
    kill(getpid(), SIGTERM);
  });
  int16_t style = 0;
  auto t0 = std::chrono::steady_clock::now();
  double pid =
      RunAndWait("sleep 300 & echo $! > " + platform::ShellQuote(pid_file) + "; wait", style);
  auto took = std::chrono::steady_clock::now() - t0;
  stopper.join();
  EXPECT_EQ(server_state.stop_requested, 1);
  EXPECT_LT(took, std::chrono::seconds(60));  // not the 600 s bound
  EXPECT_FALSE(platform::RealProcessRunner().IsRunning(static_cast<int64_t>(pid)));
  EXPECT_TRUE(Gone(PidFrom(pid_file)));
  platform::RecordingRunner runner;
  platform::Plat().runner = &runner;
  EXPECT_EQ(RunAndWait("convert a b", style), 0);
  EXPECT_TRUE(runner.commands.empty());
  server_state.stop_requested = 0;
  platform::DrainStopSignalFd();
}

// The wait itself: it ends with the child, or when its wake descriptor
// becomes readable, or at its bound, and reaps the child.
TEST_F(ChildProcessTest, WaitEndsWithTheChildItsWakeOrItsBound) {
  platform::ProcessRunner& r = platform::RealProcessRunner();
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  int64_t quick = r.Start("exit 0");
  EXPECT_EQ(r.Wait(quick, 60000, wake[0]), platform::ProcessRunner::WaitEnd::kEnded);
  EXPECT_EQ(waitpid(static_cast<pid_t>(quick), nullptr, WNOHANG), -1);  // reaped
  int64_t slow = r.Start("exec sleep 300");
  EXPECT_EQ(r.Wait(slow, 50, wake[0]), platform::ProcessRunner::WaitEnd::kTimedOut);
  ASSERT_EQ(write(wake[1], "x", 1), 1);
  EXPECT_EQ(r.Wait(slow, 60000, wake[0]), platform::ProcessRunner::WaitEnd::kWoken);
  EXPECT_TRUE(r.KillTree(slow));
  close(wake[0]);
  close(wake[1]);
}

TEST_F(ChildProcessTest, RunPidOfNoProcessOrAGoneOne) {
  double none = -1;
  EXPECT_FALSE(CheckEngineProcess(none));
  EXPECT_EQ(none, -1);
  EXPECT_EQ(desktop.pointer_history, (std::vector<int>{kPointerHourglass, kPointerDefault}));

  double gone = StartProcess("exit 0");
  ASSERT_GT(gone, 0);
  ASSERT_TRUE(testing_util::WaitUntil(
      [&] { return !platform::RealProcessRunner().IsRunning(static_cast<int64_t>(gone)); },
      "el fin del proceso"));
  server_state.engine_seen_since = "31/01/2011 9:05:07";
  EXPECT_FALSE(CheckEngineProcess(gone));
  EXPECT_EQ(gone, -1);
  // The gone engine's stamp is dropped: the next engine's age starts afresh.
  EXPECT_EQ(server_state.engine_seen_since, "");
}

// The engine age limit, on a fake clock: the stamp is set when the engine is
// first seen running, and the first check at least FINE_END seconds later
// ends it.
TEST_F(ChildProcessTest, RunPidEndsAnEngineThatLivedTooLong) {
  shell_testing::FakeClock clock;
  platform::Plat().clock = &clock;
  struct Case {
    const char* fine_end;
    int first_stop;  // seconds after the stamp at which the check ends the engine
  } cases[] = {{"600", 600}, {"0", 0}, {"", 0}, {"30 s", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fine_end);
    settings.engine_max_age = c.fine_end;
    server_state.engine_seen_since.clear();
    clock.sleeps.clear();
    server_state.engine_task = StartProcess("exec sleep 300");
    const pid_t engine = static_cast<pid_t>(server_state.engine_task);
    ASSERT_GT(engine, 0);
    EXPECT_TRUE(CheckEngineProcess(server_state.engine_task));
    EXPECT_EQ(server_state.engine_seen_since, platform::DateTimeText(clock.now));
    if (c.first_stop > 0) {
      clock.Advance(c.first_stop - 1);
      EXPECT_TRUE(CheckEngineProcess(server_state.engine_task));
      clock.Advance(1);
    }
    EXPECT_FALSE(CheckEngineProcess(server_state.engine_task));
    EXPECT_EQ(server_state.engine_task, -1);
    EXPECT_EQ(server_state.engine_seen_since, "");
    EXPECT_TRUE(Gone(engine));
    EXPECT_EQ(clock.sleeps, (std::vector<int>{5000}));  // the kill's pause
  }
}

TEST_F(ChildProcessTest, KillPidEndsTheProcessTreeThenPauses) {
  shell_testing::FakeClock clock;
  platform::Plat().clock = &clock;
  const std::string pid_file = tmp / "hijo";
  double pid = StartProcess("sleep 300 & echo $! > " + platform::ShellQuote(pid_file) + "; wait");
  pid_t child = PidFrom(pid_file);
  EXPECT_TRUE(KillProcessTree(pid));
  EXPECT_TRUE(Gone(static_cast<pid_t>(pid)));
  EXPECT_TRUE(Gone(child));
  EXPECT_EQ(clock.sleeps, (std::vector<int>{5000}));

  // No process: nothing is signalled (never -1, every process), the pause stays.
  platform::RecordingRunner runner;
  platform::Plat().runner = &runner;
  for (double bad : {-1.0, 0.0, 1e12}) {
    EXPECT_TRUE(KillProcessTree(bad));
  }
  EXPECT_TRUE(runner.killed.empty());
  EXPECT_EQ(clock.sleeps.size(), 4u);
}

}  // namespace
