#include "work_queue/queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/faulty_file_system.h"
#include "platform/file_system.h"
#include "platform/folder_watch.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/process_state.h"
#include "testing/test_util.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    settings.work_queue_folder = wq.path();
    server_state.temp_folder = tmp.path();
  }
  void TearDown() override { ResetProcessState(); }
  TempDir wq, tmp;
};

std::vector<std::string> Bases(const std::vector<QueueDoc>& docs) {
  std::vector<std::string> out;
  for (const QueueDoc& d : docs) out.push_back(d.base);
  return out;
}

TEST_F(QueueTest, HandlesOnlyDocumentsWithStateAndIndexFile) {
  WriteFile(wq / "a.b.YAo", "");
  WriteFile(wq / "a.b.idx", "");
  WriteFile(wq / "sinidx.YAo", "");  // waits for its index file
  WriteFile(wq / "minus.yao", "");   // extensions match without regard to case
  WriteFile(wq / "minus.idx", "");
  WriteFile(wq / "Mixto.YAo", "");  // the base too: "mIXTO.Idx" is its index file
  WriteFile(wq / "mIXTO.Idx", "");
  WriteFile(wq / "otro.YAu", "");  // another stage's state
  WriteFile(wq / "otro.idx", "");
  std::vector<QueueDoc> seen;
  QueueScanResult r = ScanQueue(".YAo", "Error_X", [&](const QueueDoc& d) {
    seen.push_back(d);
    return true;
  });
  EXPECT_EQ(r.listed, 4);
  EXPECT_EQ(r.handled, 3);
  EXPECT_EQ(r.failed, 0);
  std::vector<std::string> bases = Bases(seen);
  std::sort(bases.begin(), bases.end());
  EXPECT_EQ(bases, (std::vector<std::string>{"Mixto", "a.b", "minus"}));
  for (const QueueDoc& d : seen) {
    EXPECT_EQ(d.state_path, wq.path() + d.name);
    EXPECT_EQ(d.index_path, wq.path() + d.base + ".idx");
  }
}

// A large folder, where the index files' table is full of neighbours: every
// document with its index file is handled, and only those.
TEST_F(QueueTest, LargeFolderPairsEveryStateWithItsOwnIndexFile) {
  for (int i = 0; i < 600; ++i) {
    const std::string b = "F" + std::to_string(i);
    WriteFile(wq / (b + ".YAv"), "");
    if (i % 3 != 0) WriteFile(wq / (i % 2 ? b + ".IDX" : b + ".idx"), "");
    if (i % 5 == 0) WriteFile(wq / (b + "X.idx"), "");  // a near name, not its index file
  }
  std::set<std::string> bases;
  QueueScanResult r = ScanQueue(".YAv", "Error_X", [&](const QueueDoc& d) {
    bases.insert(d.base);
    return true;
  });
  EXPECT_EQ(r.listed, 600);
  EXPECT_EQ(r.handled, 400);
  for (int i = 0; i < 600; ++i)
    EXPECT_EQ(bases.count("F" + std::to_string(i)), i % 3 != 0 ? 1u : 0u) << i;
}

// A document whose handling fails is reported and waits; the documents after
// it are handled in the same pass.
TEST_F(QueueTest, FailingDocumentDoesNotHoldBackTheOthers) {
  for (const char* b : {"d1", "d2", "d3", "d4"}) {
    WriteFile(wq / (std::string(b) + ".YAv"), "");
    WriteFile(wq / (std::string(b) + ".idx"), "");
  }
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> handled;
    QueueScanResult r = ScanQueue(".YAv", "Error_FPBL_0100_REVISA_YAv", [&](const QueueDoc& d) {
      handled.push_back(d.base);
      if (d.base == "d1") throw platform::RuntimeError("Plantilla no encontrada");
      if (d.base == "d2") return false;  // failed and reported by the stage itself
      AdvanceDocument(d.base, ".YAv", ".YA2");
      return true;
    });
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.handled, pass == 0 ? 4 : 2) << "pass " << pass;
  }
  EXPECT_TRUE(Exists(wq / "d1.YAv"));
  EXPECT_TRUE(Exists(wq / "d2.YAv"));
  EXPECT_TRUE(Exists(wq / "d3.YA2"));
  EXPECT_TRUE(Exists(wq / "d4.YA2"));
  // The thrown failure went to the error reporter under the stage's label.
  EXPECT_NE(ReadFile(tmp / "qorscan.log").find("Error_FPBL_0100_REVISA_YAv"), std::string::npos);
}

