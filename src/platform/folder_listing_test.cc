#include "platform/folder_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "testing/test_util.h"
#include "testing/wait.h"

namespace platform {
namespace {

using testing_util::TempDir;
using testing_util::WaitUntil;
using testing_util::WriteFile;
namespace stdfs = std::filesystem;

std::vector<std::string> Sorted(const NameList& names) {
  std::vector<std::string> v;
  for (size_t i = 0; i < names.size(); ++i) v.emplace_back(names[i]);
  std::sort(v.begin(), v.end());
  return v;
}

// Makes the folder's last change an hour old, as a folder that nobody has
// touched for a while.
void AgeFolder(const std::string& dir) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// Each change of the folder's names is read at the next look, and a look at
// an unchanged folder reads nothing: with the folder's events, and without
// them (a network share; the watch unavailable here), where its modification
// time tells.
TEST(FolderListingTest, ReadsTheFolderAgainOnlyWhenItsNamesChanged) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "con avisos" : "sin avisos");
    SetFolderWatchesAvailable(watched);
    TempDir dir;
    WriteFile(dir / "a.YAo", "");
    WriteFile(dir / "b.idx", "");
    FolderListing listing(dir.path());
    FileSystem& fs = RealFileSystem();
    const struct Step {
      const char* what;
      void (*change)(const std::string&);
      std::vector<std::string> names;
    } steps[] = {
        {"nada", [](const std::string&) {}, {"a.YAo", "b.idx"}},
        {"uno nuevo",
         [](const std::string& d) { WriteFile(d + "c.YAu", ""); },
         {"a.YAo", "b.idx", "c.YAu"}},
        {"uno borrado",
         [](const std::string& d) { stdfs::remove(d + "b.idx"); },
         {"a.YAo", "c.YAu"}},
        {"uno renombrado",
         [](const std::string& d) { stdfs::rename(d + "a.YAo", d + "a.YAp"); },
         {"a.YAp", "c.YAu"}},
        {"un enlace duro",
         [](const std::string& d) { stdfs::create_hard_link(d + "c.YAu", d + "e.YAv"); },
         {"a.YAp", "c.YAu", "e.YAv"}},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.change(dir.path());
      // Without events, a folder changed within the last second is read on
      // every look (a change in the same tick keeps its time); one untouched
      // for long is read once.
      if (!watched) {
        EXPECT_TRUE(listing.Look(fs));
        AgeFolder(dir.path());
      }
      EXPECT_TRUE(listing.Look(fs));
      EXPECT_EQ(Sorted(listing.names()), step.names);
      const uint64_t readings = listing.readings();
      EXPECT_FALSE(listing.Look(fs));
      EXPECT_EQ(listing.readings(), readings);
    }
  }
  SetFolderWatchesAvailable(true);
}

// A wait on the listing's descriptor ends when a state file lands, and the
// landing is news until cleared; a file that is no news only wakes it.
TEST(FolderListingTest, ALandingFileEndsAWaitAndIsNews) {
  TempDir dir;
  FolderListing listing(dir.path(), [](std::string_view n) { return n.ends_with(".YAo"); });
  FileSystem& fs = RealFileSystem();
  listing.Look(fs);
  ASSERT_GE(listing.wake_fd(), 0);
  EXPECT_FALSE(listing.TakeNews());
  std::atomic<int> woken{-1};
  std::thread waiter([&] { woken = SystemClock().SleepOrWake(3600 * 1000, listing.wake_fd()); });
  WriteFile(dir / ".temporal", "");
  WriteFile(dir / "doc.idx", "");
  EXPECT_FALSE(listing.TakeNews());
  WriteFile(dir / "doc.YAo", "");
  EXPECT_TRUE(WaitUntil([&] { return woken.load() >= 0; }, "el fin de la espera"));
  waiter.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_TRUE(WaitUntil([&] { return listing.TakeNews(); }, "la noticia"));
  EXPECT_TRUE(listing.TakeNews());  // until cleared
  listing.ClearNews();
  EXPECT_FALSE(listing.TakeNews());
  EXPECT_TRUE(listing.Look(fs));  // and the folder is read again
}

// Names are found as the file system finds them: in any case, and a UTF-8
// name by its Windows-1252 spelling too.
TEST(FolderListingTest, NameSetFindsNamesAsTheFileSystemDoes) {
  NameList names;
  names.push_back("Factura_OCR.TXT");
  names.push_back(
      "espa\xC3\xB1"
      "a.txt");  // "españa.txt" in UTF-8
  NameSet set;
  set.Assign(names);
  for (const char* found : {"factura_ocr.txt", "FACTURA_OCR.TXT",
                            "espa\xF1"
                            "a.txt",
                            "ESPA\xD1"
                            "A.TXT",
                            "espa\xC3\xB1"
                            "a.txt"})
    EXPECT_TRUE(set.Has(found)) << found;
  for (const char* missing : {"factura_ocr.jpg", "factura.txt", "espana.txt"})
    EXPECT_FALSE(set.Has(missing)) << missing;
}

}  // namespace
}  // namespace platform
