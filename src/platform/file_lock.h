// Files shared with other processes. "Opened with all other processes locked
// out" is an exclusive advisory lock (open file description lock) taken
// without waiting; every writer of this project holds it while it writes.
#pragma once

#include <string>

namespace platform {

// A file held open and locked for the life of the object (the marker file
// "ocr.ctl", the single-instance lock). Closing happens at destruction or
// at process end; descriptors are close-on-exec, so no child inherits it.
class HeldLock {
 public:
  HeldLock() = default;
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  HeldLock(HeldLock&& other) noexcept;
  HeldLock& operator=(HeldLock&& other) noexcept;

  // Opens (creating it, mode 0660) and locks `path`, truncating it when
  // `truncate`. Only a regular file is taken (no FIFO, no link below a
  // shared folder).
  // Throws RuntimeError when the file cannot be opened or another process
  // holds the lock. A shared lock (`shared`) is held beside other shared
  // ones and keeps exclusive ones out; the file is never truncated then.
  void Acquire(const std::string& path, bool truncate, bool shared = false);
  // The same without throwing: kBusy when another process holds a lock that
  // excludes this one, kFailed (with `error`) when the file cannot be opened.
  enum class Result { kHeld, kBusy, kFailed };
  Result TryAcquire(const std::string& path, bool truncate, bool shared, std::string& error);
  // Writes to the held file (the "INI(<now>)" line of the marker).
  void Write(const std::string& data);
  bool held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// Single instance: a lock file "<program>_<hash of its full path>.lock" in
// `lock_dir`, a folder that other users cannot write (SingleInstanceFolder),
// so that nobody else can plant or hold it. kHeld when this process now holds
// it (kept until the process ends); kOtherRuns when another running instance
// holds it; kUnavailable when the file cannot be made or taken (no folder,
// a planted FIFO, ...), with the reason in `detail`: the start then goes on.
enum class InstanceLock { kHeld, kOtherRuns, kUnavailable };
InstanceLock AcquireSingleInstance(const std::string& lock_dir, const std::string& exe_path,
                                   std::string* detail = nullptr);

// The folder for the single-instance lock: the program's own folder when this
// user may write there and other users may not (its group may), else
// $XDG_RUNTIME_DIR (the user's own, 0700) when set; "" when neither fits.
// Never the shared TEMP folder.
std::string SingleInstanceFolder(const std::string& program_folder);

}  // namespace platform
