#include "work_queue/queue.h"

#include <exception>
#include <set>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "runtime/ui.h"
#include "work_queue/claims.h"

namespace {

// Letter case as the platform's file names compare it, without copies; the
// ASCII letters, which nearly every name holds, without a call.
inline unsigned char Upper(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c < 0x80) return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
  return platform::UpperChar(c);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         EqualNoCase(name.substr(name.size() - suffix.size()), suffix);
}

size_t NoCaseHash(std::string_view s) {
  size_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ Upper(c)) * 1099511628211ull;
  return h;
}

// The base names of a listing's index files, looked up without regard to
// case: open addressing over one small array (a hash tag and the name's
// place in the listing), so that a folder of thousands of documents costs
// no allocation per name and stays in the processor's cache.
class BaseSet {
 public:
  BaseSet(const platform::NameList& names, size_t count) : names_(names) {
    size_t room = 16;
    while (room < count + count / 2) room *= 2;
    slots_.assign(room, Slot{});
    mask_ = room - 1;
  }
  // The name at `index` of the listing, without its last four characters.
  void Insert(size_t index) {
    const std::string_view base = BaseAt(index);
    const size_t h = NoCaseHash(base);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].place == 0) {
        slots_[i] = Slot{static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(index + 1)};
        return;
      }
      if (Holds(slots_[i], h, base)) return;
    }
  }
  bool Contains(std::string_view base) const {
    const size_t h = NoCaseHash(base);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].place == 0) return false;
      if (Holds(slots_[i], h, base)) return true;
    }
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t place = 0;  // index in the listing + 1; 0: empty
  };
  std::string_view BaseAt(size_t index) const {
    const std::string_view name = names_[index];
    return name.substr(0, name.size() - 4);
  }
  bool Holds(const Slot& s, size_t h, std::string_view base) const {
    return s.tag == static_cast<uint32_t>(h >> 32) && EqualNoCase(BaseAt(s.place - 1), base);
  }
  const platform::NameList& names_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace

namespace {
void (*g_between_documents)() = nullptr;
}  // namespace

void SetBetweenDocuments(void (*call)()) { g_between_documents = call; }

QueueScanResult ScanQueue(const std::string& state, const std::string& error_label,
                          const QueueHandler& handle, int limit) {
  QueueScanResult result;
  platform::FileSystem& fs = *platform::Plat().fs;
  // One listing of the folder answers both questions, which state files there
  // are and whether each has its index file, without a lookup per document.
  platform::NameList names;
  try {
    fs.ListInto(settings.work_queue_folder + "*", names);
  } catch (const std::exception& e) {
    ReportError(platform::ErrorText(e), 16, error_label);
    return result;
  }
  // Base names (the name without ".idx") of the index files.
  std::vector<uint32_t> states, indexes;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (EndsWithNoCase(name, state)) states.push_back(static_cast<uint32_t>(i));
    if (EndsWithNoCase(name, ".idx")) indexes.push_back(static_cast<uint32_t>(i));
  }
  BaseSet indexed(names, indexes.size());
  for (const uint32_t at : indexes) indexed.Insert(at);
  result.listed = static_cast<int>(states.size());
  QueueDoc doc;  // one record for the pass, its texts' room reused
  for (const uint32_t at : states) {
    const std::string_view name = names[at];
    const std::string_view base =
        name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string_view();
    if (!indexed.Contains(base)) continue;
    doc.name = name;
    doc.base.assign(base);
    doc.state_path.assign(settings.work_queue_folder).append(doc.name);
    doc.index_path.assign(settings.work_queue_folder).append(doc.base).append(".idx");
    const uint64_t moves = server_state.files_handed_on;
    RunPeriodicDuty();  // a long pass still renews the claims
    {
      const DocumentLogScope about(doc.base);
      try {
        ++result.handled;
        if (!handle(doc)) ++result.failed;
      } catch (const std::exception& e) {
        ++result.failed;
        ReportError(platform::ErrorText(e), 16, error_label);
      }
    }
    if (server_state.files_handed_on == moves) continue;  // it waits: nothing new for anyone
    ++result.advanced;
    if (g_between_documents) g_between_documents();
    if (g_between_documents && limit > 0 && result.advanced >= limit) break;
  }
  return result;
}

bool AdvanceDocument(const std::string& base, const std::string& from, const std::string& to) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string current = settings.work_queue_folder + base + from;
  const std::string next = settings.work_queue_folder + base + to;
  if (!ClaimStillHeld(base)) return false;  // several servers: no longer this one's
  if (!fs.FileExists(current)) return false;
  if (fs.FileExists(next)) fs.Delete(next);
  fs.Rename(current, next);
  ++server_state.files_handed_on;
  return true;
}

void ReportStuck(const std::string& label, const std::string& base, const std::string& reason) {
  static std::set<std::string> said;
  std::string key = label + '\n' + base + '\n' + reason;
  if (said.size() > 10000) said.clear();
  if (!said.insert(key).second) return;
  ReportError("Documento " + base + ": no puede seguir: " + reason, 16, label);
}

bool ClearNonRegular(const std::string& path) {
  platform::FileSystem& fs = *platform::Plat().fs;
  if (!fs.AnyExists(path) || fs.FileExists(path) || fs.DirExists(path)) return false;
  fs.Delete(path);
  return true;
}
