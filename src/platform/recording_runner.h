// A process runner for tests that records every command line it is given,
// in order, and either runs it for real or only pretends to (the pretended
// process has ended at once, or runs until it is killed when asked to).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

class RecordingRunner : public ProcessRunner {
 public:
  enum class Mode { kRun, kPretend };
  explicit RecordingRunner(Mode mode = Mode::kPretend) : mode_(mode) {}

  int64_t Start(const std::string& command_line) override {
    commands.push_back(command_line);
    if (mode_ == Mode::kRun) return RealProcessRunner().Start(command_line);
    if (fail_starts) return 0;
    int64_t pid = next_pid_++;
    if (pretend_running) running_.insert(pid);
    return pid;
  }
  bool IsRunning(int64_t pid) override {
    if (mode_ == Mode::kRun) return RealProcessRunner().IsRunning(pid);
    return running_.count(pid) > 0;
  }
  WaitEnd Wait(int64_t pid, int timeout_ms, int wake_fd) override {
    if (mode_ == Mode::kRun) return RealProcessRunner().Wait(pid, timeout_ms, wake_fd);
    return ProcessRunner::Wait(pid, timeout_ms, wake_fd);
  }
  bool KillTree(int64_t pid) override {
    killed.push_back(pid);
    if (mode_ == Mode::kRun) return RealProcessRunner().KillTree(pid);
    return running_.erase(pid) > 0;
  }

  std::vector<std::string> commands;  // every started command line, in order
  std::vector<int64_t> killed;        // every KillTree argument, in order
  bool fail_starts = false;           // pretend: Start returns 0
  bool pretend_running = false;       // pretend: started processes run until killed

 private:
  Mode mode_;
  int64_t next_pid_ = 4000000;
  std::set<int64_t> running_;
};

}  // namespace platform
