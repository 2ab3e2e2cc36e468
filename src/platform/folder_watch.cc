#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

namespace {

// What lands: a file closed after writing, or renamed or moved in. The
// folder's own end (removed, renamed away) drops the watch.
constexpr uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

FolderWatch::FolderWatch(std::string dir) : dir_(std::move(dir)) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  Rewatch();
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

void FolderWatch::Rewatch() {
  if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  wd_ = inotify_add_watch(fd_, dir_.c_str(), kEvents);
}

std::vector<std::string> FolderWatch::Landed() {
  std::vector<std::string> names;
  if (fd_ >= 0) {
    alignas(inotify_event) char buf[8192];
    while (true) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EAGAIN: nothing more waits
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          names.emplace_back();
          continue;
        }
        if (ev->wd != wd_) continue;  // a watch dropped before
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // A folder renamed away keeps its watch: it is no longer this one.
          if (!(ev->mask & IN_IGNORED)) inotify_rm_watch(fd_, wd_);
          wd_ = -1;
          continue;
        }
        if ((ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && ev->len > 0)
          names.emplace_back(ev->name);
      }
    }
  }
  if (wd_ < 0) Rewatch();
  return names;
}

bool FolderWatch::WaitFor(int timeout_ms, const std::function<bool(std::string_view)>& wanted,
                          Clock& clock) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  int ms = timeout_ms;  // the first sleep the whole time, as fakes record it
  while (true) {
    for (const std::string& name : Landed())
      if (name.empty() || wanted(name)) return true;
    if (ms <= 0) return false;
    if (!Watching()) {
      clock.SleepMs(ms);
      return false;
    }
    // Woken by events of other names, it looks at them and waits on.
    if (!clock.SleepOrWake(ms, fd_)) return false;
    ms = static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count());
  }
}

}  // namespace platform
