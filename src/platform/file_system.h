// The file system as the server sees it: names are matched without regard to
// letter case (an operation on dir/DOC_OCR.JPG finds dir/doc_ocr.jpg when the
// exact name is absent, and every folder of the path is found the same way),
// "\" is a separator as well as "/", new files get the name as given, and
// every descriptor is opened close-on-exec. It is an interface so that tests
// can inject failures (a full disk, a failing rename).
//
// Failures throw platform::RuntimeError with a Spanish message naming the path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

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
  // Dot-files (hidden on Linux and on Samba shares) are left out, as the
  // platform's listing leaves out hidden files; "x.*" also matches "x".
  // A folder that cannot be read gives an empty list.
  virtual std::vector<std::string> List(const std::string& pattern) = 0;

  virtual void Delete(const std::string& path) = 0;  // throws if it cannot
  // Rename/move; the target must not exist (as the platform's Name statement).
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Copy, replacing an existing target; the copy appears under its final name
  // only when complete.
  virtual void Copy(const std::string& from, const std::string& to) = 0;
  virtual void MakeDir(const std::string& path) = 0;  // one level; throws if the name exists
  virtual int64_t FileLen(const std::string& path) = 0;

  virtual std::string ReadAll(const std::string& path) = 0;  // raw bytes
  // Creates or replaces the file with `data`, written directly.
  virtual void WriteAll(const std::string& path, const std::string& data) = 0;
  // Replaces the file atomically: a new file in the same folder, flushed,
  // renamed over the old one, the folder flushed. A crash leaves the old file
  // or the new one, never a cut one.
  virtual void WriteAtomic(const std::string& path, const std::string& data) = 0;
  // Appends `data` while holding the exclusive lock; false when the lock
  // cannot be had at once (the line is then lost, as a trace line may be).
  virtual bool AppendLocked(const std::string& path, const std::string& data) = 0;
  // Appends with ordinary sharing.
  virtual void Append(const std::string& path, const std::string& data) = 0;

  // "Free": the file exists and its exclusive lock can be had and released
  // at once (no other process holds it while writing).
  virtual bool IsFree(const std::string& path) = 0;
};

// The real file system.
FileSystem& RealFileSystem();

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
char Sep();                                    // '/'
bool IsSep(char c);                            // '/' or '\\'
std::string WithTrailingSep(const std::string& dir);  // adds Sep() unless the last char is a separator
std::string ToNativePath(const std::string& path);    // "\" -> "/"

}  // namespace platform
