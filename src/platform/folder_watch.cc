#include "platform/folder_watch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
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
// Every change of the folder's names besides.
constexpr uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM;

// File systems whose changes made elsewhere (another machine, a FUSE
// server) give no events here.
bool RemoteFileSystem(const std::string& dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) return true;
  constexpr long kFuse = 0x65735546, kCeph = 0x00C36400, kAfs = 0x5346414F, kNine = 0x01021997,
                 kGfs2 = 0x01161970, kOcfs2 = 0x7461636F;
  switch (static_cast<long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case kFuse:
    case kCeph:
    case kAfs:
    case kNine:
    case kGfs2:
    case kOcfs2:
      return true;
    default:
      return false;
  }
}

bool g_watches_available = true;

}  // namespace

void SetFolderWatchesAvailable(bool available) { g_watches_available = available; }

FolderWatch::FolderWatch(std::string dir, Events events) : dir_(std::move(dir)), events_(events) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  Rewatch();
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

void FolderWatch::Rewatch() {
  if (!g_watches_available) return;
  if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  wd_ = inotify_add_watch(fd_, dir_.c_str(),
                          events_ == Events::kEveryChange ? kEvents | kNameChanges : kEvents);
  if (wd_ >= 0) local_ = !RemoteFileSystem(dir_);
  changed_ = true;  // what happened while unwatched is not known
}

bool FolderWatch::TakeChanged() {
  Landed();
  const bool changed = changed_;
  changed_ = false;
  return changed;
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
          changed_ = true;
          continue;
        }
        if (ev->wd != wd_) continue;  // a watch dropped before
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // A folder renamed away keeps its watch: it is no longer this one.
          if (!(ev->mask & IN_IGNORED)) inotify_rm_watch(fd_, wd_);
          wd_ = -1;
          changed_ = true;
          continue;
        }
        if (ev->mask & kNameChanges) changed_ = true;
        if ((ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && ev->len > 0) {
          names.emplace_back(ev->name);
          changed_ = true;
        }
      }
    }
  }
  if (wd_ < 0) Rewatch();
  return names;
}

bool FolderWatch::WaitFor(int timeout_ms, const std::function<bool(std::string_view)>& wanted,
                          Clock& clock, int also_wake) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  int ms = timeout_ms;  // the first sleep the whole time, as fakes record it
  while (true) {
    for (const std::string& name : Landed())
      if (name.empty() || wanted(name)) return true;
    if (ms <= 0) return false;
    if (!Watching()) {
      if (also_wake < 0) {
        clock.SleepMs(ms);
        return false;
      }
      return clock.SleepOrWake(ms, also_wake);
    }
    // Woken by events of other names, it looks at them and waits on.
    if (also_wake < 0) {
      if (!clock.SleepOrWake(ms, fd_)) return false;
    } else {
      const int fds[] = {fd_, also_wake};
      const int woke = clock.SleepOrWakeAny(ms, fds);
      if (woke < 0) return false;
      if (woke == 1) return true;
    }
    ms = static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count());
  }
}

}  // namespace platform
