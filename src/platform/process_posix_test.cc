#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/recording_runner.h"
#include "platform/signals.h"
#include "testing/shell_test_util.h"
#include "testing/test_util.h"
#include "testing/wait.h"

namespace platform {
namespace {

TEST(ShellQuoteTest, KnownForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "''"}, {"abc", "'abc'"}, {"it's", "'it'\\''s'"}, {"'", "''\\'''"}, {"-rf /", "'-rf /'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellQuote(c.in), c.out) << c.in;
}

// For many random byte strings s, the shell prints exactly s back.
TEST(ShellQuoteTest, ShellTakesAnyTextLiterally) {
  std::mt19937 rng(12345);
  std::string specials = "'\"$`\\%!*?[]{}()<>|&;~#= \t\n\r-";
  for (int round = 0; round < 400; ++round) {
    std::string s;
    int len = static_cast<int>(rng() % 16);
    for (int i = 0; i < len; ++i)
      s.push_back(rng() % 2 ? specials[rng() % specials.size()]
                            : static_cast<char>(1 + rng() % 255));
    ASSERT_EQ(shell_testing::CommandOutput("printf %s " + ShellQuote(s)), s)
        << "quoted: " << ShellQuote(s);
  }
}

TEST(RealRunnerTest, StartsThroughTheShellWithStdinFromDevNull) {
  testing_util::TempDir dir;
  ProcessRunner& r = RealProcessRunner();
  std::string out = dir / "out";
  // Reading stdin must end at once (no terminal, no pipe left open), and the
  // child runs in a process group of its own.
  int64_t pid = r.Start("cat > " + ShellQuote(out) + "; ps -o pgid= -p $$ >> " + ShellQuote(out));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(testing_util::WaitUntil([&] { return !r.IsRunning(pid); }, "el fin del proceso"));
  std::string text = testing_util::ReadFile(out);
  EXPECT_EQ(std::stol(text), pid) << text;
  // Reaped: no zombie is left behind.
  EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
}

// A child started with the stop signals held has exactly SIGHUP, SIGINT and
// SIGTERM blocked (bits 1, 2 and 15 of its mask); every other child none,
// whatever the server holds itself.
TEST(RealRunnerTest, OnlyTheEngineStartsWithTheStopSignalsHeld) {
  testing_util::TempDir dir;
  ProcessRunner& r = RealProcessRunner();
  for (const bool held : {false, true}) {
    const std::string out = dir / (held ? "held" : "plain");
    const std::string line = "grep SigBlk /proc/self/status > " + ShellQuote(out);
    const int64_t pid = held ? r.StartWithStopSignalsHeld(line) : r.Start(line);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(testing_util::WaitUntil([&] { return !r.IsRunning(pid); }, "el fin del proceso"));
    const std::string text = testing_util::ReadFile(out);
    const size_t tab = text.find_first_of("0123456789abcdef");
    ASSERT_NE(tab, std::string::npos) << text;
    EXPECT_EQ(std::stoull(text.substr(tab), nullptr, 16), held ? 0x4003u : 0u) << text;
  }
}

TEST(RealRunnerTest, StillRunningTestForOtherProcesses) {
  ProcessRunner& r = RealProcessRunner();
  EXPECT_TRUE(r.IsRunning(getpid()));  // not a child of ours: asked through /proc
  EXPECT_TRUE(r.IsRunning(1));
  for (int64_t bad : {int64_t{-1}, int64_t{0}, int64_t{1} << 40}) EXPECT_FALSE(r.IsRunning(bad));
  // A process that is gone.
  int64_t pid = r.Start("exit 3");
  ASSERT_TRUE(testing_util::WaitUntil([&] { return !r.IsRunning(pid); }, "el fin del proceso"));
  EXPECT_FALSE(r.KillTree(pid));
}

TEST(RealRunnerTest, KillTreeEndsTheProcessAndItsDescendants) {
  testing_util::TempDir dir;
  ProcessRunner& r = RealProcessRunner();
  std::string pids = dir / "pids";
  // A child that starts a grandchild in a session of its own (out of the
  // process group), which itself starts another sleeper.
  int64_t pid =
      r.Start("sleep 300 & echo $! > " + ShellQuote(pids) +
              "; setsid sh -c 'sleep 300 & echo $! >> " + std::string(pids) + "; wait' & wait");
  ASSERT_GT(pid, 0);
  std::string text;
  ASSERT_TRUE(testing_util::WaitUntil(
      [&] {
        text = testing_util::ReadFile(pids);
        return std::count(text.begin(), text.end(), '\n') == 2;
      },
      "los números de los dos procesos dormidos"))
      << text;
  EXPECT_TRUE(r.KillTree(pid));
  EXPECT_FALSE(r.IsRunning(pid));
  size_t nl = text.find('\n');
  for (std::string p : {text.substr(0, nl), text.substr(nl + 1)}) {
    pid_t d = static_cast<pid_t>(std::stol(p));
    EXPECT_TRUE(
        testing_util::WaitUntil([&] { return !r.IsRunning(d); }, "el fin del descendiente " + p));
  }
  EXPECT_FALSE(r.KillTree(-1));  // never a signal to every process
  EXPECT_FALSE(r.KillTree(0));
  EXPECT_FALSE(r.KillTree(getpid()));                  // nor to the server itself
  EXPECT_EQ(r.Start(std::string("echo a\0b", 8)), 0);  // a NUL would cut the line
}

// The program runs afresh in the same process, and a stop signal held back
// before stays held: this test program, restarted to run none of its tests,
// ends normally although a SIGTERM waits for it.
TEST(RestartSelfTest, RunsTheProgramAgainWithTheSignalsStillHeld) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HoldStopSignals();
    raise(SIGTERM);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    char name[] = "platform_test", none[] = "--gtest_filter=-*";
    char* argv[] = {name, none, nullptr};
    RestartSelf(argv);
    _exit(3);  // not restarted
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RecordingRunnerTest, RecordsAndPretends) {
  RecordingRunner pretend;
  pretend.pretend_running = true;
  int64_t a = pretend.Start("convert 'a.jpg' 'b.jpg'");
  EXPECT_TRUE(pretend.IsRunning(a));
  EXPECT_TRUE(pretend.KillTree(a));
  EXPECT_FALSE(pretend.IsRunning(a));
  pretend.fail_starts = true;
  EXPECT_EQ(pretend.Start("x"), 0);
  EXPECT_EQ(pretend.commands, (std::vector<std::string>{"convert 'a.jpg' 'b.jpg'", "x"}));
  EXPECT_EQ(pretend.killed, (std::vector<int64_t>{a}));

  testing_util::TempDir dir;
  RecordingRunner real(RecordingRunner::Mode::kRun);
  int64_t pid = real.Start("echo hola > " + ShellQuote(dir / "f"));
  ASSERT_TRUE(testing_util::WaitUntil([&] { return !real.IsRunning(pid); }, "el fin del proceso"));
  EXPECT_EQ(testing_util::ReadFile(dir / "f"), "hola\n");
  EXPECT_EQ(real.commands.size(), 1u);
}

}  // namespace
}  // namespace platform
