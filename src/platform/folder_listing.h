// A folder's listing kept from one look to the next, read again only when
// the folder's names may have changed: on a local file system when its watch
// (inotify) saw a change, elsewhere (a network share, whose changes made on
// other machines give no events) when its modification time or identity
// differ from the last reading, or that reading came too soon after a change
// for the time to tell, or ten seconds have passed since it. A look at an
// unchanged folder costs one stat, not a reading of thousands of names.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/file_system.h"
#include "platform/folder_watch.h"

namespace platform {

// The names of one listing, found as the file system finds a name: without
// regard to case, and a name written in UTF-8 (by Samba or Linux tools) also
// by its Windows-1252 spelling. For deciding from one listing whether each of
// many files is there, instead of a lookup per file.
class NameSet {
 public:
  void Assign(const NameList& names);
  bool Has(std::string_view name) const;
  size_t size() const { return keys_.size(); }

 private:
  std::unordered_set<std::string> keys_;
};

class FolderListing {
 public:
  // The listing of `dir` (a folder path ending in a separator, "" for the
  // current folder, as a listing pattern's folder part); `news` tells which landing names count as
  // news (TakeNews), none when empty.
  explicit FolderListing(std::string dir, std::function<bool(std::string_view)> news = {});

  const std::string& dir() const { return dir_; }

  // The ordinary files of the folder, as fs.ListInto(dir + "*") gives them,
  // read again unless the folder has not changed since the last reading;
  // true when it was read. A file system that cannot stamp its folders
  // (StampFolder false) is read on every look.
  bool Look(FileSystem& fs);
  const NameList& names() const { return names_; }
  // How many times the folder has been read: a view built from names()
  // holds while this has not grown.
  uint64_t readings() const { return readings_; }

  // The watch's descriptor, readable when events wait (-1: none), for a
  // wait that a landing file should end.
  int wake_fd() const { return watch_ ? watch_->fd() : -1; }
  // True when a file that `news` accepts landed (or events were lost) since
  // the last ClearNews; reads the waiting events.
  bool TakeNews();
  void ClearNews() { news_seen_ = false; }

 private:
  void ReadEvents();

  std::string dir_;
  std::function<bool(std::string_view)> news_;
  std::unique_ptr<FolderWatch> watch_;
  NameList names_;
  // Without events, the longest a reading stands for an unchanged folder.
  static constexpr std::chrono::seconds kLongestTrust{10};
  FolderStamp stamp_;  // of the last reading, taken before it
  std::chrono::steady_clock::time_point read_at_;
  FileSystem* read_with_ = nullptr;
  uint64_t readings_ = 0;
  bool changed_ = true;
  bool news_seen_ = false;
};

}  // namespace platform
