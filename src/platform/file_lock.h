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

  // Opens (creating it) and locks `path`, truncating it when `truncate`.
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

// Single instance: a lock file "<program>_<hash of its full path>.lock" in the
// TEMP folder. True when this process now holds it; false when another running
// instance holds it. The lock is kept until the process ends. A TEMP folder
// where the file cannot be made at all gives true (the start goes on).
bool AcquireSingleInstance(const std::string& temp_dir, const std::string& exe_path);

}  // namespace platform
