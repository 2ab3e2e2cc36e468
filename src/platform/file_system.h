// The file system as the server sees it: names are matched without regard to
// letter case (an operation on dir/DOC_OCR.JPG finds dir/doc_ocr.jpg when the
// exact name is absent, and every folder of the path is found the same way),
// "\" is a separator as well as "/", new files get the name as given, and
// every descriptor is opened close-on-exec. It is an interface so that tests
// can inject failures (a full disk, a failing rename).
//
// Only regular files are ever opened, and an open never blocks: a FIFO or a
// device where a file is expected is refused (opened with O_NONBLOCK, then
// its type checked). Below a shared folder (SetSharedFolders: the folders
// that clients and other users write) no symbolic link is followed, neither
// as the file itself nor as a folder on the way to it; there a link is
// neither a file nor a folder, and an open or a creation through one fails.
// New files are never writable by other users (created 0664 before the
// umask); logs are created 0640 whatever the umask.
//
// Failures throw platform::RuntimeError with a Spanish message naming the path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The names of one listing side by side in one buffer: a folder of
// thousands of state files is listed without an allocation per name.
class NameList {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  void clear() {
    text_.clear();
    ends_.clear();
  }
  void push_back(std::string_view name) {
    text_.append(name);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }

 private:
  std::string text_;
  std::vector<uint32_t> ends_;
};

