#include "platform/folder_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_util.h"
#include "testing/wait.h"

namespace platform {
namespace {

using testing_util::TempDir;
using testing_util::WaitUntil;
using testing_util::WriteFile;
using Names = std::vector<std::string>;

// Everything that landed until `want` names have come (events of one
// operation may be read in more than one call).
Names Collect(FolderWatch& watch, size_t want) {
  Names all;
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (std::string& n : watch.Landed()) all.push_back(n);
        return all.size() >= want;
      },
      std::to_string(want) + " nombres"));
  return all;
}

// A file lands when it is closed after writing or renamed or moved in; what
// only happens in the folder otherwise (a removal, a rename away, a
// sub-folder, a file opened for reading) is not told.
TEST(FolderWatchTest, TellsTheFilesThatLand) {
  TempDir dir, other;
  WriteFile(dir / "viejo.jpg", "x");
  WriteFile(other / "fuera.jpg", "x");
  FolderWatch watch(dir.path() + "/");
  ASSERT_TRUE(watch.Watching());
  EXPECT_EQ(watch.dir(), dir.path().substr(0, dir.path().size() - 1));
  EXPECT_TRUE(watch.Landed().empty());

  std::filesystem::remove(dir / "viejo.jpg");
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub/dentro.jpg", "x");
  testing_util::ReadFile(other / "fuera.jpg");
  WriteFile(dir / "escrito.txt", "texto");                               // written and closed
  std::filesystem::rename(dir / "escrito.txt", dir / "renombrado.txt");  // renamed within
  std::filesystem::rename(other / "fuera.jpg", dir / "movido.jpg");      // moved in
  std::filesystem::rename(dir / "movido.jpg", other / "otra_vez.jpg");   // and out again
  EXPECT_EQ(Collect(watch, 3), (Names{"escrito.txt", "renombrado.txt", "movido.jpg"}));
  EXPECT_TRUE(watch.Landed().empty());
}

// The wait ends when a wanted name lands, not at its bound (an hour here);
// other names landing meanwhile only make it look.
TEST(FolderWatchTest, WaitEndsWhenAWantedFileLands) {
  TempDir dir;
  FolderWatch watch(dir.path());
  std::atomic<int> ended{-1};
  std::thread waiter([&] {
    ended = watch.WaitFor(3600 * 1000, [](std::string_view n) { return n.ends_with(".txt"); });
  });
  WriteFile(dir / "propia.jpg", "x");
  std::filesystem::create_directory(dir / "tmp");
  WriteFile(dir / "tmp/.a.txt.tmp", "texto");
  std::filesystem::rename(dir / "tmp/.a.txt.tmp", dir / "a.txt");
  EXPECT_TRUE(WaitUntil([&] { return ended.load() >= 0; }, "el fin de la espera"));
  waiter.join();
  EXPECT_EQ(ended.load(), 1);
}

// A folder that is missing when the watch is made, or that is removed and
// made again, is watched from the first look after it exists.
TEST(FolderWatchTest, FolderMadeLaterOrMadeAgainIsWatched) {
  TempDir base;
  const std::string dir = base / "caliente";
  FolderWatch watch(dir);
  EXPECT_FALSE(watch.Watching());
  EXPECT_TRUE(watch.Landed().empty());
  // Without a watch the wait sleeps its bound and says nothing landed.
  EXPECT_FALSE(watch.WaitFor(1, [](std::string_view) { return true; }));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(mkdir(dir.c_str(), 0775), 0);
    EXPECT_TRUE(watch.Landed().empty());
    EXPECT_TRUE(watch.Watching());
    WriteFile(dir + "/p.jpg", "x");
    EXPECT_EQ(Collect(watch, 1), Names{"p.jpg"});
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WaitUntil(
        [&] {
          watch.Landed();
          return !watch.Watching();
        },
        "el fin de la vigilancia"));
  }
}

}  // namespace
}  // namespace platform
