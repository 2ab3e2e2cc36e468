#include "platform/folder_listing.h"

#include "platform/codepage.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace platform {

void NameSet::Assign(const NameList& names) {
  keys_.clear();
  keys_.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    keys_.insert(UCase(name));
    bool high = false;
    for (const char c : name) high |= static_cast<unsigned char>(c) >= 0x80;
    if (!high) continue;
    // Only a name that converts whole: a "?" that the conversion made finds no file.
    const std::string cp = Utf8ToCp1252(name);
    if (std::count(cp.begin(), cp.end(), '?') == std::count(name.begin(), name.end(), '?'))
      keys_.insert(UCase(cp));
  }
}

bool NameSet::Has(std::string_view name) const { return keys_.count(UCase(name)) > 0; }

FolderListing::FolderListing(std::string dir, std::function<bool(std::string_view)> news)
    : dir_(std::move(dir)), news_(std::move(news)) {}

void FolderListing::ReadEvents() {
  if (!watch_) return;
  for (const std::string& name : watch_->Landed())
    if (name.empty() || (news_ && news_(name))) news_seen_ = true;
  if (watch_->TakeChanged()) changed_ = true;
}

bool FolderListing::TakeNews() {
  ReadEvents();
  return news_seen_;
}

bool FolderListing::Look(FileSystem& fs) {
  // The watch is made on the folder's spelling on disk. The current folder
  // ("") is not watched: the process may change it.
  if (!watch_ && !dir_.empty())
    watch_ = std::make_unique<FolderWatch>(fs.Resolve(dir_), FolderWatch::Events::kEveryChange);
  ReadEvents();  // before the reading: a change during it shows at the next look
  FolderStamp now;
  const bool stamped = fs.StampFolder(dir_, now);
  const auto at = std::chrono::steady_clock::now();
  if (stamped && read_with_ == &fs && now.SameFolderAndTime(stamp_)) {
    // Without events, a file system whose folder times lag or stand still
    // (some shares) still has its folder read every so often.
    const bool unchanged = watch_ && watch_->GivesEvents()
                               ? !changed_
                               : stamp_.settled && at - read_at_ < kLongestTrust;
    if (unchanged) return false;
  }
  changed_ = false;
  read_at_ = at;
  fs.ListInto(dir_ + "*", names_);
  stamp_ = now;
  read_with_ = stamped ? &fs : nullptr;
  ++readings_;
  return true;
}

}  // namespace platform
