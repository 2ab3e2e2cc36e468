#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"

namespace platform {

HeldLock::~HeldLock() { Release(); }

HeldLock::HeldLock(HeldLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void HeldLock::Acquire(const std::string& path, bool truncate, bool shared) {
  std::string error;
  if (TryAcquire(path, truncate, shared, error) != Result::kHeld) throw RuntimeError(error);
}

HeldLock::Result HeldLock::TryAcquire(const std::string& path, bool truncate, bool shared,
                                      std::string& error) {
  Release();
  error.clear();
  // Only a regular file (never blocking on a FIFO), never through a link in
  // a shared folder: a file planted under the lock's name cannot take its
  // place. One made here is 0660 whatever the umask: servers of the
  // installation's group may share it, other users cannot hold it.
  int fd = -1;
  try {
    fd = OpenRegular(path, O_RDWR | O_CREAT, 0660, "No se puede abrir");
  } catch (const RuntimeError& e) {
    error = e.what();
    return Result::kFailed;
  }
  struct flock fl {};
  fl.l_type = shared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int err = errno;
    close(fd);
    // EAGAIN/EACCES: another process holds it.
    const bool busy = err == EAGAIN || err == EACCES;
    error = "No se puede abrir " + path + (busy ? " (en uso por otro proceso)" : "") + ": " +
            SysErrorText(busy ? EBUSY : err);
    return busy ? Result::kBusy : Result::kFailed;
  }
  // Truncated only once held, so a file that another process holds is left whole.
  if (truncate && !shared && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    error = "No se puede escribir en " + path + ": " + SysErrorText(err);
    return Result::kFailed;
  }
  lseek(fd, 0, SEEK_END);
  fd_ = fd;
  return Result::kHeld;
}

void HeldLock::Write(const std::string& data) {
  if (fd_ < 0) throw RuntimeError(Es("El archivo no está abierto"));
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSys("No se puede escribir en el archivo bloqueado", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void HeldLock::Release() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

InstanceLock AcquireSingleInstance(const std::string& lock_dir, const std::string& exe_path,
                                   std::string* detail) {
  // The program's name and a hash of its full path: two copies of the
  // server installed in different folders may run side by side.
  std::string base = exe_path;
  size_t s = base.find_last_of("/\\");
  if (s != std::string::npos) base = base.substr(s + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
  if (base.empty()) base = "qorscan";
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : exe_path) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char hex[17];
  snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(h));
  static HeldLock lock;  // kept until the process ends
  if (lock.held()) return InstanceLock::kHeld;
  if (lock_dir.empty()) {
    if (detail) *detail = "no hay carpeta propia donde dejarlo";
    return InstanceLock::kUnavailable;
  }
  std::string path = WithTrailingSep(lock_dir) + base + "_" + hex + ".lock";
  std::string error;
  const HeldLock::Result r = lock.TryAcquire(path, false, false, error);
  if (detail) *detail = r == HeldLock::Result::kHeld ? path : error;
  // Only a lock that another process holds means another instance.
  if (r == HeldLock::Result::kBusy) return InstanceLock::kOtherRuns;
  if (r == HeldLock::Result::kFailed) return InstanceLock::kUnavailable;
  return InstanceLock::kHeld;
}

std::string SingleInstanceFolder(const std::string& program_folder) {
  auto own = [](const std::string& dir) {
    struct stat st;
    return !dir.empty() && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & S_IWOTH) == 0 && access(dir.c_str(), W_OK) == 0;
  };
  std::string app = program_folder;
  while (app.size() > 1 && app.back() == '/') app.pop_back();
  if (own(app)) return WithTrailingSep(app);
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  std::string run = xdg ? xdg : "";
  while (run.size() > 1 && run.back() == '/') run.pop_back();
  if (own(run)) return WithTrailingSep(run);
  return std::string();
}

}  // namespace platform
