// Wakes a loop that looks at a folder as soon as a file lands in it (inotify),
// instead of at its next look. Only a wake-up: the loop still looks at the
// folder on its own schedule, because some folders give no events (network shares) and
// a watch may not be had at all (the folder is missing, the user's limit of
// watches is reached). Lost events (a full event queue) also only wake it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

class FolderWatch {
 public:
  // What is watched: the files that land, or every change of the folder's
  // names (also creations, removals and renames away), for a caller that
  // keeps the folder's listing (TakeChanged).
  enum class Events { kLandings, kEveryChange };
  // Watches `dir` (with or without a trailing "/") from now on, when it can.
  explicit FolderWatch(std::string dir, Events events = Events::kLandings);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  const std::string& dir() const { return dir_; }
  // True while events come from the folder. A folder that was missing, or
  // was removed or replaced since, is watched again by the next Landed.
  bool Watching() const { return wd_ >= 0; }
  // True while watching a folder of a local file system, whose events tell
  // every change; a network share (NFS, SMB) or a FUSE mount tells only the
  // changes made on this machine, so its listing cannot rest on them.
  bool GivesEvents() const { return wd_ >= 0 && local_; }
  // True when the folder may have changed since the last call: an event of
  // the kind watched came (read by Landed), events were lost, or the watch
  // was lost or made again. Reads the waiting events first.
  bool TakeChanged();
  // A descriptor that becomes readable when events wait, for a wait of the
  // caller's (Clock::SleepOrWake); -1 when there is none.
  int fd() const { return fd_; }

  // The names of the files that landed since the last call (closed after
  // writing, or renamed or moved into the folder), without waiting; "" among
  // them when events were lost. Watches the folder again when it is not.
  std::vector<std::string> Landed();

  // Waits up to `timeout_ms` on `clock` for a file whose name `wanted`
  // accepts to land (or for lost events); true when one did. Without a watch
  // it sleeps the whole time and returns false. With `also_wake` (another
  // descriptor, -1: none) it also ends, true, when that one becomes readable.
  bool WaitFor(int timeout_ms, const std::function<bool(std::string_view)>& wanted,
               Clock& clock = SystemClock(), int also_wake = -1);

 private:
  void Rewatch();

  std::string dir_;
  Events events_;
  int fd_ = -1;          // the inotify instance
  int wd_ = -1;          // the folder's watch in it
  bool local_ = false;   // the watched folder's file system tells every change
  bool changed_ = true;  // for TakeChanged: nothing is known before the first look
};

// While false, no folder watch can be had (as when the user's limit of
// inotify instances is reached): for tests of the polls that stand in for
// the events, as on a network share.
void SetFolderWatchesAvailable(bool available);

}  // namespace platform