// No 16-bit limit on the listing.
// Between documents that handed files on, the server's call runs (it feeds
// the engine); with it a limit ends the pass, without it the limit is
// ignored. Documents that only wait trigger nothing.
int between_calls = 0;
void CountBetween() { ++between_calls; }

TEST_F(QueueTest, CallBetweenDocumentsAndLimit) {
  for (const char* b : {"d1", "d2", "d3", "espera"}) {
    WriteFile(wq / (std::string(b) + ".YAu"), "");
    WriteFile(wq / (std::string(b) + ".idx"), "");
  }
  auto advance = [](const QueueDoc& d) {
    return d.base == "espera" || AdvanceDocument(d.base, ".YAu", ".YAv");
  };
  QueueScanResult r = ScanQueue(".YAu", "Error_X", advance, 2);
  EXPECT_EQ(r.advanced, 3);  // no call set: no limit
  between_calls = 0;
  SetBetweenDocuments(CountBetween);
  for (const char* b : {"d1", "d2", "d3"}) AdvanceDocument(b, ".YAv", ".YAu");
  r = ScanQueue(".YAu", "Error_X", advance, 2);
  SetBetweenDocuments(nullptr);
  EXPECT_EQ(r.advanced, 2);
  EXPECT_EQ(between_calls, 2);
  int waiting = 0;
  for (const char* b : {"d1", "d2", "d3"}) waiting += Exists(wq / (std::string(b) + ".YAu"));
  EXPECT_EQ(waiting, 1);  // the next pass takes it
}

TEST_F(QueueTest, ListsFortyThousandStateFiles) {
  const int n = 40000;
  for (int i = 0; i < n; ++i) {
    std::string b = wq / ("doc" + std::to_string(i));
    WriteFile(b + ".YAp", "");
    WriteFile(b + ".idx", "");
  }
  int calls = 0;
  QueueScanResult r = ScanQueue(".YAp", "Error_X", [&](const QueueDoc&) { return ++calls > 0; });
  EXPECT_EQ(r.listed, n);
  EXPECT_EQ(r.handled, n);
  EXPECT_EQ(calls, n);
}

TEST_F(QueueTest, EmptyWorkQueueSettingListsTheCurrentFolder) {
  WriteFile(wq / "aqui.YAu", "");
  WriteFile(wq / "aqui.idx", "");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(wq.path().c_str()), 0);
  settings.work_queue_folder.clear();
  std::vector<QueueDoc> seen;
  ScanQueue(".YAu", "Error_X", [&](const QueueDoc& d) {
    seen.push_back(d);
    return true;
  });
  ASSERT_EQ(chdir(old), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].state_path, "aqui.YAu");
  EXPECT_EQ(seen[0].index_path, "aqui.idx");
}

TEST_F(QueueTest, AdvanceDocument) {
  // Moves the state file, replacing an old file of the next state.
  WriteFile(wq / "x.YAo", "nuevo");
  WriteFile(wq / "x.YAp", "viejo");
  EXPECT_TRUE(AdvanceDocument("x", ".YAo", ".YAp"));
  EXPECT_FALSE(Exists(wq / "x.YAo"));
  EXPECT_EQ(ReadFile(wq / "x.YAp"), "nuevo");
  // The state file has gone: nothing is moved, the other file stays.
  WriteFile(wq / "y.YA1", "otro");
  EXPECT_FALSE(AdvanceDocument("y", ".YAp", ".YA1"));
  EXPECT_EQ(ReadFile(wq / "y.YA1"), "otro");
  // A state file written in other letter case by a client is found.
  WriteFile(wq / "z.yau", "");
  EXPECT_TRUE(AdvanceDocument("z", ".YAu", ".YA2"));
  EXPECT_TRUE(Exists(wq / "z.YA2"));
  EXPECT_FALSE(Exists(wq / "z.yau"));
}

