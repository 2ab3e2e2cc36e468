// The POSIX process runner: /bin/sh -c command lines started with
// posix_spawn in a process group of their own, standard input from
// /dev/null, children reaped by the still-running test, and whole process
// trees ended with SIGKILL.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"

namespace platform {

namespace {

// Parent pid and state letter of a process from /proc/<pid>/stat; false when
// the process does not exist.
bool ReadStat(pid_t pid, pid_t* ppid, char* state) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  // The command name (field 2) is in parentheses and may hold blanks or ")".
  size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  char st = 0;
  long pp = 0;
  if (!(rest >> st >> pp)) return false;
  if (ppid) *ppid = static_cast<pid_t>(pp);
  if (state) *state = st;
  return true;
}

// Every live process as pid -> parent pid.
std::map<pid_t, pid_t> ProcessTable() {
  std::map<pid_t, pid_t> table;
  DIR* d = opendir("/proc");
  if (!d) return table;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    pid_t ppid = 0;
    if (ReadStat(static_cast<pid_t>(pid), &ppid, nullptr)) table[static_cast<pid_t>(pid)] = ppid;
  }
  closedir(d);
  return table;
}

// The process and all its descendants, the root first.
std::vector<pid_t> ProcessTree(pid_t root) {
  std::map<pid_t, pid_t> table = ProcessTable();
  std::vector<pid_t> tree{root};
  std::set<pid_t> seen{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : table) {
      if (ppid == tree[i] && seen.insert(pid).second) tree.push_back(pid);
    }
  }
  return tree;
}

bool ValidPid(int64_t pid) { return pid > 0 && pid <= 0x7fffffff; }

// A descriptor that becomes readable when the process ends; -1 when the
// kernel cannot give one.
int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

class PosixRunner : public ProcessRunner {
 public:
  int64_t Start(const std::string& command_line) override { return Spawn(command_line, false); }

  int64_t StartWithStopSignalsHeld(const std::string& command_line) override {
    const bool exec = command_line.starts_with("exec ");
    return Spawn(exec ? command_line : "exec " + command_line, true);
  }

  int64_t Spawn(const std::string& command_line, bool hold_stop_signals) {
    // A NUL byte would silently cut the command line short.
    if (command_line.find('\0') != std::string::npos) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Own process group, default signal handling and an empty signal mask
    // (or only the stop signals blocked), whatever the server has installed
    // for itself.
    sigset_t mask, defaults;
    sigemptyset(&mask);
    if (hold_stop_signals)
      for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&mask, s);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"/bin/sh", "-c", command_line.c_str(), nullptr};
    // Children never see the passwords that the server keeps for itself.
    const std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : 0;
  }

  bool IsRunning(int64_t pid) override {
    if (!ValidPid(pid)) return false;
    pid_t p = static_cast<pid_t>(pid);
    int status = 0;
    pid_t r = waitpid(p, &status, WNOHANG);
    if (r == p) return false;  // our child, ended and now reaped
    if (r == 0) return true;   // our child, still running
    // Not a child of ours: ask the kernel. A zombie of someone else has ended.
    if (kill(p, 0) != 0 && errno != EPERM) return false;
    char state = 0;
    if (!ReadStat(p, nullptr, &state)) return false;
    return state != 'Z' && state != 'X';
  }

  bool KillTree(int64_t pid) override {
    if (!ValidPid(pid)) return false;
    pid_t root = static_cast<pid_t>(pid);
    // The server never ends itself or its own process group this way.
    if (root == getpid() || root == getpgrp()) return false;
    if (kill(root, 0) != 0 && errno != EPERM) return false;
    // Stop the whole tree first so that no member forks a new child between
    // the listing and the kill, then kill the members and the root's group.
    const pid_t self = getpid();
    std::vector<pid_t> tree = ProcessTree(root);
    for (pid_t p : tree)
      if (p != self) kill(p, SIGSTOP);
    tree = ProcessTree(root);
    for (pid_t p : tree)
      if (p != self) kill(p, SIGKILL);
    if (getpgid(root) == root) kill(-root, SIGKILL);
    // Reap the root when it is our child, so it leaves no zombie.
    int status = 0;
    waitpid(root, &status, 0);
    return true;
  }
};

}  // namespace

ProcessRunner::WaitEnd ProcessRunner::Wait(int64_t pid, int timeout_ms, int wake_fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  // The end of a child is seen on its pidfd, then reaped by IsRunning.
  const int fd = ValidPid(pid) ? PidFd(static_cast<pid_t>(pid)) : -1;
  WaitEnd end = WaitEnd::kTimedOut;
  while (true) {
    if (!IsRunning(pid)) {
      end = WaitEnd::kEnded;
      break;
    }
    if (Readable(wake_fd)) {
      end = WaitEnd::kWoken;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ms = fd >= 0 ? static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX))
                           : static_cast<int>(std::min<int64_t>(left.count(), 20));
    if (fd >= 0 || wake_fd >= 0) {
      poll(fds, 2, ms);  // an entry of -1 is ignored; EINTR only wakes it early
    } else {
      usleep(static_cast<useconds_t>(ms) * 1000);
    }
  }
  if (fd >= 0) close(fd);
  return end;
}

ProcessRunner& RealProcessRunner() {
  static PosixRunner runner;
  return runner;
}

std::string ShellQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('\'');
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

int RestartSelf(char** argv) {
  execv("/proc/self/exe", argv);
  return errno;
}

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace platform
