#include "work_queue/queue.h"

#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "config/page_formats.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "runtime/ui.h"
#include "templates/genidx.h"
#include "work_queue/claims.h"

namespace {

// Letter case as the file system compares names, without copies; the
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

// The documents of a listing: its index files by base name, looked up
// without regard to case, with the state files of each such name. Open
// addressing over one small array (a hash tag and the index file's place in
// the listing), so that a folder of thousands of documents costs no
// allocation per name and stays in the processor's cache.
class DocumentTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  DocumentTable(const platform::NameList& names, size_t index_files) : names_(names) {
    size_t room = 16;
    while (room < index_files + index_files / 2) room *= 2;
    slots_.assign(room, Slot{});
    first_state_.assign(room, kNone);
    mask_ = room - 1;
  }
  // The index file at `at` of the listing, `h` the NoCaseHash of its base; one
  // of several whose bases differ only in case stands for them all.
  void AddIndexFile(size_t at, size_t h) {
    const size_t i = Find(BaseAt(at), h);
    if (slots_[i].place == 0)
      slots_[i] = Slot{static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(at + 1)};
  }
  // The state file at `at`, `h` as above: the document it belongs to (the
  // index file of its base), kNone when there is none.
  uint32_t AddStateFile(size_t at, size_t h) {
    const size_t i = Find(BaseAt(at), h);
    if (slots_[i].place == 0) return kNone;
    states_.push_back({static_cast<uint32_t>(at), first_state_[i]});
    first_state_[i] = static_cast<uint32_t>(states_.size() - 1);
    return static_cast<uint32_t>(i);
  }
  // True when the document has more than one state file.
  bool SeveralStateFiles(uint32_t doc) const {
    const uint32_t first = first_state_[doc];
    return first != kNone && states_[first].next != kNone;
  }
  // The places in the listing of the document's state files.
  void StateFilesOf(uint32_t doc, std::vector<uint32_t>& out) const {
    out.clear();
    for (uint32_t e = first_state_[doc]; e != kNone; e = states_[e].next)
      out.push_back(states_[e].place);
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t place = 0;  // the index file's place in the listing + 1; 0: empty
  };
  struct StateEntry {
    uint32_t place, next;
  };
  std::string_view BaseAt(size_t index) const {
    const std::string_view name = names_[index];
    return name.substr(0, name.size() - 4);
  }
  // The slot of `base`, or the empty slot where it would go.
  size_t Find(std::string_view base, size_t h) const {
    size_t i = h & mask_;
    for (; slots_[i].place != 0; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.tag == static_cast<uint32_t>(h >> 32) && EqualNoCase(BaseAt(s.place - 1), base)) break;
    }
    return i;
  }
  const platform::NameList& names_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> first_state_;  // of each slot: its last state file added, in states_
  std::vector<StateEntry> states_;     // each with the one added before it for its slot
  size_t mask_ = 0;
};

// The state extensions in the order in which one of a document's state files
// is kept when it has several: the clients' requests and the states that
// follow them in the order of the road (a state advancing replaces a later
// one, as advancing does), then the server's answers, which a new request
// replaces.
constexpr const char* kStatesKeptFirst[] = {kStateYAo, kStateYAp, kStateYAu, kStateYAv,
                                            kStateYA1, kStateYA2, kStateYA3};
constexpr int kNotAState = -1;

// The place of `name`'s state extension in kStatesKeptFirst, in any case;
// kNotAState for a name without one.
int StateRank(std::string_view name) {
  if (name.size() < 4) return kNotAState;
  const std::string_view ext = name.substr(name.size() - 4);
  if (ext[0] != '.' || Upper(ext[1]) != 'Y' || Upper(ext[2]) != 'A') return kNotAState;
  for (int i = 0; i < static_cast<int>(std::size(kStatesKeptFirst)); ++i)
    if (Upper(ext[3]) == Upper(kStatesKeptFirst[i][3])) return i;
  return kNotAState;
}