// The real file system, counting the folder readings and the stamps asked.
class CountingFs : public platform::FaultyFileSystem {
 public:
  explicit CountingFs(platform::FileSystem& real) : FaultyFileSystem(real), real_(real) {}
  void ListInto(const std::string& pattern, platform::NameList& out) override {
    ++readings;
    real_.ListInto(pattern, out);
  }
  bool StampFolder(const std::string& dir, platform::FolderStamp& out) override {
    return real_.StampFolder(dir, out);
  }
  int readings = 0;

 private:
  platform::FileSystem& real_;
};

// A queue that has not changed since the last pass (of any stage) is not
// read again; a document a client drops is found by the next pass, whether
// the folder gives events or not (a network share: the watch unavailable
// here, the folder's modification time tells).
TEST_F(QueueTest, AnUnchangedQueueIsNotReadAgainAndANewDocumentIsFound) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "con avisos" : "sin avisos");
    platform::SetFolderWatchesAvailable(watched);
    TempDir folder;
    settings.work_queue_folder = folder.path();
    for (int i = 0; i < 50; ++i) WriteFile(folder / ("espera" + std::to_string(i) + ".YA1"), "");
    CountingFs counting(platform::RealFileSystem());
    platform::ScopedPlatform scoped;
    platform::Plat().fs = &counting;
    std::vector<std::string> seen;
    auto pass = [&](const char* state) {
      return ScanQueue(state, "Error_X", [&](const QueueDoc& d) {
        seen.push_back(d.base);
        return true;
      });
    };
    pass(".YAo");
    if (!watched) {
      // Read again while its last change is recent, once it is old.
      struct timespec old[2] = {{platform::NowEpochSeconds() - 3600, 0}, {0, 0}};
      old[1] = old[0];
      ASSERT_EQ(utimensat(AT_FDCWD, folder.path().c_str(), old, 0), 0);
      pass(".YAo");
    }
    const int readings = counting.readings;
    for (const char* state : {".YAo", ".YAu", ".YAp", ".YAv"}) EXPECT_EQ(pass(state).listed, 0);
    EXPECT_EQ(counting.readings, readings);
    WriteFile(folder / "nuevo.idx", "");
    WriteFile(folder / "nuevo.YAo", "");
    EXPECT_EQ(pass(".YAo").handled, 1);
    EXPECT_EQ(seen, std::vector<std::string>{"nuevo"});
    EXPECT_EQ(counting.readings, readings + 1);
  }
  platform::SetFolderWatchesAvailable(true);
}