// A folder's identity and modification time at one look, for telling
// whether its names may have changed since an earlier look.
struct FolderStamp {
  uint64_t dev = 0, ino = 0;
  int64_t mtime_ns = 0;
  // Taken a second or more after the folder's last change: a later change
  // gives it another modification time. A change within the same tick of
  // the file system's clock as the look may leave the time as it was.
  bool settled = false;
  bool SameFolderAndTime(const FolderStamp& o) const {
    return dev == o.dev && ino == o.ino && mtime_ns == o.mtime_ns;
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The stamp of folder `dir` now; false when the folder is missing or this
  // file system cannot tell (its listings are then read on every look).
  virtual bool StampFolder(const std::string& /*dir*/, FolderStamp& /*out*/) { return false; }

  // Path of an existing file or folder as it is on disk (case resolved, "\"
  // turned into "/"); when the path does not exist, its existing folders are
  // resolved and the rest is kept as given.
  virtual std::string Resolve(const std::string& path) = 0;

  virtual bool FileExists(const std::string& path) = 0;  // ordinary file
  virtual bool DirExists(const std::string& path) = 0;
  virtual bool AnyExists(const std::string& path) = 0;  // file, folder or other

  // Wildcard listing: `pattern` is a folder path followed by a name pattern
  // with "*" and "?" ("dir/*.YAo"), matched without regard to case. Returns
  // the names (not paths) of ordinary files in directory (readdir) order.
  // Dot-files (hidden on Linux and on Samba shares) are left out; "x.*"
  // also matches "x".
  // A folder that cannot be read gives an empty list.
  virtual std::vector<std::string> List(const std::string& pattern) = 0;
  // The same listing into `out` (emptied first), its room reused from one
  // listing to the next.
  virtual void ListInto(const std::string& pattern, NameList& out) {
    out.clear();
    for (const std::string& name : List(pattern)) out.push_back(name);
  }

  virtual void Delete(const std::string& path) = 0;  // throws if it cannot
  // Rename/move; the target must not exist.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Copy, replacing an existing target; the copy appears under its final name
  // only when complete.
  virtual void Copy(const std::string& from, const std::string& to) = 0;
  virtual void MakeDir(const std::string& path) = 0;  // one level; throws if the name exists
  virtual int64_t FileLen(const std::string& path) = 0;

  virtual std::string ReadAll(const std::string& path) = 0;  // raw bytes
  // The first `n` bytes of the file (all of a shorter one), opened as ReadAll
  // opens it: for telling a file's format without reading all of it.
  virtual std::string ReadStart(const std::string& path, size_t n) {
    return ReadAll(path).substr(0, n);
  }
  // Creates or replaces the file with `data`, written directly. A file made
  // afresh is created exclusively (O_EXCL): nothing that appears under its
  // name meanwhile (a planted link) is written through.
  virtual void WriteAll(const std::string& path, const std::string& data) = 0;
  // Replaces the file atomically: a new file in the same folder, flushed,
  // renamed over the old one, the folder flushed. A crash leaves the old file
  // or the new one, never a cut one.
  virtual void WriteAtomic(const std::string& path, const std::string& data) = 0;
  // Appends `data` while holding the exclusive lock; false when the lock
  // cannot be had at once (the line is then lost, as a trace line may be).
  // Both appends write logs: a file they create gets mode 0640.
  virtual bool AppendLocked(const std::string& path, const std::string& data) = 0;
  // Appends with ordinary sharing.
  virtual void Append(const std::string& path, const std::string& data) = 0;

  // "Free": the file exists and its exclusive lock can be had and released
  // at once (no other process holds it while writing).
  virtual bool IsFree(const std::string& path) = 0;
};

// The real file system.
FileSystem& RealFileSystem();

// The folders that other users write: the work-queue folder, the OCR work
// folder, the TEMP folder. Replaces the earlier list; empty names are left out.
void SetSharedFolders(const std::vector<std::string>& folders);

// The server's fixed folders (the work-queue folder, the OCR work folder,
// its hot folder, TEMP): each one's spelling on disk is found once, here, and
// kept, so that a path below one, spelled as it was given, is resolved from
// that folder down and a name missing from the folder itself (a file that
// has not come yet) costs no search of other spellings. Replaces the earlier
// list; a folder that does not exist yet is left out (call again once made).
void SetFixedFolders(const std::vector<std::string>& folders);

// Opens `path` (found without regard to case) as the file system above does,
// for the layer's own holders of descriptors (locks): close-on-exec, regular
// files only, never blocking, no link followed below a shared folder. With
// O_CREAT a file that it creates gets exactly `create_mode`. Throws
// RuntimeError "<what> <path>: <reason>".
int OpenRegular(const std::string& path, int flags, int create_mode, const std::string& what);

// The first `n` bytes of the regular file at `path` as it is spelled (all of
// a shorter one): no lookup without regard to case and no table of folders,
// so it is safe on any thread (the OCR engine's readers). Opened
// close-on-exec, never blocking. Throws RuntimeError.
std::string ReadFileStart(const std::string& path, size_t n);

// A folder of this process's own inside `parent`: made with mkdtemp (mode
// 0700, so no other user can plant or read anything in it), named `prefix` +
// six random characters. Returns it with a trailing "/"; throws RuntimeError.
std::string MakePrivateFolder(const std::string& parent, const std::string& prefix);

// Deletes every entry of `dir` that is not a folder, without following any
// link: a link is deleted itself, never its target. With `remove_dir` the
// emptied folder is removed too. Throws RuntimeError when `dir` is a link or
// no folder (nothing is deleted then).
void EmptyFolderNoFollow(const std::string& dir, bool remove_dir);

// Removes the private folders that earlier runs of this program left inside
// `parent` when they were ended without their clean-up: folders named
// `prefix` + "<pid>_" + six characters, owned by this user, mode 0700, whose
// process no longer runs. Returns how many were removed.
int RemoveStalePrivateFolders(const std::string& parent, const std::string& prefix);

// Modification time of a file of the real file system, in seconds since the
// epoch (the name found without regard to case); -1 when it does not exist.
int64_t FileModTime(const std::string& path);

// Every ordinary file of `folder` (no pattern), hidden dot-files included,
// which List leaves out: for clearing a folder that only the server and its
// engine write (the OCR work folder), where a dot-file is a temporary file
// that a killed engine left.
std::vector<std::string> ListAllFiles(const std::string& folder);
// Now, in the same seconds.
int64_t NowEpochSeconds();

// Path helpers. Both "\" and "/" separate; the platform writes "/".
char Sep();          // '/'
bool IsSep(char c);  // '/' or '\\'
std::string WithTrailingSep(
    const std::string& dir);  // adds Sep() unless the last char is a separator
std::string ToNativePath(const std::string& path);  // "\" -> "/"

}  // namespace platform