// Among documents whose names differ only in case, which goes first: one that
// a server has, then one that has its answer (a client's document: another
// of its name would replace its text and state), then the requests.
int ClashRank(int state_rank) {
  const std::string_view st = kStatesKeptFirst[state_rank];
  if (st == kStateYAp || st == kStateYAv) return 0;
  return st == kStateYAo || st == kStateYAu ? 2 : 1;
}

// One state file of the listing.
struct ListedState {
  std::string_view name, base;
  int rank = kNotAState;
};

// True when `a` is the state file that a document keeps rather than `b`: the
// one whose state comes first, then the server's own spelling of the
// extension, then the first name in byte order.
bool KeptBefore(const ListedState& a, const ListedState& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  const bool a_own = a.name.ends_with(kStatesKeptFirst[a.rank]);
  const bool b_own = b.name.ends_with(kStatesKeptFirst[b.rank]);
  if (a_own != b_own) return a_own;
  return a.name < b.name;
}

// Deletes the listed state file `name` itself, not another name that differs
// from it only in case; false when it is no longer there.
bool DeleteListedName(const std::string& folder, std::string_view name) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string path = folder + std::string(name);
  const std::string on_disk = fs.Resolve(path);
  if (!fs.FileExists(path) || !std::string_view(on_disk).ends_with(name)) return false;
  fs.Delete(on_disk);
  return true;
}

// A document of the listing whose name, in any case, has other state files
// (`kin`, its own among them): true when it goes on. The document keeps one
// state file: the others of its exact name are deleted, each with a trace
// line. Documents whose names differ only in case would share every file
// that the server finds without regard to case (the copies and texts in the
// OCR work folder, the next state file, the document text): one of them goes
// on, the first by ClashRank, then by the age of its state file (the first
// to arrive), then by byte order; the others wait, said once in the trace
// log, until its state file has left the work-queue folder.
bool SortOutStateFiles(const platform::NameList& names, const std::vector<uint32_t>& kin,
                       const QueueDoc& doc, const std::string& label) {
  std::vector<ListedState> states;
  for (const uint32_t at : kin) {
    const std::string_view name = names[at];
    states.push_back({name, name.substr(0, name.size() - 4), StateRank(name)});
  }
  auto kept_of = [&](std::string_view base) {
    const ListedState* kept = nullptr;
    for (const ListedState& s : states)
      if (s.base == base && (kept == nullptr || KeptBefore(s, *kept))) kept = &s;
    return kept;
  };
  const ListedState& own = *kept_of(doc.base);
  const std::string& folder = settings.work_queue_folder;
  for (const ListedState& s : states) {
    if (s.base != doc.base || &s == &own || !DeleteListedName(folder, s.name)) continue;
    ReportError("Documento " + doc.base + Es(": tenía dos archivos de estado; sigue en ") +
                    std::string(own.name) + Es(" y se borra ") + std::string(s.name),
                kFailureStyle, label);
  }
  if (own.name != doc.name) return false;

  const int64_t own_age = platform::FileModTime(folder + doc.name);
  for (const ListedState& s : states) {
    if (s.base == doc.base || kept_of(s.base) != &s) continue;
    const int64_t age = platform::FileModTime(folder + std::string(s.name));
    if (age < 0) continue;  // gone meanwhile
    const int a = ClashRank(s.rank), b = ClashRank(own.rank);
    const bool first = a != b ? a < b : age != own_age ? age < own_age : s.base < own.base;
    if (!first) continue;
    const std::string other(s.base);
    ReportStuck(label, doc.base,
                Es("el documento «") + other +
                    Es("» se llama igual salvo mayúsculas y minúsculas y va por delante (") +
                    std::string(s.name) + Es("); este espera a que «") + other +
                    Es("» salga de la cola de trabajo"));
    return false;
  }
  return true;
}

}  // namespace

namespace {
void (*g_between_documents)() = nullptr;
}  // namespace

void SetBetweenDocuments(void (*call)()) { g_between_documents = call; }