// What a pass's look at the OCR folders tells: a listed name in any case, a
// pattern matched by a listed name, nothing else in those folders until the
// next look; a path elsewhere may be there.
TEST_F(QueueTest, TheLookAtTheOcrFoldersTellsWhatMayBeThere) {
  TempDir ocr;
  settings.ocr_folder = ocr.path();
  server_state.hot_folder = ocr / "1_QORSCAN/";
  std::filesystem::create_directories(server_state.hot_folder);
  WriteFile(ocr / "DOC_AREA_0.TXT", "");
  WriteFile(ocr / "doc_OCR.jpg", "");
  WriteFile(server_state.hot_folder + "otro_OCR.jpg", "");
  LookAtOcrFolders();
  WriteFile(ocr / "tarde.txt", "");  // after the look
  const struct {
    std::string path;
    bool may;
  } cases[] = {
      {ocr / "doc_area_0.txt", true},
      {ocr / "doc_OCR.JPG", true},
      {ocr / "doc_OCR.txt", false},
      {ocr / "doc_*.txt", true},
      {ocr / "otro_*.txt", false},
      {ocr / "tarde.txt", false},
      {server_state.hot_folder + "otro_ocr.jpg", true},
      {server_state.hot_folder + "doc_OCR.jpg", false},
      {wq / "doc_OCR.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MayBeThere(c.path), c.may) << c.path;
  LookAtOcrFolders();
  EXPECT_TRUE(MayBeThere(ocr / "tarde.txt"));
  EXPECT_TRUE(Arrived(ocr / "tarde.txt"));
  std::filesystem::remove(ocr / "tarde.txt");
  EXPECT_FALSE(Arrived(ocr / "tarde.txt"));  // listed, but gone since
}

// Files renamed or deleted between the pass's listing and their document's
// turn: the pass goes on, a document whose state file went on is found in
// its new state, one whose files went is simply not there, nothing else is
// touched.
TEST_F(QueueTest, FilesGoneBetweenTheListingAndTheirUseAreHandled) {
  const std::vector<std::string> docs{"a", "b", "c", "d"};
  for (const std::string& b : docs) {
    WriteFile(wq / (b + ".YAo"), "");
    WriteFile(wq / (b + ".idx"), "");
  }
  std::vector<std::string> handled, moved;
  std::string renamed, gone;
  QueueScanResult r = ScanQueue(".YAo", "Error_X", [&](const QueueDoc& d) {
    if (handled.empty()) {
      // Another server and the client, meanwhile: one document goes on to
      // ".YAp", another is taken away whole.
      std::vector<std::string> others;
      for (const std::string& b : docs)
        if (b != d.base) others.push_back(b);
      renamed = others[0];
      gone = others[1];
      std::filesystem::rename(wq / (renamed + ".YAo"), wq / (renamed + ".YAp"));
      std::filesystem::remove(wq / (gone + ".YAo"));
      std::filesystem::remove(wq / (gone + ".idx"));
    }
    handled.push_back(d.base);
    if (AdvanceDocument(d.base, ".YAo", ".YAu")) moved.push_back(d.base);
    return true;
  });
  EXPECT_EQ(r.listed, 4);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(handled.size(), 4u);
  EXPECT_EQ(moved.size(), 2u);  // the first and the untouched one
  EXPECT_EQ(std::count(moved.begin(), moved.end(), renamed), 0);
  EXPECT_TRUE(Exists(wq / (renamed + ".YAp")));
  EXPECT_TRUE(Exists(wq / (renamed + ".idx")));
  EXPECT_FALSE(Exists(wq / (gone + ".YAu")));
  std::vector<std::string> next;
  ScanQueue(".YAp", "Error_X", [&](const QueueDoc& d) {
    next.push_back(d.base);
    return true;
  });
  EXPECT_EQ(next, std::vector<std::string>{renamed});
}

}  // namespace

namespace {

// Every trace line written while a document is handled names it, whichever
// step wrote it and whether the failure escaped or not; a line that names it
// already is left as it is.
TEST_F(QueueTest, EveryLineAboutADocumentNamesIt) {
  for (const char* base : {"v1", "v2", "v3"}) {
    WriteFile(wq / (std::string(base) + ".YAv"), "");
    WriteFile(wq / (std::string(base) + ".idx"), "");
  }
  ScanQueue(".YAv", "Error_FPBL_0100_REVISA_YAv", [&](const QueueDoc& d) {
    if (d.base == "v1") ReportError("Desbordamiento", 16, "Error_FG100_OCR_UN_IDX_vv:");
    if (d.base == "v2") throw platform::RuntimeError("Desbordamiento");
    if (d.base == "v3") ReportError("No se pudo leer " + d.index_path, 16, "Error_Y:");
    return false;
  });
  ReportError("Fuera de todo documento", 16, "Error_Z:");
  const std::string log = ReadFile(tmp / "qorscan.log");
  EXPECT_NE(log.find("|Error_FG100_OCR_UN_IDX_vv::Desbordamiento (documento v1)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("|Error_FPBL_0100_REVISA_YAv:Desbordamiento (documento v2)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("|Error_Y::No se pudo leer " + (wq / "v3.idx") + "\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("|Error_Z::Fuera de todo documento\r\n"), std::string::npos) << log;
}

}  // namespace
