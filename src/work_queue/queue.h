// The queue scan that the four stages share, and the advancing of a document
// from one state to the next. A document is a group of files with one base
// name in the work-queue folder settings.work_queue_folder: its index file base +
// ".idx", its page images and a state file base + state extension.
#pragma once

#include <functional>
#include <string>

// State extensions (four characters, dot included).
inline constexpr const char* kStateYAo = ".YAo";  // ready for page OCR
inline constexpr const char* kStateYAp = ".YAp";  // pages in the OCR work folder
inline constexpr const char* kStateYA1 = ".YA1";  // document text assembled
inline constexpr const char* kStateYAu = ".YAu";  // ready for template selection
inline constexpr const char* kStateYAv = ".YAv";  // areas in the OCR work folder
inline constexpr const char* kStateYA2 = ".YA2";  // indexed, supplier level not "A"
inline constexpr const char* kStateYA3 = ".YA3";  // indexed, supplier level "A"

// One listed document.
struct QueueDoc {
  std::string name;        // the state file's name as listed
  std::string base;        // the name without its last four characters
  std::string state_path;  // settings.work_queue_folder + name
  std::string index_path;  // settings.work_queue_folder + base + ".idx"
};

struct QueueScanResult {
  int listed = 0;    // state files listed
  int handled = 0;   // documents passed to the handler (state and index file present)
  int failed = 0;    // of those, the ones whose handling failed
  int advanced = 0;  // of those, the ones whose handling handed files on
};

// Handles one ready document; false (or a thrown failure) when its handling
// failed: the document then waits for the next pass.
using QueueHandler = std::function<bool(const QueueDoc&)>;

// One pass of a stage's queue: one listing of settings.work_queue_folder (ordinary
// files, directory order, the whole list taken first, no limit on its length)
// gives the state files of `state` (one of the state extensions above,
// matched without regard to case) and tells which of them
// have their index file; `handle` is called for each of those, the others
// wait. A state file that goes after the listing is the handler's to find
// (advancing a document whose state file has gone moves nothing). A handler
// failure that escapes is reported through ReportError with `error_label` and
// style 16; either way the pass goes on with the next document, so one
// document never holds back the others.
// A document handed to `handle` has one state file: of several state files
// of one base name, the one that comes first (".YAo", ".YAp", ".YAu",
// ".YAv", ".YA1", ".YA2", ".YA3") stays and the others are deleted, each
// with a trace line. Of documents whose base names differ only in letter
// case (each name would find the other's files), one goes on: one that a
// server has, else one that has its answer, else the one whose state file is
// the oldest; the others wait, with a trace line naming the clash, until its
// state file has left the folder.
// With a `limit` above 0, in a server that feeds the engine between documents
// (below), the pass ends once that many documents have been handed on; the
// rest wait for the next pass.
// The listing is kept from one pass to the next (of any stage) and the
// folder read again only when it changed since (platform::FolderListing):
// a pass over an unchanged queue reads no folder.
QueueScanResult ScanQueue(const std::string& state, const std::string& error_label,
                          const QueueHandler& handle, int limit = 0);

// The work-queue folder's watch, for the main loop's pauses: a descriptor
// that becomes readable when something lands in the folder (-1: none), and
// whether a state file landed there (or events were lost) since the last
// ClearQueueNews, which a pause should not sleep through. Only state files:
// a client's state file comes last, and the server rewrites index files of
// documents that wait.
int QueueWakeFd();
bool QueueNews();
void ClearQueueNews();

// The OCR work folder and the engine's hot folder as a stage's pass finds
// them: LookAtOcrFolders at the start of the pass reads each folder (only
// when it changed since the last look), and MayBeThere tells from those
// listings whether a file that a document waits for (its page text, its
// copy, its area texts) may be there, without a lookup per file. False: it
// was not there at the look (one that comes later is found by the next
// pass); true: it was listed, and whoever uses it confirms it by the file
// itself. A path in any other folder is "may be there". The name may be a
// pattern with one "*" ("doc_*.txt"): whether any listed name matches it.
void LookAtOcrFolders();
bool MayBeThere(const std::string& path);
// A file that a document waits for is there: MayBeThere, and the file itself.
bool Arrived(const std::string& path);

// A call made after every document whose handling handed files on (the server
// sets the exchange with the OCR engine here, so that the engine gets the
// document's images at once and never waits for the end of a stage's pass);
// none by default.
void SetBetweenDocuments(void (*call)());

// Moves a document from state `from` to state `to`: if the current state
// file exists, a file already bearing the next state's name is deleted and
// the state file renamed to it. True when it was moved; false when the
// current state file has gone, or (several servers) the server no longer
// holds the document's claim: nothing moved. Failures throw.
bool AdvanceDocument(const std::string& base, const std::string& from, const std::string& to);

// Says in the trace log, through ReportError with the stage's `label`, that
// document `base` cannot go on and why. Said once: later calls for the same
// document and reason write nothing, so a document that waits on every pass
// adds no line per pass.
void ReportStuck(const std::string& label, const std::string& base, const std::string& reason);

struct DocumentRecord;

// True when every page of `record` that exists is what its name says: its
// first bytes those of the format of its extension (PageFileProblem), so
// that no image library reads it as another format. Otherwise says why with
// ReportStuck under `label` and returns false: the document waits, as one
// with an unreadable page does.
bool PagesAreWhatTheyAreNamed(const DocumentRecord& record, const std::string& base,
                              const std::string& label);

// Deletes whatever bears the name `path` when it is not a regular file (a
// FIFO, a link a client left under the name of a file the server is about
// to write); true when something was deleted. A folder is left alone.
bool ClearNonRegular(const std::string& path);
