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
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

class RealFs : public FileSystem {
 public:
  std::string Resolve(const std::string& path) override {
    std::string p = ToNativePath(path);
    struct stat st;
    if (p.empty() || lstat(p.c_str(), &st) == 0) return p;
    std::string out;
    size_t i = 0;
    if (p[0] == '/') {
      out = "/";
      i = 1;
    }
    bool lost = false;
    while (i <= p.size()) {
      size_t e = p.find('/', i);
      if (e == std::string::npos) e = p.size();
      std::string comp = p.substr(i, e - i);
      bool last = e == p.size();
      if (!comp.empty()) {
        std::string cand = out + comp;
        if (lost || comp == "." || comp == ".." || lstat(cand.c_str(), &st) == 0) {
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
    if (lost) {
      // Folders that exist in several spellings ("IND/" and "ind/") count as
      // one: look for the path through every spelling before giving up.
      std::vector<std::string> comps;
      size_t start = p[0] == '/' ? 1 : 0;
      for (size_t j = start; j <= p.size();) {
        size_t e = p.find('/', j);
        if (e == std::string::npos) e = p.size();
        if (e > j) comps.push_back(p.substr(j, e - j));
        j = e + 1;
      }
      int budget = 64;
      if (auto found = Walk(p[0] == '/' ? "/" : "", comps, 0, budget)) return *found;
    }
    return out;
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return stat(Resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool DirExists(const std::string& path) override {
    struct stat st;
    return stat(Resolve(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool AnyExists(const std::string& path) override {
    struct stat st;
    std::string r = Resolve(path);
    return !r.empty() && lstat(r.c_str(), &st) == 0;
  }

  std::vector<std::string> List(const std::string& pattern) override {
    std::string dir, pat;
    SplitNative(ToNativePath(pattern), dir, pat);
    std::vector<std::string> names;
    if (pat.empty()) return names;
    if (!dir.empty()) dir = WithTrailingSep(Resolve(dir));
    std::string upat = UCase(pat);
    // As on Windows, "x.*" also matches "x".
    std::string upat_noext;
    if (upat.size() >= 2 && upat.compare(upat.size() - 2, 2, ".*") == 0)
      upat_noext = upat.substr(0, upat.size() - 2);
    const bool every = upat == "*";  // the whole folder: nothing to match
    DIR* d = opendir(OpenablePath(dir).c_str());
    if (!d) return names;
    while (struct dirent* ent = readdir(d)) {
      std::string name = ent->d_name;
      // Dot-files are the hidden files of Linux (and of Samba shares); the
      // listing leaves them out as the platform's listing leaves out hidden files.
      if (name.empty() || name[0] == '.') continue;
      if (!every) {
        std::string uname = UCase(name);
        if (!WildMatch(upat, uname) && (upat_noext.empty() || !WildMatch(upat_noext, uname)))
          continue;
      }
      bool regular = ent->d_type == DT_REG;
      if (ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK) {
        struct stat st;
        regular = stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
      }
      if (regular) names.push_back(name);
    }
    closedir(d);
    return names;
  }

  void Delete(const std::string& path) override {
    std::string r = Resolve(path);
    std::string dir, name;
    SplitNative(r, dir, name);
    bool fresh = CacheFresh(dir);
    if (unlink(r.c_str()) != 0) ThrowSys("No se puede eliminar " + path, errno);
    AfterChange(dir, name, false, fresh);
  }

  void Rename(const std::string& from, const std::string& to) override {
    std::string rf = Resolve(from);
    struct stat sf, st;
    if (lstat(rf.c_str(), &sf) != 0) ThrowSys("No se puede cambiar el nombre de " + from, errno);
    Target t = ResolveTarget(to);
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
    if (stat(Resolve(path).c_str(), &st) != 0)
      ThrowSys("No se puede leer la longitud de " + path, errno);
    return static_cast<int64_t>(st.st_size);
  }

  std::string ReadAll(const std::string& path) override {
    int fd = open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowSys("No se puede abrir " + path, errno);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      ThrowSys("No se puede leer " + path, EISDIR);
    }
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

  void WriteAll(const std::string& path, const std::string& data) override {
    Target t = ResolveTarget(path);
    const std::string& target = t.existing.empty() ? t.path : t.existing;
    bool fresh = CacheFresh(t.dir);
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) ThrowSys("No se puede crear " + path, errno);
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
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) ThrowSys("No se puede crear " + path, errno);
    try {
      struct stat old;
      if (stat(target.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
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
    int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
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
    int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) ThrowSys("No se puede abrir " + path, errno);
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
    int fd = open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool free = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (free) {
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
    int in = open(rf.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) ThrowSys("No se puede abrir " + from, errno);
    struct stat sst;
    if (fstat(in, &sst) != 0 || !S_ISREG(sst.st_mode)) {
      close(in);
      ThrowSys("No se puede copiar " + from, EISDIR);
    }
    std::string target = t.existing.empty() ? t.path : t.existing;
    std::string dir, name;
    SplitNative(target, dir, name);
    std::string tmp = TempName(dir, name);
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
      int err = errno;
      close(in);
      ThrowSys("No se puede crear " + target, err);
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

  std::unordered_map<std::string, DirNames> dirs_;
};

}  // namespace

FileSystem& RealFileSystem() {
  static RealFs fs;
  return fs;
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
