// File operations on exact paths for the hot-folder OCR engine, whose worker
// threads write texts side by side: no case-insensitive lookup and nothing
// shared between calls (the FileSystem of file_system.h keeps a table of
// names), so any thread may call them at once. A failure is answered with its
// errno value (0: done), never thrown, so that the engine logs it and goes on.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct FolderEntry {
  std::string name;
  bool regular;  // an ordinary file (a link to one counts as one)
  bool folder;   // a folder itself (a link to one does not count)
};

// Every entry of the folder `dir` but "." and "..", hidden ones included, in
// directory order, into `entries` (emptied first). 0, or why the folder
// cannot be read.
int ReadFolder(const std::string& dir, std::vector<FolderEntry>& entries);

// True when anything exists at `path` (a link followed).
bool PathExists(const std::string& path);

// Makes one folder, `mode` before the umask. 0, or why not.
int MakeFolder(const std::string& path, int mode);

// True when the file was removed.
bool RemoveFile(const std::string& path);

// Writes `data` to `temp` (made or emptied, 0644 before the umask), flushes
// it and renames it to `target`, holding its exclusive lock until it carries
// the target's name: `target` appears only complete, and a reader that asks
// for the lock sees that it is being written. On a failure `temp` is removed.
// 0, or why not.
int WriteThenRename(const std::string& temp, const std::string& target, const std::string& data);

// Appends `data` to the log at `path` in one write: a link is never followed,
// a FIFO never waited on, anything but an ordinary file left alone, and a log
// made here is 0640 whatever the umask. False when it could not.
bool AppendToLog(const std::string& path, const std::string& data);

// True when a lock on the file at `path` is held through another opening of
// it (another process, above all: the server's on its marker file). Nothing
// is made and no lock is taken.
bool LockedByOther(const std::string& path);

}  // namespace platform
