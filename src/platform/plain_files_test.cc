#include "platform/plain_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "testing/test_util.h"

namespace platform {
namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// Hidden files are listed, folders are no ordinary files, a link to a file
// is one, a link to a folder is no folder; a missing folder says why.
TEST(PlainFilesTest, FolderEntriesAsReaddirGivesThem) {
  TempDir dir;
  WriteFile(dir / "a.jpg", "x");
  WriteFile(dir / ".a.txt.qocr-1-2.tmp", "x");
  ASSERT_EQ(MakeFolder(dir / "sub", 0775), 0);
  EXPECT_EQ(MakeFolder(dir / "sub", 0775), EEXIST);
  std::filesystem::create_symlink(dir / "a.jpg", dir / "link.jpg");
  std::filesystem::create_symlink(dir / "sub", dir / "link_sub");
  std::vector<FolderEntry> entries;
  ASSERT_EQ(ReadFolder(dir.path(), entries), 0);
  std::vector<std::string> seen;
  for (const FolderEntry& e : entries)
    seen.push_back(e.name + (e.regular ? " file" : e.folder ? " folder" : " other"));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{".a.txt.qocr-1-2.tmp file", "a.jpg file",
                                            "link.jpg file", "link_sub other", "sub folder"}));
  EXPECT_EQ(ReadFolder(dir / "missing/", entries), ENOENT);
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(PathExists(dir / "sub"));
  EXPECT_TRUE(RemoveFile(dir / "link.jpg"));
  EXPECT_FALSE(RemoveFile(dir / "link.jpg"));
  EXPECT_FALSE(PathExists(dir / "link.jpg"));
}

// The target appears complete, replacing an old one; a rename that fails
// (a folder of the target's name) leaves no temporary behind.
TEST(PlainFilesTest, WriteThenRenameLeavesTheTargetOrNothing) {
  TempDir dir;
  WriteFile(dir / "p.txt", "viejo");
  ASSERT_EQ(WriteThenRename(dir / ".p.tmp", dir / "p.txt", "hola\r\n"), 0);
  EXPECT_EQ(ReadFile(dir / "p.txt"), "hola\r\n");
  EXPECT_FALSE(Exists(dir / ".p.tmp"));
  ASSERT_EQ(MakeFolder(dir / "q.txt", 0775), 0);
  EXPECT_NE(WriteThenRename(dir / ".q.tmp", dir / "q.txt", "x"), 0);
  EXPECT_FALSE(Exists(dir / ".q.tmp"));
  EXPECT_EQ(WriteThenRename(dir / "missing/.r.tmp", dir / "r.txt", "x"), ENOENT);
}

// A log is made 0640 whatever the umask and appended to; a planted link or a
// FIFO is left alone at once.
TEST(PlainFilesTest, LogsAreAppendedOnlyToOrdinaryFiles) {
  TempDir dir;
  const mode_t old_umask = umask(0);
  EXPECT_TRUE(AppendToLog(dir / "a.log", "uno\n"));
  umask(old_umask);
  EXPECT_TRUE(AppendToLog(dir / "a.log", "dos\n"));
  EXPECT_EQ(ReadFile(dir / "a.log"), "uno\ndos\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "a.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  WriteFile(dir / "victim", "intacto");
  std::filesystem::create_symlink(dir / "victim", dir / "link.log");
  EXPECT_FALSE(AppendToLog(dir / "link.log", "x\n"));
  EXPECT_EQ(ReadFile(dir / "victim"), "intacto");
  ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0600), 0);
  EXPECT_FALSE(AppendToLog(dir / "fifo.log", "x\n"));  // no reader: not waited for
}

TEST(PlainFilesTest, LockHeldThroughAnotherOpening) {
  TempDir dir;
  EXPECT_FALSE(LockedByOther(dir / "ocr.ctl"));  // missing
  WriteFile(dir / "ocr.ctl", "");
  EXPECT_FALSE(LockedByOther(dir / "ocr.ctl"));
  {
    HeldLock lock;
    lock.Acquire(dir / "ocr.ctl", false);
    EXPECT_TRUE(LockedByOther(dir / "ocr.ctl"));
  }
  EXPECT_FALSE(LockedByOther(dir / "ocr.ctl"));
}

}  // namespace
}  // namespace platform