namespace {

// The work-queue folder's listing, kept from one stage's pass to the next,
// and what is made of it: the table of its documents and, for each stage's
// state, its state files with their documents, in listing order. All of it
// is made again only when the folder was read again.
struct QueueView {
  explicit QueueView(const std::string& folder)
      : listing(folder, [](std::string_view name) { return StateRank(name) != kNotAState; }) {}
  platform::FolderListing listing;
  uint64_t made_from = 0;  // listing.readings() when the table was made
  std::unique_ptr<DocumentTable> table;
  // This stage's state files in listing order, each with its document.
  std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>, std::less<>> listed;
};

QueueView& View() {
  static std::unique_ptr<QueueView> view;
  if (!view || view->listing.dir() != settings.work_queue_folder)
    view = std::make_unique<QueueView>(settings.work_queue_folder);
  return *view;
}

// The table of the listing's documents: its index files, then the state
// files of every state, each with the document of its base name.
void MakeTable(QueueView& v) {
  const platform::NameList& names = v.listing.names();
  std::vector<uint32_t> indexes, states;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (StateRank(name) != kNotAState)
      states.push_back(static_cast<uint32_t>(i));
    else if (EndsWithNoCase(name, ".idx"))
      indexes.push_back(static_cast<uint32_t>(i));
  }
  auto hash = [&](uint32_t at) { return NoCaseHash(names[at].substr(0, names[at].size() - 4)); };
  v.table = std::make_unique<DocumentTable>(names, indexes.size());
  for (const uint32_t at : indexes) v.table->AddIndexFile(at, hash(at));
  v.listed.clear();
  auto& docs = v.listed[""];  // every state file, for the stages' own lists below
  for (const uint32_t at : states) docs.emplace_back(at, v.table->AddStateFile(at, hash(at)));
  v.made_from = v.listing.readings();
}

// The state files of `state` (any case) in listing order, each with its
// document (DocumentTable::kNone when it has no index file yet).
const std::vector<std::pair<uint32_t, uint32_t>>& StateFilesOf(QueueView& v,
                                                               const std::string& state) {
  auto it = v.listed.find(state);
  if (it != v.listed.end()) return it->second;
  const platform::NameList& names = v.listing.names();
  const int own_rank = StateRank(state);
  std::vector<std::pair<uint32_t, uint32_t>> own;
  for (const auto& [at, d] : v.listed.find("")->second)
    if (StateRank(names[at]) == own_rank) own.emplace_back(at, d);
  return v.listed.emplace(state, std::move(own)).first->second;
}

}  // namespace

namespace {

// A folder's listing for MayBeThere, with its names for lookups.
struct ListedFolder {
  explicit ListedFolder(const std::string& folder) : listing(folder) {}
  platform::FolderListing listing;
  platform::NameSet names;
  bool looked = false;  // looked at once at least
  void Look() {
    if (listing.Look(*platform::Plat().fs) || !looked) names.Assign(listing.names());
    looked = true;
  }
};

ListedFolder& OcrListed(const std::string& folder) {
  static std::unique_ptr<ListedFolder> ocr, hot;
  std::unique_ptr<ListedFolder>& f =
      folder == platform::WithTrailingSep(settings.ocr_folder) ? ocr : hot;
  if (!f || f->listing.dir() != folder) f = std::make_unique<ListedFolder>(folder);
  return *f;
}

}  // namespace

void LookAtOcrFolders() {
  if (settings.ocr_folder.empty()) return;
  RunReported("Error_FPBL_0100_REVISA_OCR", [] {
    OcrListed(platform::WithTrailingSep(settings.ocr_folder)).Look();
    if (!server_state.hot_folder.empty())
      OcrListed(platform::WithTrailingSep(server_state.hot_folder)).Look();
  });
}

