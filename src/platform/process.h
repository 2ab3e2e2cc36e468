// Child processes. A command line is started the way Linux starts command
// lines: by /bin/sh -c, with standard input from /dev/null. A task id is the
// process id. The runner is an interface so that tests can record the exact
// command lines (ImageMagick, the page-joining batch) or fail them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts `command_line` through /bin/sh -c in a process group of its own
  // (so that it can be ended with all its descendants). Returns the process
  // id, 0 when it could not be started (also for a line holding a NUL byte,
  // which would cut it short). Does not wait.
  virtual int64_t Start(const std::string& command_line) = 0;
  // As Start, but the program begins with SIGINT, SIGTERM and SIGHUP
  // blocked: for a program that unblocks them itself once its handler is set
  // (the OCR engine), so that a stop signal in its first milliseconds waits
  // for the handler instead of ending it before it could clean up. The line
  // must be one simple command: the shell runs it by "exec", since the shell
  // clears the mask of the children it forks.
  virtual int64_t StartWithStopSignalsHeld(const std::string& command_line) {
    return Start(command_line);
  }
  // True while the process runs. Children of this process that have ended
  // are reaped here (no zombies); other processes are asked through /proc.
  virtual bool IsRunning(int64_t pid) = 0;
  // Ends the process and every descendant at once (SIGKILL); the tree is
  // stopped first so that no member
  // forks while it is listed, and a child of the server is reaped. False
  // when the process does not exist, or names the server itself or its own
  // process group (never -1 or 0, which would reach every process).
  virtual bool KillTree(int64_t pid) = 0;

  enum class WaitEnd { kEnded, kTimedOut, kWoken };
  // Waits up to `timeout_ms` for the process to end (a child of the server
  // is reaped), without polling: it wakes when the process ends (on a pidfd)
  // or when `wake_fd` (-1: none) becomes readable, whichever comes first.
  // Where no pidfd can be had (not a child, an old kernel) it asks IsRunning
  // every 20 ms.
  virtual WaitEnd Wait(int64_t pid, int timeout_ms, int wake_fd);
};

// The real runner.
ProcessRunner& RealProcessRunner();

// Single-quotes `s` for /bin/sh so that the shell takes it literally,
// whatever it holds (quotes, blanks, "$", "%", backquotes, newlines, a
// leading "-"): 'it'\''s'. Every path or outside value in a command line
// goes through it.
std::string ShellQuote(std::string_view s);

// Runs this program afresh in this process (its own executable, with the
// arguments `argv`), so that an environment set since is seen from the start,
// where libraries read it as they are loaded. The process id, the signal mask
// and any signal held back carry over. Returns only when it could not, with
// the errno value.
int RestartSelf(char** argv);

// The processors this process may run on (its affinity: two under
// "taskset -c 0,1"), at least 1.
int UsableCpus();

}  // namespace platform
