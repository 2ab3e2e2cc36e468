#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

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
  std::string p = RealFileSystem().Resolve(path);
  // Never through a symbolic link, never blocking on a FIFO: the file may lie
  // in a folder that clients write (the work-queue folder's server lock).
  int fd = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = "No se puede abrir " + path + ": " + SysErrorText(errno);
    return Result::kFailed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "No se puede abrir " + path + " (no es un archivo normal)";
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

bool AcquireSingleInstance(const std::string& temp_dir, const std::string& exe_path) {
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
  std::string path = WithTrailingSep(temp_dir) + base + "_" + hex + ".lock";

  static HeldLock lock;  // kept until the process ends
  if (lock.held()) return true;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // Without a usable TEMP folder no instance can hold the lock either; the
  // start goes on rather than leaving the server down.
  if (fd < 0) return true;
  close(fd);
  try {
    lock.Acquire(path, false);
  } catch (const RuntimeError&) {
    return false;
  }
  return true;
}

}  // namespace platform
