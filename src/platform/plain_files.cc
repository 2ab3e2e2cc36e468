#include "platform/plain_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

std::string InFolder(const std::string& dir, const char* name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// An exclusive lock on the whole file, the way every writer of the project
// takes it: an open file description lock, without waiting.
struct flock WholeFile() {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fl;
}

// Closes `fd`, removes `temp` and gives back `err`.
int Abandon(int fd, const std::string& temp, int err) {
  close(fd);
  unlink(temp.c_str());
  return err;
}

}  // namespace

int ReadFolder(const std::string& dir, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool regular = e->d_type == DT_REG;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      regular = stat(InFolder(dir, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = lstat(InFolder(dir, e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({name, regular, folder});
  }
  closedir(d);
  return 0;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int MakeFolder(const std::string& path, int mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int WriteThenRename(const std::string& temp, const std::string& target, const std::string& data) {
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  struct flock fl = WholeFile();
  fcntl(fd, F_OFD_SETLK, &fl);  // held until the text carries its final name
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Abandon(fd, temp, errno);
    }
    done += static_cast<size_t>(w);
  }
  if (fsync(fd) != 0) return Abandon(fd, temp, errno);
  if (rename(temp.c_str(), target.c_str()) != 0) return Abandon(fd, temp, errno);
  close(fd);
  return 0;
}

bool AppendToLog(const std::string& path, const std::string& data) {
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0640);
  if (fd >= 0)
    fchmod(fd, 0640);
  else
    fd = open(path.c_str(), flags);
  if (fd < 0) return false;
  struct stat st;
  bool written = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);
  return written;
}

bool LockedByOther(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock fl = WholeFile();
  const bool locked = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return locked;
}

}  // namespace platform
