// The real file system: case-insensitive resolution of every path component,
// readdir-order wildcard listings, atomic replacement and the exclusive
// advisory locks (open file description locks) shared with the OCR engine.
//
// Case resolution tries the exact name first (one lstat). Only when that
// fails is the folder looked up in a per-folder table of upper-cased names,
// read once and read again only when the folder's modification time
// changes, so a loop over a folder of tens of thousands of files does not
// scan it once per lookup. The server's own creations, renames and
// deletions update the table in place.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"

namespace platform {

char Sep() { return '/'; }
bool IsSep(char c) { return c == '/' || c == '\\'; }

std::string WithTrailingSep(const std::string& dir) {
  if (!dir.empty() && IsSep(dir.back())) return dir;
  return dir + Sep();
}

std::string ToNativePath(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

namespace {

// Folder part (with its trailing "/", "" when none) and name of a native path.
void SplitNative(const std::string& p, std::string& dir, std::string& name) {
  size_t s = p.rfind('/');
  if (s == std::string::npos) {
    dir.clear();
    name = p;
  } else {
    dir = p.substr(0, s + 1);
    name = p.substr(s + 1);
  }
}

std::string OpenablePath(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void WriteFully(int fd, const std::string& data, const std::string& path) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSys("No se puede escribir en " + path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Exclusive lock on the whole file, without waiting.
bool TryLock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Case-insensitive match of "*" and "?" (patterns and names upper-cased).
bool WildMatch(const std::string& pat, const std::string& name) {
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::atomic<unsigned> g_temp_counter{0};

// Ordinary files are created without write access for other users; the
// umask may take more away.
constexpr mode_t kNewFileMode = 0664;
constexpr mode_t kLogMode = 0640;

// The shared folders as resolved paths with a trailing "/", shortest first,
// so that a path is checked from the outermost shared folder down.
std::vector<std::string>& SharedRoots() {
  static std::vector<std::string> roots;
  return roots;
}

// The shared folder that the resolved path `p` lies below ("" when none).
std::string SharedRootOf(const std::string& p) {
  for (const std::string& r : SharedRoots())
    if (p.size() > r.size() && p.compare(0, r.size(), r) == 0) return r;
  return std::string();
}

enum class Refusal { kNone, kLink, kNotRegular, kEscape };

struct Opened {
  int fd = -1;
  int err = 0;
  Refusal refusal = Refusal::kNone;
};

std::string FailText(const std::string& what, const Opened& o) {
  switch (o.refusal) {
    case Refusal::kLink:
      return what + ": es un enlace simb\xF3lico, que no se sigue en una carpeta compartida";
    case Refusal::kNotRegular:
      return what + ": no es un archivo normal (FIFO, dispositivo o carpeta)";
    case Refusal::kEscape:
      return what + ": la ruta sale de la carpeta compartida";
    case Refusal::kNone:
      break;
  }
  return what + ": " + SysErrorText(o.err);
}

[[noreturn]] void ThrowOpen(const std::string& what, const Opened& o) {
  throw RuntimeError(FailText(what, o));
}

// Splits `rest`, a path below a shared folder, into its folders and the
// file's own name `last`; false (refusal set) when it climbs out with "..".
bool WalkBelow(const std::string& rest, std::string& last, Refusal& refusal,
               std::vector<std::string>* folders) {
  size_t i = 0;
  while (true) {
    size_t s = rest.find('/', i);
    if (s == std::string::npos) break;
    std::string comp = rest.substr(i, s - i);
    i = s + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      refusal = Refusal::kEscape;
      return false;
    }
    if (folders) folders->push_back(comp);
  }
  last = rest.substr(i);
  if (last == "..") {
    refusal = Refusal::kEscape;
    return false;
  }
  return true;
}

// lstat of each folder on the way below the shared folder and of the file
// itself; a link on the way counts as missing. Outside the shared folders a
// plain stat (links followed).
bool StatChecked(const std::string& p, struct stat& st, Refusal* refusal = nullptr) {
  std::string root = SharedRootOf(p);
  if (root.empty()) return stat(p.c_str(), &st) == 0;
  std::vector<std::string> folders;
  std::string last;
  Refusal r = Refusal::kNone;
  if (!WalkBelow(p.substr(root.size()), last, r, &folders)) {
    if (refusal) *refusal = r;
    return false;
  }
  std::string at = root;
  for (const std::string& f : folders) {
    at += f;
    if (lstat(at.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
      if (refusal && S_ISLNK(st.st_mode)) *refusal = Refusal::kLink;
      return false;
    }
    at += '/';
  }
  return lstat(p.c_str(), &st) == 0;
}

// True when no folder on the way from a shared folder down to `p` is a link
// (the file itself may be anything: unlink and rename do not follow it).
bool FoldersChecked(const std::string& p, Refusal& refusal) {
  std::string root = SharedRootOf(p);
  if (root.empty()) return true;
  size_t s = p.rfind('/');
  if (s == std::string::npos || s < root.size()) {
    std::string last;
    return WalkBelow(p.substr(root.size()), last, refusal, nullptr);
  }
  struct stat st;
  if (!StatChecked(p.substr(0, s), st, &refusal)) {
    if (refusal == Refusal::kNone) return true;  // missing: the call itself fails
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    refusal = S_ISLNK(st.st_mode) ? Refusal::kLink : Refusal::kNotRegular;
    return false;
  }
  std::string last;
  return WalkBelow(p.substr(root.size()), last, refusal, nullptr);
}

// open(2) of a resolved path without following any link below a shared
// folder: each folder on the way is opened with O_NOFOLLOW, then the file.
int OpenNoLinks(const std::string& root, const std::string& rest, int flags, mode_t mode,
                Opened& o) {
  std::vector<std::string> folders;
  std::string last;
  if (!WalkBelow(rest, last, o.refusal, &folders)) return -1;
  int dfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return -1;
  for (const std::string& f : folders) {
    int nd = openat(dfd, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    if (nd < 0) {
      struct stat st;
      if (fstatat(dfd, f.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        o.refusal = Refusal::kLink;
    }
    close(dfd);
    if (nd < 0) {
      errno = err;
      return -1;
    }
    dfd = nd;
  }
  int fd = openat(dfd, last.c_str(), flags | O_NOFOLLOW, mode);
  int err = errno;
  if (fd < 0) {
    struct stat st;
    if (fstatat(dfd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode))
        o.refusal = Refusal::kLink;
      else if (!S_ISREG(st.st_mode) && err != EEXIST)
        o.refusal = Refusal::kNotRegular;
    }
  }
  close(dfd);
  errno = err;
  return fd;
}

int OpenOnce(const std::string& p, int flags, mode_t mode, Opened& o) {
  std::string root = SharedRootOf(p);
  if (!root.empty()) return OpenNoLinks(root, p.substr(root.size()), flags, mode, o);
  int fd = ::open(p.c_str(), flags, mode);
  if (fd < 0) {
    int err = errno;
    struct stat st;
    if (err != EEXIST && lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      o.refusal = Refusal::kNotRegular;
    errno = err;
  }
  return fd;
}

// Opens a regular file: close-on-exec, never blocking on a FIFO (O_NONBLOCK
// until the type is known), no link followed below a shared folder. With
// O_CREAT and `exact`, a file that this call creates gets exactly `mode`.
Opened OpenChecked(const std::string& p, int flags, mode_t mode, bool exact = false) {
  Opened o;
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = -1;
  bool created = false;
  if ((flags & O_CREAT) && !(flags & O_EXCL) && exact) {
    // Created here or opened as it is: only a file made by this call gets the mode.
    for (int tries = 0; tries < 3 && fd < 0; ++tries) {
      fd = OpenOnce(p, flags | O_EXCL, mode, o);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST || o.refusal != Refusal::kNone) break;
      fd = OpenOnce(p, flags & ~O_CREAT, mode, o);
      if (fd < 0 && (errno != ENOENT || o.refusal != Refusal::kNone)) break;
    }
  } else {
    fd = OpenOnce(p, flags, mode, o);
    created = fd >= 0 && (flags & O_EXCL);
  }
  if (fd < 0) {
    o.err = errno;
    return o;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    o.refusal = Refusal::kNotRegular;
    return o;
  }
  if (created && exact) fchmod(fd, mode);
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  o.fd = fd;
  return o;
}

// The first `n` bytes of the open file `fd`, which is closed.
std::string ReadUpTo(int fd, size_t n, const std::string& path) {
  std::string data(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, data.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      close(fd);
      ThrowSys("No se puede leer " + path, err);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  data.resize(got);
  return data;
}

class RealFs : public FileSystem {
 public:
  std::string Resolve(const std::string& path) override {
    std::string p = ToNativePath(path);
    struct stat st;
    // Below a fixed folder, spelled as it was given, the path is looked for
    // from its spelling on disk (the given spelling, when it differs, was
    // not on disk when the folder was fixed).
    const FixedFolder* f = p.empty() ? nullptr : FixedFolderOf(p);
    // The whole path as first looked for, which is not looked for again.
    const std::string tried =
        f && f->given != f->on_disk ? f->on_disk + p.substr(f->given.size()) : p;
    if (p.empty() || lstat(tried.c_str(), &st) == 0) return tried;
    std::string out;
    size_t i = 0;
    if (p[0] == '/') {
      out = "/";
      i = 1;
    }
    if (f) {
      out = f->on_disk;
      i = f->given.size();
    }
    const size_t walk_from = i;
    bool lost = false;
    while (i <= p.size()) {
      size_t e = p.find('/', i);
      if (e == std::string::npos) e = p.size();
      std::string comp = p.substr(i, e - i);
      bool last = e == p.size();
      if (!comp.empty()) {
        std::string cand = out + comp;
        if (lost || comp == "." || comp == ".." ||
            (cand != tried && lstat(cand.c_str(), &st) == 0)) {
          out = cand;
        } else if (auto actual = LookupNoCase(out, comp)) {
          out += *actual;
        } else {
          lost = true;
          out = cand;
        }
        if (!last) out += '/';
      } else if (!last && !out.empty() && out.back() != '/') {
        out += '/';
      }
      i = e + 1;
    }
    // A name missing from a fixed folder itself is missing: that folder has
    // one spelling, and a file that has not come yet costs no search.
    const bool in_fixed = f && p.find('/', walk_from) == p.npos;
    if (lost && !in_fixed) {
      // Folders that exist in several spellings ("IND/" and "ind/") count as
      // one: look for the path through every spelling before giving up.
      std::vector<std::string> comps;
      for (size_t j = walk_from == 0 && p[0] == '/' ? 1 : walk_from; j <= p.size();) {
        size_t e = p.find('/', j);
        if (e == std::string::npos) e = p.size();
        if (e > j) comps.push_back(p.substr(j, e - j));
        j = e + 1;
      }
      int budget = 64;
      if (auto found = Walk(f ? f->on_disk : p[0] == '/' ? "/" : "", comps, 0, budget))
        return *found;
    }
    return out;
  }

  // The fixed folders: as given (native, with a trailing "/") and as on disk.
  struct FixedFolder {
    std::string given, on_disk;
  };
  void SetFixedFolders(std::vector<FixedFolder> folders) { fixed_ = std::move(folders); }
  // True when no folder on the way to the existing folder `dir` (resolved,
  // with its trailing "/") has another spelling beside it ("IND/" and
  // "ind/"), whose files a lookup must also find.
  bool OneSpellingOnTheWay(const std::string& dir) {
    for (size_t s = dir.find('/', 1); s != std::string::npos; s = dir.find('/', s + 1)) {
      const size_t start = dir.rfind('/', s - 1) + 1;
      const std::string parent = dir.substr(0, start), name = dir.substr(start, s - start);
      if (!name.empty() && AllSpellings(parent, name).size() > 1) return false;
    }
    return true;
  }

  bool StampFolder(const std::string& dir, FolderStamp& out) override {
    struct stat st;
    if (stat(OpenablePath(Resolve(dir)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out.settled = NowNs() - out.mtime_ns >= 1000000000LL;
    return true;
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return StatChecked(Resolve(path), st) && S_ISREG(st.st_mode);
  }

  bool DirExists(const std::string& path) override {
    struct stat st;
    return StatChecked(Resolve(path), st) && S_ISDIR(st.st_mode);
  }

  bool AnyExists(const std::string& path) override {
    struct stat st;
    std::string r = Resolve(path);
    return !r.empty() && lstat(r.c_str(), &st) == 0;
  }

  std::vector<std::string> List(const std::string& pattern) override {
    std::vector<std::string> names;
    ListEach(pattern, [&](std::string_view name) { names.emplace_back(name); });
    return names;
  }

  void ListInto(const std::string& pattern, NameList& out) override {
    out.clear();
    ListEach(pattern, [&](std::string_view name) { out.push_back(name); });
  }

  void Delete(const std::string& path) override {
    std::string r = Resolve(path);
    std::string dir, name;
    SplitNative(r, dir, name);
    bool fresh = CacheFresh(dir);
    Refusal refusal = Refusal::kNone;
    if (!FoldersChecked(r, refusal)) ThrowOpen("No se puede eliminar " + path, {-1, 0, refusal});
    if (unlink(r.c_str()) != 0) ThrowSys("No se puede eliminar " + path, errno);
    AfterChange(dir, name, false, fresh);
  }

  void Rename(const std::string& from, const std::string& to) override {
    std::string rf = Resolve(from);
    struct stat sf, st;
    if (lstat(rf.c_str(), &sf) != 0) ThrowSys("No se puede cambiar el nombre de " + from, errno);
    Target t = ResolveTarget(to);
    Refusal refusal = Refusal::kNone;
    if (!FoldersChecked(rf, refusal) || !FoldersChecked(t.path, refusal))
      ThrowOpen("No se puede cambiar el nombre de " + from + " a " + to, {-1, 0, refusal});
    if (!t.existing.empty() && lstat(t.existing.c_str(), &st) == 0 &&
        !(st.st_dev == sf.st_dev && st.st_ino == sf.st_ino))
      ThrowSys("No se puede cambiar el nombre de " + from + " a " + to, EEXIST);
    if (rf == t.path) return;
    std::string fdir, fname;
    SplitNative(rf, fdir, fname);
    bool ffresh = CacheFresh(fdir), tfresh = CacheFresh(t.dir);
    int rc = renameat2(AT_FDCWD, rf.c_str(), AT_FDCWD, t.path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // File systems without the no-replace flag: the check above stands.
      rc = ::rename(rf.c_str(), t.path.c_str());
    }
    if (rc != 0 && errno == EXDEV) {
      // Another file system: copy under the new name, then remove the old one.
      CopyResolved(rf, t, from);
      if (unlink(rf.c_str()) != 0) ThrowSys("No se puede eliminar " + from, errno);
      rc = 0;
    } else if (rc != 0) {
      ThrowSys("No se puede cambiar el nombre de " + from + " a " + to, errno);
    }
    AfterChange(fdir, fname, false, ffresh);
    AfterChange(t.dir, t.name, true, t.dir == fdir ? CacheFresh(t.dir) : tfresh);
  }

  void Copy(const std::string& from, const std::string& to) override {
    std::string rf = Resolve(from);
    Target t = ResolveTarget(to);
    bool fresh = CacheFresh(t.dir);
    CopyResolved(rf, t, from);
    AfterChange(t.dir, t.name, true, fresh);
  }

  void MakeDir(const std::string& path) override {
    std::string p = ToNativePath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    Target t = ResolveTarget(p);
    if (!t.existing.empty()) ThrowSys("No se puede crear la carpeta " + path, EEXIST);
    bool fresh = CacheFresh(t.dir);
    if (mkdir(t.path.c_str(), 0777) != 0) ThrowSys("No se puede crear la carpeta " + path, errno);
    AfterChange(t.dir, t.name, true, fresh);
  }

  int64_t FileLen(const std::string& path) override {
    struct stat st;
    if (!StatChecked(Resolve(path), st)) ThrowSys("No se puede leer la longitud de " + path, errno);
    return static_cast<int64_t>(st.st_size);
  }

  std::string ReadAll(const std::string& path) override {
    Opened o = OpenChecked(Resolve(path), O_RDONLY, 0);
    if (o.fd < 0) ThrowOpen("No se puede abrir " + path, o);
    int fd = o.fd;
    struct stat st;
    fstat(fd, &st);
    std::string data;
    if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof(buf));
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close(fd);
        ThrowSys("No se puede leer " + path, err);
      }
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return data;
  }

  std::string ReadStart(const std::string& path, size_t n) override {
    Opened o = OpenChecked(Resolve(path), O_RDONLY, 0);
    if (o.fd < 0) ThrowOpen("No se puede abrir " + path, o);
    return ReadUpTo(o.fd, n, path);
  }

  void WriteAll(const std::string& path, const std::string& data) override {
    Target t = ResolveTarget(path);
    const std::string& target = t.existing.empty() ? t.path : t.existing;
    bool fresh = CacheFresh(t.dir);
    Opened o = OpenChecked(target, t.existing.empty() ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY,
                           kNewFileMode);
    if (o.fd < 0) ThrowOpen("No se puede crear " + path, o);
    int fd = o.fd;
    // Held while writing, so that readers testing for a free file wait for the end.
    TryLock(fd);
    try {
      if (ftruncate(fd, 0) != 0) ThrowSys("No se puede escribir en " + path, errno);
      WriteFully(fd, data, path);
    } catch (...) {
      close(fd);
      throw;
    }
    if (close(fd) != 0) ThrowSys("No se puede escribir en " + path, errno);
    if (t.existing.empty()) AfterChange(t.dir, t.name, true, fresh);
  }

  void WriteAtomic(const std::string& path, const std::string& data) override {
    Target t = ResolveTarget(path);
    std::string target = t.existing.empty() ? t.path : t.existing;
    std::string dir, name;
    SplitNative(target, dir, name);
    bool fresh = CacheFresh(dir);
    std::string tmp = TempName(dir, name);
    Opened o = OpenChecked(tmp, O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
    if (o.fd < 0) ThrowOpen("No se puede crear " + path, o);
    int fd = o.fd;
    try {
      struct stat old;
      if (lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
      WriteFully(fd, data, path);
      if (fsync(fd) != 0) ThrowSys("No se puede escribir en " + path, errno);
      if (close(fd) != 0) {
        fd = -1;
        ThrowSys("No se puede escribir en " + path, errno);
      }
      fd = -1;
      if (::rename(tmp.c_str(), target.c_str()) != 0)
        ThrowSys("No se puede reemplazar " + path, errno);
    } catch (...) {
      if (fd >= 0) close(fd);
      unlink(tmp.c_str());
      throw;
    }
    SyncDir(dir);
    if (t.existing.empty()) AfterChange(dir, name, true, fresh);
  }

  bool AppendLocked(const std::string& path, const std::string& data) override {
    Target t = ResolveTarget(path);
    const std::string& target = t.existing.empty() ? t.path : t.existing;
    Opened o = OpenChecked(target, O_WRONLY | O_APPEND | O_CREAT, kLogMode, true);
    if (o.fd < 0) return false;
    int fd = o.fd;
    if (!TryLock(fd)) {
      close(fd);
      return false;
    }
    try {
      WriteFully(fd, data, path);
    } catch (...) {
      close(fd);
      throw;
    }
    close(fd);
    if (t.existing.empty()) Forget(t.dir);
    return true;
  }

  void Append(const std::string& path, const std::string& data) override {
    Target t = ResolveTarget(path);
    const std::string& target = t.existing.empty() ? t.path : t.existing;
    Opened o = OpenChecked(target, O_WRONLY | O_APPEND | O_CREAT, kLogMode, true);
    if (o.fd < 0) ThrowOpen("No se puede abrir " + path, o);
    int fd = o.fd;
    try {
      WriteFully(fd, data, path);
    } catch (...) {
      close(fd);
      throw;
    }
    if (close(fd) != 0) ThrowSys("No se puede escribir en " + path, errno);
    if (t.existing.empty()) Forget(t.dir);
  }

  bool IsFree(const std::string& path) override {
    Opened o = OpenChecked(Resolve(path), O_RDONLY, 0);
    if (o.fd < 0) return false;
    int fd = o.fd;
    bool free = true;
    {
      // Asking for the lock's holder works on a descriptor opened for reading.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      free = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
    }
    close(fd);
    return free;
  }

 private:
  // The ordinary files of a wildcard listing, each name handed to `take` as
  // it is read (a view of the folder entry, valid only during the call).
  template <typename Take>
  void ListEach(const std::string& pattern, Take take) {
    std::string dir, pat;
    SplitNative(ToNativePath(pattern), dir, pat);
    if (pat.empty()) return;
    if (!dir.empty()) dir = WithTrailingSep(Resolve(dir));
    // Below a shared folder a link is no ordinary file, and a folder reached
    // through a link is not listed.
    const bool shared = !SharedRootOf(dir + "x").empty();
    if (shared) {
      Refusal r = Refusal::kNone;
      if (!FoldersChecked(dir + "x", r)) return;
    }
    std::string upat = UCase(pat);
    // "x.*" also matches "x", the name without an extension.
    std::string upat_noext;
    if (upat.size() >= 2 && upat.compare(upat.size() - 2, 2, ".*") == 0)
      upat_noext = upat.substr(0, upat.size() - 2);
    const bool every = upat == "*";  // the whole folder: nothing to match
    DIR* d = opendir(OpenablePath(dir).c_str());
    if (!d) return;
    while (struct dirent* ent = readdir(d)) {
      const std::string_view name = ent->d_name;
      // Dot-files are the hidden files of Linux (and of Samba shares); the
      // listing leaves them out.
      if (name.empty() || name[0] == '.') continue;
      if (!every) {
        std::string uname = UCase(name);
        if (!WildMatch(upat, uname) && (upat_noext.empty() || !WildMatch(upat_noext, uname)))
          continue;
      }
      bool regular = ent->d_type == DT_REG;
      if (ent->d_type == DT_UNKNOWN || (ent->d_type == DT_LNK && !shared)) {
        struct stat st;
        const std::string path = dir + ent->d_name;
        regular = (shared ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) == 0 &&
                  S_ISREG(st.st_mode);
      }
      if (regular) take(name);
    }
    closedir(d);
  }

  struct DirNames {
    struct timespec mtime {};
    dev_t dev = 0;
    ino_t ino = 0;
    bool settled = false;  // read well after the folder's last change
    int64_t scan_ns = 0;   // when the table was read (real-time clock)
    // upper-cased -> on disk; a folder may hold several spellings of one name
    // ("IND" and "ind" made by Linux tools), and lookups try them all.
    std::unordered_multimap<std::string, std::string> names;
  };

  struct Target {
    std::string dir;       // resolved folder, with "/" ("" = current folder)
    std::string name;      // name as given
    std::string path;      // dir + name
    std::string existing;  // the file already there under another case, or path itself; "" = none
  };

  Target ResolveTarget(const std::string& path) {
    Target t;
    std::string dir;
    SplitNative(ToNativePath(path), dir, t.name);
    if (!dir.empty()) t.dir = WithTrailingSep(Resolve(dir));
    t.path = t.dir + t.name;
    struct stat st;
    if (lstat(t.path.c_str(), &st) == 0) {
      t.existing = t.path;
    } else if (!t.name.empty()) {
      if (auto actual = LookupNoCase(t.dir, t.name)) t.existing = t.dir + *actual;
    }
    return t;
  }

  std::string TempName(const std::string& dir, const std::string& name) {
    return dir + "." + name + ".qstmp" + std::to_string(getpid()) + "_" +
           std::to_string(g_temp_counter.fetch_add(1));
  }

  void CopyResolved(const std::string& rf, const Target& t, const std::string& from) {
    Opened oi = OpenChecked(rf, O_RDONLY, 0);
    if (oi.fd < 0) ThrowOpen("No se puede copiar " + from, oi);
    int in = oi.fd;
    std::string target = t.existing.empty() ? t.path : t.existing;
    std::string dir, name;
    SplitNative(target, dir, name);
    std::string tmp = TempName(dir, name);
    Opened oo = OpenChecked(tmp, O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
    int out = oo.fd;
    if (out < 0) {
      close(in);
      ThrowOpen("No se puede crear " + target, oo);
    }
    try {
      char buf[65536];
      while (true) {
        ssize_t n = ::read(in, buf, sizeof(buf));
        if (n < 0) {
          if (errno == EINTR) continue;
          ThrowSys("No se puede leer " + from, errno);
        }
        if (n == 0) break;
        WriteFully(out, std::string(buf, static_cast<size_t>(n)), target);
      }
      int rc = close(out);
      out = -1;
      if (rc != 0) ThrowSys("No se puede escribir en " + target, errno);
      if (::rename(tmp.c_str(), target.c_str()) != 0)
        ThrowSys("No se puede crear " + target, errno);
    } catch (...) {
      close(in);
      if (out >= 0) close(out);
      unlink(tmp.c_str());
      throw;
    }
    close(in);
  }

  static void SyncDir(const std::string& dir) {
    int fd = open(OpenablePath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }

  static std::string Key(const std::string& name) { return UCase(name); }

  static int64_t NowNs() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  }

  void Scan(const std::string& dir, DirNames& e, const struct stat& st) {
    e.names.clear();
    e.mtime = st.st_mtim;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    // A change within the same clock tick as this reading would leave the
    // modification time as it is; a reading taken less than a second after
    // the folder's last change is therefore not trusted for misses (see
    // LookupNoCase).
    e.scan_ns = NowNs();
    e.settled =
        e.scan_ns - (static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) >=
        1000000000LL;
    DIR* d = opendir(OpenablePath(dir).c_str());
    if (!d) return;
    while (struct dirent* ent = readdir(d)) {
      std::string name = ent->d_name;
      if (name == "." || name == "..") continue;
      AddName(e, name);
    }
    closedir(d);
  }

  static void AddPair(DirNames& e, const std::string& key, const std::string& name) {
    auto range = e.names.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == name) return;
    e.names.emplace(key, name);
  }

  static void AddName(DirNames& e, const std::string& name) {
    AddPair(e, Key(name), name);
    // Names written by Samba or Linux tools are UTF-8 on disk; the server's
    // names are Windows-1252. Either spelling finds the file.
    bool high = false;
    for (char c : name) high |= static_cast<unsigned char>(c) >= 0x80;
    if (high) {
      std::string cp = Utf8ToCp1252(name);
      size_t q_in = 0, q_out = 0;
      for (char c : name) q_in += c == '?';
      for (char c : cp) q_out += c == '?';
      if (q_in == q_out && cp != name) AddPair(e, Key(cp), name);
    }
  }

  // The existing path that `comps` (from position k on) names below `base`,
  // trying every spelling of each folder; nullopt when there is none. Each
  // folder tried costs one unit of `budget`, which bounds the search.
  std::optional<std::string> Walk(const std::string& base, const std::vector<std::string>& comps,
                                  size_t k, int& budget) {
    if (k == comps.size()) return base;
    if (--budget < 0) return std::nullopt;
    const std::string& comp = comps[k];
    bool last = k + 1 == comps.size();
    std::vector<std::string> spellings;
    struct stat st;
    if (comp == "." || comp == ".." || lstat((base + comp).c_str(), &st) == 0)
      spellings.push_back(comp);
    if (comp != "." && comp != "..") {
      for (const std::string& s : AllSpellings(base, comp))
        if (s != comp) spellings.push_back(s);
    }
    for (const std::string& s : spellings) {
      if (last) return base + s;
      if (auto found = Walk(base + s + "/", comps, k + 1, budget)) return found;
    }
    return std::nullopt;
  }

  std::vector<std::string> AllSpellings(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    if (!LookupNoCase(dir, name)) return out;
    auto range = dirs_[dir].names.equal_range(Key(name));
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
  }

  std::optional<std::string> LookupNoCase(const std::string& dir, const std::string& name) {
    struct stat st;
    if (stat(OpenablePath(dir).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    if (dirs_.size() > 4096) dirs_.clear();
    DirNames& e = dirs_[dir];
    bool fresh = SameTime(e.mtime, st.st_mtim) && e.dev == st.st_dev && e.ino == st.st_ino;
    if (!fresh) Scan(dir, e, st);
    auto it = e.names.find(Key(name));
    // A miss in a table that may have missed a change reads the folder again,
    // at most once a second, so a loop of misses does not scan it each time.
    if (it == e.names.end() && fresh && !e.settled && NowNs() - e.scan_ns >= 1000000000LL) {
      Scan(dir, e, st);
      it = e.names.find(Key(name));
    }
    if (it == e.names.end()) return std::nullopt;
    return it->second;
  }

  // True when the folder's table matches the folder right now (taken before
  // a change, so that the change can be applied to the table).
  bool CacheFresh(const std::string& dir) {
    auto it = dirs_.find(dir);
    if (it == dirs_.end()) return false;
    struct stat st;
    return stat(OpenablePath(dir).c_str(), &st) == 0 && SameTime(it->second.mtime, st.st_mtim) &&
           it->second.dev == st.st_dev && it->second.ino == st.st_ino;
  }

  void AfterChange(const std::string& dir, const std::string& name, bool added, bool was_fresh) {
    auto it = dirs_.find(dir);
    if (it == dirs_.end()) return;
    struct stat st;
    if (!was_fresh || stat(OpenablePath(dir).c_str(), &st) != 0) {
      dirs_.erase(it);
      return;
    }
    DirNames& e = it->second;
    if (added) {
      AddName(e, name);
    } else {
      for (auto n = e.names.begin(); n != e.names.end();)
        n = n->second == name ? e.names.erase(n) : std::next(n);
    }
    e.mtime = st.st_mtim;
  }

  void Forget(const std::string& dir) { dirs_.erase(dir); }

  // The fixed folder that the native path `p` lies below (the longest),
  // spelled as it was given; nullptr when none.
  const FixedFolder* FixedFolderOf(const std::string& p) const {
    const FixedFolder* best = nullptr;
    for (const FixedFolder& f : fixed_)
      if (p.size() > f.given.size() && p.compare(0, f.given.size(), f.given) == 0 &&
          (best == nullptr || f.given.size() > best->given.size()))
        best = &f;
    return best;
  }

  std::unordered_map<std::string, DirNames> dirs_;
  std::vector<FixedFolder> fixed_;
};

}  // namespace

FileSystem& RealFileSystem() {
  static RealFs fs;
  return fs;
}

void SetFixedFolders(const std::vector<std::string>& folders) {
  RealFs& fs = static_cast<RealFs&>(RealFileSystem());
  std::vector<RealFs::FixedFolder> fixed;
  for (const std::string& f : folders) {
    if (f.empty()) continue;
    const std::string given = WithTrailingSep(ToNativePath(f));
    if (!fs.DirExists(given)) continue;  // kept only once it exists
    const std::string on_disk = WithTrailingSep(fs.Resolve(given));
    // A folder that exists in several spellings is looked for in each.
    if (!fs.OneSpellingOnTheWay(on_disk)) continue;
    fixed.push_back({given, on_disk});
  }
  fs.SetFixedFolders(std::move(fixed));
}

void SetSharedFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> roots;
  for (const std::string& f : folders) {
    if (f.empty()) continue;
    std::string r = WithTrailingSep(RealFileSystem().Resolve(f));
    if (std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
  }
  std::stable_sort(roots.begin(), roots.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  SharedRoots() = std::move(roots);
}

std::string ReadFileStart(const std::string& path, size_t n) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) ThrowSys("No se puede abrir " + path, errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw RuntimeError("No se puede abrir " + path + ": no es un archivo normal");
  }
  return ReadUpTo(fd, n, path);
}

int OpenRegular(const std::string& path, int flags, int create_mode, const std::string& what) {
  Opened o = OpenChecked(RealFileSystem().Resolve(path), flags, static_cast<mode_t>(create_mode),
                         (flags & O_CREAT) != 0);
  if (o.fd < 0) ThrowOpen(what + " " + path, o);
  return o.fd;
}

std::string MakePrivateFolder(const std::string& parent, const std::string& prefix) {
  std::string tmpl = WithTrailingSep(RealFileSystem().Resolve(parent)) + prefix + "XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr)
    ThrowSys("No se puede crear la carpeta temporal propia en " + parent, errno);
  return tmpl + "/";
}

void EmptyFolderNoFollow(const std::string& dir, bool remove_dir) {
  std::string d = RealFileSystem().Resolve(dir);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    struct stat st;
    if (lstat(d.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw RuntimeError(
          "No se vac\xED"
          "a " +
          dir + ": es un enlace simb\xF3lico, que no se sigue");
    ThrowSys("No se puede vaciar " + dir, errno);
  }
  DIR* listing = fdopendir(fd);
  if (!listing) {
    close(fd);
    ThrowSys("No se puede vaciar " + dir, errno);
  }
  while (struct dirent* ent = readdir(listing)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    unlinkat(fd, name.c_str(), 0);
  }
  closedir(listing);
  if (remove_dir) rmdir(d.c_str());
}

int RemoveStalePrivateFolders(const std::string& parent, const std::string& prefix) {
  std::string p = WithTrailingSep(RealFileSystem().Resolve(parent));
  DIR* listing = opendir(p.c_str());
  if (!listing) return 0;
  std::vector<std::string> stale;
  while (struct dirent* ent = readdir(listing)) {
    std::string name = ent->d_name;
    if (name.size() <= prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) continue;
    size_t i = prefix.size(), end = name.size() - 7;
    if (name[end] != '_' || i == end) continue;
    bool digits = true;
    for (size_t k = i; k < end; ++k) digits = digits && name[k] >= '0' && name[k] <= '9';
    if (!digits) continue;
    long pid = std::strtol(name.c_str() + i, nullptr, 10);
    struct stat st;
    if (lstat((p + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0700)
      continue;
    if (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(p + name);
  }
  closedir(listing);
  int removed = 0;
  for (const std::string& d : stale) {
    try {
      EmptyFolderNoFollow(d, true);
      ++removed;
    } catch (const RuntimeError&) {
      // Left for the next start; the count tells only what went.
    }
  }
  return removed;
}

int64_t FileModTime(const std::string& path) {
  struct stat st;
  if (stat(RealFileSystem().Resolve(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

int64_t NowEpochSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

std::vector<std::string> ListAllFiles(const std::string& folder) {
  std::vector<std::string> names;
  const std::string dir = WithTrailingSep(RealFileSystem().Resolve(folder));
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* ent = readdir(d)) {
    const std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (lstat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  return names;
}

}  // namespace platform