bool MayBeThere(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos || settings.ocr_folder.empty()) return true;
  const std::string folder = path.substr(0, sep + 1);
  const bool ocr = folder == platform::WithTrailingSep(settings.ocr_folder);
  if (!ocr && (server_state.hot_folder.empty() ||
               folder != platform::WithTrailingSep(server_state.hot_folder)))
    return true;
  ListedFolder& f = OcrListed(folder);
  if (!f.looked) return true;
  const std::string_view name = std::string_view(path).substr(sep + 1);
  const size_t star = name.find('*');
  if (star == std::string_view::npos) return f.names.Has(name);
  // A pattern of one "*": any listed name with its beginning and its end.
  const std::string_view head = name.substr(0, star), tail = name.substr(star + 1);
  if (tail.find_first_of("*?") != std::string_view::npos) return true;
  const platform::NameList& names = f.listing.names();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view n = names[i];
    if (n.size() >= head.size() + tail.size() && EqualNoCase(n.substr(0, head.size()), head) &&
        EqualNoCase(n.substr(n.size() - tail.size()), tail))
      return true;
  }
  return false;
}

bool Arrived(const std::string& path) {
  return MayBeThere(path) && platform::Plat().fs->FileExists(path);
}

int QueueWakeFd() { return View().listing.wake_fd(); }
bool QueueNews() { return View().listing.TakeNews(); }
void ClearQueueNews() { View().listing.ClearNews(); }

QueueScanResult ScanQueue(const std::string& state, const std::string& error_label,
                          const QueueHandler& handle, int limit) {
  QueueScanResult result;
  platform::FileSystem& fs = *platform::Plat().fs;
  // One listing of the folder answers both questions, which state files there
  // are and whether each has its index file, without a lookup per document;
  // the folder is read again only when it changed since the last pass.
  QueueView& view = View();
  if (!RunReported(error_label, [&] { view.listing.Look(fs); })) return result;
  if (!view.table || view.made_from != view.listing.readings()) MakeTable(view);
  const platform::NameList& names = view.listing.names();
  // A copy: a handler's own scan (none today) would not change it under the loop.
  const std::vector<std::pair<uint32_t, uint32_t>> listed = StateFilesOf(view, state);
  const DocumentTable& table = *view.table;
  result.listed = static_cast<int>(listed.size());
  QueueDoc doc;               // one record for the pass, its texts' room reused
  std::vector<uint32_t> kin;  // the state files of the document's name in any case
  for (const auto& [at, d] : listed) {
    if (d == DocumentTable::kNone) continue;  // no index file yet
    const std::string_view name = names[at];
    const std::string_view base = name.substr(0, name.size() - 4);
    kin.clear();
    if (table.SeveralStateFiles(d)) table.StateFilesOf(d, kin);
    doc.name = name;
    doc.base.assign(base);
    doc.state_path.assign(settings.work_queue_folder).append(doc.name);
    doc.index_path.assign(settings.work_queue_folder).append(doc.base).append(".idx");
    const uint64_t moves = server_state.files_handed_on;
    RunPeriodicDuty();  // a long pass still renews the claims
    {
      const DocumentLogScope about(doc.base);
      if (kin.size() > 1 && !RunReported(error_label, false, [&] {
            return SortOutStateFiles(names, kin, doc, error_label);
          }))
        continue;
      ++result.handled;
      if (!RunReported(error_label, false, [&] { return handle(doc); })) ++result.failed;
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
  if (!FirstTimeSaid(label + '\n' + base + '\n' + reason)) return;
  ReportError("Documento " + base + ": no puede seguir: " + reason, kFailureStyle, label);
}

bool PagesAreWhatTheyAreNamed(const DocumentRecord& record, const std::string& base,
                              const std::string& label) {
  platform::FileSystem& fs = *platform::Plat().fs;
  for (const std::string& page : record.pages) {
    if (page.empty() || !fs.FileExists(page)) continue;
    const std::string problem = PageFileProblem(page);
    if (!problem.empty()) {
      ReportStuck(label, base, "la p\xE1gina \xAB" + page + "\xBB: " + problem);
      return false;
    }
  }
  return true;
}

bool ClearNonRegular(const std::string& path) {
  platform::FileSystem& fs = *platform::Plat().fs;
  if (!fs.AnyExists(path) || fs.FileExists(path) || fs.DirExists(path)) return false;
  fs.Delete(path);
  return true;
}
