#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/error.h"
#include "platform/faulty_file_system.h"
#include "platform/file_lock.h"
#include "testing/test_util.h"

namespace platform {
namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// Names of a folder in readdir order, as the listing must give them.
std::vector<std::string> ReaddirOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  return names;
}

TEST(FileSystemTest, PathHelpers) {
  EXPECT_EQ(WithTrailingSep("c:\\ocr"), "c:\\ocr/");
  EXPECT_EQ(WithTrailingSep("c:\\ocr\\"), "c:\\ocr\\");
  EXPECT_EQ(WithTrailingSep("/srv/ocr/"), "/srv/ocr/");
  EXPECT_EQ(WithTrailingSep(""), "/");
  EXPECT_EQ(ToNativePath("ind\\PROV\\a.ini"), "ind/PROV/a.ini");
  EXPECT_TRUE(IsSep('\\'));
  EXPECT_TRUE(IsSep('/'));
  EXPECT_FALSE(IsSep(':'));
}

TEST(FileSystemTest, NamesAreFoundWithoutRegardToCase) {
  TempDir tmp;
  mkdir((tmp / "ind").c_str(), 0777);
  mkdir((tmp / "ind/Prov").c_str(), 0777);
  WriteFile(tmp / "ind/Prov/doc_ocr.jpg", "jpg");
  WriteFile(tmp / "Cami\xF3n.txt", "cp");
  WriteFile(tmp / "Cami\xC3\xB3n2.txt", "utf8");  // a name written in UTF-8 by a Linux tool
  FileSystem& fs = RealFileSystem();
  struct Case {
    std::string asked, found;  // the path on disk, or as far as it goes
  } cases[] = {
      {"ind/Prov/doc_ocr.jpg", "ind/Prov/doc_ocr.jpg"},
      {"IND/PROV/DOC_OCR.JPG", "ind/Prov/doc_ocr.jpg"},
      {"Ind\\prov\\Doc_Ocr.Jpg", "ind/Prov/doc_ocr.jpg"},
      {"ind/Prov/", "ind/Prov/"},
      {"IND/prov", "ind/Prov"},
      {"CAMI\xD3N.TXT", "Cami\xF3n.txt"},
      {"cami\xF3n2.TXT", "Cami\xC3\xB3n2.txt"},
      {"IND/PROV/otro.jpg", "ind/Prov/otro.jpg"},  // a new file goes into the existing folder
      {"NADA/doc_ocr.jpg", "NADA/doc_ocr.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs.Resolve(tmp / c.asked), tmp / c.found) << c.asked;
    EXPECT_EQ(fs.AnyExists(tmp / c.asked), c.found.find("otro") == std::string::npos &&
                                               c.found.find("NADA") == std::string::npos)
        << c.asked;
  }
  EXPECT_TRUE(fs.FileExists(tmp / "IND/PROV/DOC_OCR.JPG"));
  EXPECT_FALSE(fs.FileExists(tmp / "IND/PROV"));
  EXPECT_TRUE(fs.DirExists(tmp / "IND/PROV"));
  EXPECT_FALSE(fs.DirExists(tmp / "IND/PROV/DOC_OCR.JPG"));
  EXPECT_EQ(fs.FileLen(tmp / "IND/PROV/DOC_OCR.JPG"), 3);
  EXPECT_EQ(fs.ReadAll(tmp / "ind\\prov\\DOC_OCR.jpg"), "jpg");
  EXPECT_THROW(fs.ReadAll(tmp / "IND/PROV/otro.jpg"), RuntimeError);
  EXPECT_THROW(fs.FileLen(tmp / "otro"), RuntimeError);
}

// Linux tools may leave one folder in two spellings ("IND/FAC.INI" and
// "ind/FACTURAS/..."): the server, which knows only one folder, finds files
// through either.
TEST(FileSystemTest, FolderInTwoSpellingsActsAsOne) {
  TempDir tmp;
  mkdir((tmp / "IND").c_str(), 0777);
  mkdir((tmp / "ind").c_str(), 0777);
  mkdir((tmp / "ind/FACTURAS").c_str(), 0777);
  WriteFile(tmp / "IND/FAC.INI", "tipo");
  WriteFile(tmp / "ind/FACTURAS/B1_1.INI", "plantilla");
  FileSystem& fs = RealFileSystem();
  struct Case {
    std::string asked, found;
  } cases[] = {
      {"ind/FAC.INI", "IND/FAC.INI"},
      {"Ind/fac.ini", "IND/FAC.INI"},
      {"IND/FACTURAS/B1_1.INI", "ind/FACTURAS/B1_1.INI"},
      {"IND/facturas/b1_1.ini", "ind/FACTURAS/B1_1.INI"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs.Resolve(tmp / c.asked), tmp / c.found) << c.asked;
    EXPECT_TRUE(fs.FileExists(tmp / c.asked)) << c.asked;
  }
  EXPECT_FALSE(fs.FileExists(tmp / "IND/FACTURAS/NADA.INI"));
}

// Below a fixed folder a path spelled as the folder was given is found from
// the folder's spelling on disk: a file in another case, in a sub-folder, or
// one that has not come yet (its name kept as given); the folder itself is
// found as before. A folder in two spellings is not fixed: both are looked in.
TEST(FileSystemTest, FixedFoldersKeepTheirSpellingOnDisk) {
  TempDir tmp;
  mkdir((tmp / "Cola").c_str(), 0777);
  mkdir((tmp / "Cola/SUB").c_str(), 0777);
  mkdir((tmp / "IND").c_str(), 0777);
  mkdir((tmp / "ind").c_str(), 0777);
  WriteFile(tmp / "Cola/Doc.YAo", "");
  WriteFile(tmp / "Cola/SUB/Pagina.jpg", "");
  WriteFile(tmp / "IND/FAC.INI", "tipo");
  FileSystem& fs = RealFileSystem();
  SetFixedFolders({tmp / "cola", tmp / "ind", tmp / "falta"});
  struct Case {
    std::string asked, found;
    bool exists;
  } cases[] = {
      {"cola/doc.yao", "Cola/Doc.YAo", true},
      {"cola/Doc.YAo", "Cola/Doc.YAo", true},
      {"cola/sub/pagina.JPG", "Cola/SUB/Pagina.jpg", true},
      {"cola/nuevo.YAo", "Cola/nuevo.YAo", false},
      {"cola/sub/nueva.jpg", "Cola/SUB/nueva.jpg", false},
      {"cola", "Cola", false},
      {"ind/FAC.INI", "IND/FAC.INI", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs.Resolve(tmp / c.asked), tmp / c.found) << c.asked;
    EXPECT_EQ(fs.FileExists(tmp / c.asked), c.exists) << c.asked;
  }
  EXPECT_TRUE(fs.DirExists(tmp / "cola"));
  // A folder fixed before it existed was left out: made later, it is found.
  mkdir((tmp / "FALTA").c_str(), 0777);
  WriteFile(tmp / "FALTA/x.txt", "");
  EXPECT_TRUE(fs.FileExists(tmp / "falta/X.TXT"));
  SetFixedFolders({});
}

TEST(FileSystemTest, FolderTablesFollowOutsideAndOwnChanges) {
  TempDir tmp;
  FileSystem& fs = RealFileSystem();
  WriteFile(tmp / "a.YAo", "");
  // The folder last changed a while ago, so the table read below is trusted
  // and only a new modification time makes it read again.
  struct timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tmp.path().c_str(), old, 0), 0);
  EXPECT_FALSE(fs.FileExists(tmp / "B.YAO"));  // the folder's table is read here
  WriteFile(tmp / "b.yao", "");                // another process adds a file
  EXPECT_TRUE(fs.FileExists(tmp / "B.YAO"));
  fs.Rename(tmp / "B.YAO", tmp / "b.YAp");
  EXPECT_FALSE(fs.FileExists(tmp / "B.YAO"));
  EXPECT_TRUE(fs.FileExists(tmp / "B.YAP"));
  fs.Delete(tmp / "B.yap");
  EXPECT_FALSE(fs.FileExists(tmp / "B.YAP"));
  unlink((tmp / "a.YAo").c_str());  // removed from outside
  EXPECT_FALSE(fs.FileExists(tmp / "A.YAO"));
  fs.WriteAll(tmp / "Nuevo.TXT", "x");
  EXPECT_TRUE(Exists(tmp / "Nuevo.TXT"));  // created with the name as given
  EXPECT_TRUE(fs.FileExists(tmp / "nuevo.txt"));
}

TEST(FileSystemTest, ListingMatchesWithoutCaseInDirectoryOrder) {
  TempDir tmp;
  for (const char* n :
       {"d1.YAo", "D2.yao", "d3.YAo.bak", "x.idx", "noext", "d4.yAO", ".oculto.YAo"})
    WriteFile(tmp / n, "");
  mkdir((tmp / "carpeta.YAo").c_str(), 0777);
  symlink((tmp / "x.idx").c_str(), (tmp / "enlace.YAo").c_str());
  symlink((tmp / "nada").c_str(), (tmp / "roto.YAo").c_str());
  FileSystem& fs = RealFileSystem();

  auto expect_in_order = [&](const std::string& pattern, std::vector<std::string> want) {
    std::vector<std::string> order;
    for (const std::string& n : ReaddirOrder(tmp.path()))
      if (std::find(want.begin(), want.end(), n) != want.end()) order.push_back(n);
    EXPECT_EQ(fs.List(pattern), order) << pattern;
    NameList names;
    names.push_back("de antes");  // the list is emptied first
    fs.ListInto(pattern, names);
    std::vector<std::string> into;
    for (size_t i = 0; i < names.size(); ++i) into.emplace_back(names[i]);
    EXPECT_EQ(into, order) << pattern;
  };
  expect_in_order(tmp / "*.YAo", {"d1.YAo", "D2.yao", "d4.yAO", "enlace.YAo"});
  expect_in_order(tmp / "D?.yao", {"d1.YAo", "D2.yao", "d4.yAO"});
  expect_in_order(ToNativePath(tmp.path()).substr(0, tmp.path().size() - 1) + "\\*.IDX", {"x.idx"});
  expect_in_order(tmp / "*.*",
                  {"d1.YAo", "D2.yao", "d3.YAo.bak", "x.idx", "noext", "d4.yAO", "enlace.YAo"});
  expect_in_order(tmp / "*",
                  {"d1.YAo", "D2.yao", "d3.YAo.bak", "x.idx", "noext", "d4.yAO", "enlace.YAo"});
  expect_in_order(tmp / "X.IDX", {"x.idx"});
  EXPECT_TRUE(fs.List(tmp / "*.pdf").empty());
  EXPECT_TRUE(fs.List(tmp / "no_existe/*.YAo").empty());
}

TEST(FileSystemTest, RenameCopyDeleteAndMakeDir) {
  TempDir tmp;
  FileSystem& fs = RealFileSystem();
  WriteFile(tmp / "doc.YAo", "estado");
  WriteFile(tmp / "Otro.YAp", "otro");

  // The target must not exist, whatever its case.
  EXPECT_THROW(fs.Rename(tmp / "DOC.yao", tmp / "otro.yap"), RuntimeError);
  EXPECT_EQ(ReadFile(tmp / "Otro.YAp"), "otro");
  EXPECT_THROW(fs.Rename(tmp / "falta.YAo", tmp / "x.YAp"), RuntimeError);
  fs.Rename(tmp / "DOC.yao", tmp / "doc.YAp");
  EXPECT_EQ(ReadFile(tmp / "doc.YAp"), "estado");
  EXPECT_FALSE(Exists(tmp / "doc.YAo"));
  fs.Rename(tmp / "doc.YAp", tmp / "DOC.YAP");  // a change of case only
  EXPECT_EQ(ReadFile(tmp / "DOC.YAP"), "estado");

  // A copy replaces the target found without regard to case and leaves no helper file.
  fs.Copy(tmp / "doc.yap", tmp / "OTRO.YAP");
  EXPECT_EQ(ReadFile(tmp / "Otro.YAp"), "estado");
  EXPECT_FALSE(Exists(tmp / "OTRO.YAP"));
  fs.Copy(tmp / "doc.yap", tmp / "copia.jpg");
  EXPECT_EQ(ReadFile(tmp / "copia.jpg"), "estado");
  EXPECT_THROW(fs.Copy(tmp / "falta.jpg", tmp / "x.jpg"), RuntimeError);
  EXPECT_THROW(fs.Copy(tmp / "doc.yap", tmp / "no_existe/x.jpg"), RuntimeError);

  fs.MakeDir(tmp / "LOG");
  EXPECT_TRUE(fs.DirExists(tmp / "log"));
  EXPECT_THROW(fs.MakeDir(tmp / "log"), RuntimeError);
  EXPECT_THROW(fs.MakeDir(tmp / "a/b"), RuntimeError);  // one level only

  fs.Delete(tmp / "COPIA.JPG");
  EXPECT_FALSE(Exists(tmp / "copia.jpg"));
  EXPECT_THROW(fs.Delete(tmp / "copia.jpg"), RuntimeError);

  std::vector<std::string> left = ReaddirOrder(tmp.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".", "..", "DOC.YAP", "LOG", "Otro.YAp"}));
}

TEST(FileSystemTest, WritesReplaceAppendAndFail) {
  TempDir tmp;
  FileSystem& fs = RealFileSystem();
  fs.WriteAll(tmp / "a.txt", "largo contenido");
  fs.WriteAll(tmp / "A.TXT", "corto");
  EXPECT_EQ(ReadFile(tmp / "a.txt"), "corto");
  EXPECT_FALSE(Exists(tmp / "A.TXT"));

  WriteFile(tmp / "doc.idx", "viejo");
  chmod((tmp / "doc.idx").c_str(), 0640);
  fs.WriteAtomic(tmp / "DOC.IDX", "nuevo\r\n");
  EXPECT_EQ(ReadFile(tmp / "doc.idx"), "nuevo\r\n");
  struct stat st;
  ASSERT_EQ(stat((tmp / "doc.idx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  fs.WriteAtomic(tmp / "nuevo.idx", "");
  EXPECT_TRUE(Exists(tmp / "nuevo.idx"));

  fs.Append(tmp / "log.txt", "1\r\n");
  EXPECT_TRUE(fs.AppendLocked(tmp / "LOG.TXT", "2\r\n"));
  EXPECT_EQ(ReadFile(tmp / "log.txt"), "1\r\n2\r\n");
  EXPECT_FALSE(fs.AppendLocked(tmp / "no_existe/log.txt", "x"));
  EXPECT_THROW(fs.Append(tmp / "no_existe/log.txt", "x"), RuntimeError);
  EXPECT_THROW(fs.WriteAll(tmp / "no_existe/a.txt", "x"), RuntimeError);
  EXPECT_THROW(fs.WriteAtomic(tmp / "no_existe/a.txt", "x"), RuntimeError);

  // No helper file is left behind by the atomic writes.
  for (const std::string& n : ReaddirOrder(tmp.path()))
    EXPECT_EQ(n.find("qstmp"), std::string::npos) << n;
}

TEST(FileSystemTest, FaultyFileSystemFailsTheChosenCall) {
  TempDir tmp;
  FaultyFileSystem fs(RealFileSystem());
  fs.FailNth(FaultyFileSystem::Op::kWrite, 2, ENOSPC);
  fs.WriteAll(tmp / "1.txt", "a");
  try {
    fs.WriteAtomic(tmp / "2.txt", "b");
    FAIL() << "no failure";
  } catch (const RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("No queda espacio en el dispositivo"), std::string::npos);
  }
  EXPECT_FALSE(Exists(tmp / "2.txt"));
  fs.WriteAll(tmp / "3.txt", "c");  // one failure only
  fs.FailNth(FaultyFileSystem::Op::kRename, 1, EACCES, -1);
  EXPECT_THROW(fs.Rename(tmp / "1.txt", tmp / "4.txt"), RuntimeError);
  EXPECT_THROW(fs.Rename(tmp / "1.txt", tmp / "4.txt"), RuntimeError);
  fs.Heal();
  fs.Rename(tmp / "1.txt", tmp / "4.txt");
  EXPECT_EQ(fs.calls(FaultyFileSystem::Op::kRename), 3);
  EXPECT_EQ(fs.log().back(), "rename " + (tmp / "1.txt") + " -> " + (tmp / "4.txt"));
}

// Runs `body` in a child process that holds it until the parent lets it go.
class ChildHolding {
 public:
  template <typename F>
  explicit ChildHolding(F body) {
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      char ok = body() ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(3);
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ok_ = ok == 'y';
  }
  ~ChildHolding() { Release(); }
  bool ok() const { return ok_; }
  void Release() {
    if (pid_ <= 0) return;
    // A kill rather than a message: a later child holds copies of this
    // child's pipes, so closing them would not reach it.
    kill(pid_, SIGKILL);
    close(go_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool ok_ = false;
};

TEST(FileSystemTest, LocksAcrossProcesses) {
  TempDir tmp;
  FileSystem& fs = RealFileSystem();
  WriteFile(tmp / "pagina.txt", "texto");
  EXPECT_TRUE(fs.IsFree(tmp / "PAGINA.TXT"));
  EXPECT_FALSE(fs.IsFree(tmp / "falta.txt"));
  EXPECT_FALSE(fs.IsFree(tmp.path()));
  {
    ChildHolding child([&] {
      static HeldLock lock;
      lock.Acquire(tmp / "pagina.txt", false);
      return lock.held();
    });
    ASSERT_TRUE(child.ok());
    EXPECT_FALSE(fs.IsFree(tmp / "pagina.txt"));
    EXPECT_FALSE(fs.AppendLocked(tmp / "pagina.txt", "perdida"));
    HeldLock mine;
    EXPECT_THROW(mine.Acquire(tmp / "pagina.txt", true), RuntimeError);
    EXPECT_EQ(ReadFile(tmp / "pagina.txt"), "texto");  // not truncated by the failed attempt
    child.Release();
    EXPECT_TRUE(fs.IsFree(tmp / "pagina.txt"));
    EXPECT_TRUE(fs.AppendLocked(tmp / "pagina.txt", "+"));
  }
  EXPECT_EQ(ReadFile(tmp / "pagina.txt"), "texto+");
}

TEST(FileSystemTest, HeldLockIsKeptFromChildrenAndReleased) {
  TempDir tmp;
  HeldLock ctl;
  WriteFile(tmp / "ocr.ctl", "antiguo");
  ctl.Acquire(tmp / "OCR.CTL", true);
  ctl.Write("INI(31/01/2011 9:05:07)\r\n");
  EXPECT_EQ(ReadFile(tmp / "ocr.ctl"), "INI(31/01/2011 9:05:07)\r\n");
  EXPECT_FALSE(RealFileSystem().IsFree(tmp / "ocr.ctl"));
  // Every descriptor on the marker file is close-on-exec.
  int found = 0;
  for (const std::string& n : ReaddirOrder("/proc/self/fd")) {
    if (n == "." || n == "..") continue;
    char target[4096];
    ssize_t len = readlink(("/proc/self/fd/" + n).c_str(), target, sizeof(target) - 1);
    if (len <= 0 || std::string(target, len) != tmp / "ocr.ctl") continue;
    ++found;
    EXPECT_TRUE(fcntl(std::stoi(n), F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_EQ(found, 1);
  HeldLock moved = std::move(ctl);
  EXPECT_FALSE(ctl.held());
  EXPECT_TRUE(moved.held());
  moved.Release();
  EXPECT_TRUE(RealFileSystem().IsFree(tmp / "ocr.ctl"));
  EXPECT_THROW(ctl.Acquire(tmp / "no_existe/ocr.ctl", true), RuntimeError);
}

// A FIFO or a device where a file is expected is refused at once, never
// waited on: reads, writes, copies, appends and the lock all fail or say
// "not there" without blocking (the test would hang otherwise).
TEST(FileSystemTest, OnlyRegularFilesAreOpenedAndNothingBlocks) {
  TempDir tmp;
  ASSERT_EQ(mkfifo((tmp / "f1.txt").c_str(), 0666), 0);
  WriteFile(tmp / "copia.txt", "c");
  FileSystem& fs = RealFileSystem();
  const std::string fifo = tmp / "F1.TXT";  // found without regard to case
  EXPECT_FALSE(fs.FileExists(fifo));
  EXPECT_TRUE(fs.AnyExists(fifo));
  EXPECT_FALSE(fs.IsFree(fifo));
  for (auto op : std::vector<std::function<void()>>{
           [&] { fs.ReadAll(fifo); }, [&] { fs.WriteAll(fifo, "x"); },
           [&] { fs.Append(fifo, "x"); }, [&] { fs.Copy(fifo, tmp / "copia.txt"); },
           [&] { fs.ReadAll("/dev/zero"); }}) {
    try {
      op();
      ADD_FAILURE() << "a FIFO was taken for a file";
    } catch (const RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("no es un archivo normal"), std::string::npos)
          << e.what();
    }
  }
  EXPECT_FALSE(fs.AppendLocked(fifo, "x"));
  HeldLock lock;
  EXPECT_THROW(lock.Acquire(fifo, true), RuntimeError);
  EXPECT_EQ(fs.List(tmp / "*.txt"), std::vector<std::string>{"copia.txt"});
  // A copy onto the FIFO's name replaces it, as it replaces any file.
  fs.Copy(tmp / "copia.txt", fifo);
  EXPECT_EQ(fs.ReadAll(fifo), "c");
}

// Below a shared folder no link is followed: a link is neither a file nor a
// folder, reading through it or writing through it fails with a message that
// says so, and the outside file is left as it was. Elsewhere links work.
TEST(FileSystemTest, LinksBelowSharedFoldersAreNeverFollowed) {
  TempDir tmp;
  mkdir((tmp / "cola").c_str(), 0777);
  mkdir((tmp / "fuera").c_str(), 0777);
  WriteFile(tmp / "fuera/secreto.jpg", "secreto");
  ASSERT_EQ(symlink((tmp / "fuera/secreto.jpg").c_str(), (tmp / "cola/leak_1.jpg").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "fuera/nuevo.txt").c_str(), (tmp / "cola/s1.txt").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "fuera").c_str(), (tmp / "cola/lnk").c_str()), 0);
  FileSystem& fs = RealFileSystem();
  EXPECT_EQ(fs.ReadAll(tmp / "cola/leak_1.jpg"), "secreto");  // not shared yet
  SetSharedFolders({tmp / "cola"});
  struct Restore {
    ~Restore() { SetSharedFolders({}); }
  } restore;
  for (const char* p : {"cola/leak_1.jpg", "cola/LNK/secreto.jpg", "cola/s1.txt"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(fs.FileExists(tmp / p));
    EXPECT_FALSE(fs.IsFree(tmp / p));
    try {
      fs.ReadAll(tmp / p);
      ADD_FAILURE() << "read through a link";
    } catch (const RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("enlace simb\xF3lico"), std::string::npos) << e.what();
    }
    EXPECT_THROW(fs.Copy(tmp / p, tmp / "cola/copia.jpg"), RuntimeError);
  }
  EXPECT_FALSE(fs.DirExists(tmp / "cola/lnk"));
  EXPECT_THROW(fs.WriteAll(tmp / "cola/S1.TXT", "texto"), RuntimeError);
  EXPECT_THROW(fs.Append(tmp / "cola/s1.txt", "texto"), RuntimeError);
  EXPECT_FALSE(fs.AppendLocked(tmp / "cola/s1.txt", "texto"));
  EXPECT_THROW(fs.WriteAll(tmp / "cola/lnk/otro.txt", "texto"), RuntimeError);
  EXPECT_THROW(fs.Delete(tmp / "cola/lnk/secreto.jpg"), RuntimeError);
  EXPECT_THROW(fs.ReadAll(tmp / "cola/../fuera/secreto.jpg"), RuntimeError);
  EXPECT_FALSE(Exists(tmp / "fuera/nuevo.txt"));
  EXPECT_FALSE(Exists(tmp / "fuera/otro.txt"));
  EXPECT_EQ(ReadFile(tmp / "fuera/secreto.jpg"), "secreto");
  EXPECT_TRUE(fs.List(tmp / "cola/*").empty());
  // A copy or an atomic write onto a link's name replaces the link itself.
  WriteFile(tmp / "cola/p.jpg", "pagina");
  fs.Copy(tmp / "cola/p.jpg", tmp / "cola/leak_1.jpg");
  EXPECT_EQ(ReadFile(tmp / "cola/leak_1.jpg"), "pagina");
  EXPECT_EQ(ReadFile(tmp / "fuera/secreto.jpg"), "secreto");
  // Deleting a link removes the link, and the name can then be written.
  fs.Delete(tmp / "cola/s1.txt");
  fs.WriteAll(tmp / "cola/s1.TXT", "texto");
  EXPECT_EQ(ReadFile(tmp / "cola/s1.TXT"), "texto");
  EXPECT_FALSE(Exists(tmp / "fuera/nuevo.txt"));
}

// New files are never writable by other users; logs are 0640 and the held
// lock 0660 whatever the umask. A file made afresh is made exclusively: a link
// planted under its name is never written through.
TEST(FileSystemTest, ModesOfNewFilesHoldUnderAnyUmask) {
  TempDir tmp;
  FileSystem& fs = RealFileSystem();
  auto mode = [&](const std::string& rel) {
    struct stat st;
    return lstat((tmp / rel).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  for (mode_t mask : {mode_t{0}, mode_t{002}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    mode_t old = umask(mask);
    fs.AppendLocked(tmp / "traza.log", "linea\r\n");
    fs.Append(tmp / "conexion.log", "linea\r\n");
    fs.WriteAll(tmp / "doc.txt", "texto");
    fs.Copy(tmp / "doc.txt", tmp / "copia.txt");
    HeldLock lock;
    lock.Acquire(tmp / "ocr.ctl", true);
    umask(old);
    EXPECT_EQ(mode("traza.log"), 0640);
    EXPECT_EQ(mode("conexion.log"), 0640);
    EXPECT_EQ(mode("ocr.ctl"), 0660);
    EXPECT_EQ(mode("doc.txt"), 0664 & ~mask);
    EXPECT_EQ(mode("copia.txt"), 0664 & ~mask);
    for (const char* f : {"traza.log", "conexion.log", "doc.txt", "copia.txt", "ocr.ctl"})
      unlink((tmp / f).c_str());
  }
  SetSharedFolders({tmp.path()});
  ASSERT_EQ(symlink((tmp / "fuera.txt").c_str(), (tmp / "nuevo.txt").c_str()), 0);
  EXPECT_THROW(fs.WriteAll(tmp / "nuevo.txt", "texto"), RuntimeError);
  SetSharedFolders({});
  EXPECT_FALSE(Exists(tmp / "fuera.txt"));
}

TEST(FileSystemTest, SingleInstancePerProgramPath) {
  TempDir tmp;
  const std::string exe = "/opt/qorscan/qorscan";
  auto held = [&](const std::string& program, InstanceLock want) {
    return [&tmp, program, want] { return AcquireSingleInstance(tmp.path(), program) == want; };
  };
  ChildHolding first(held(exe, InstanceLock::kHeld));
  ASSERT_TRUE(first.ok());
  ChildHolding second(held(exe, InstanceLock::kOtherRuns));
  EXPECT_TRUE(second.ok());
  ChildHolding elsewhere(held("/srv/otro/qorscan", InstanceLock::kHeld));
  EXPECT_TRUE(elsewhere.ok());
  first.Release();
  ChildHolding again(held(exe, InstanceLock::kHeld));
  EXPECT_TRUE(again.ok());
}

// The lock lives where other users cannot write: the program folder unless
// others may write it, else the user's runtime folder; never a shared TEMP.
// A FIFO planted under its name is no lock held by anybody.
TEST(FileSystemTest, SingleInstanceLockOnlyWhereOthersCannotWrite) {
  TempDir tmp;
  mkdir((tmp / "app").c_str(), 0755);
  mkdir((tmp / "comun").c_str(), 0777);
  chmod((tmp / "comun").c_str(), 01777);
  mkdir((tmp / "run").c_str(), 0700);
  const std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
  EXPECT_EQ(SingleInstanceFolder(tmp / "app"), tmp / "app/");
  EXPECT_EQ(SingleInstanceFolder(tmp / "comun/"), tmp / "run/");
  setenv("XDG_RUNTIME_DIR", (tmp / "comun").c_str(), 1);
  EXPECT_EQ(SingleInstanceFolder(tmp / "comun/"), "");
  if (saved.empty())
    unsetenv("XDG_RUNTIME_DIR");
  else
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  std::string detail;
  EXPECT_EQ(AcquireSingleInstance("", "/opt/q/qorscan", &detail), InstanceLock::kUnavailable);
  EXPECT_FALSE(detail.empty());
  const std::string exe = "/opt/q/qorscan";
  {
    ChildHolding taker(
        [&] { return AcquireSingleInstance(tmp / "app", exe) == InstanceLock::kHeld; });
    ASSERT_TRUE(taker.ok());
  }
  std::vector<std::string> locks = RealFileSystem().List(tmp / "app/*.lock");
  ASSERT_EQ(locks.size(), 1u);
  unlink((tmp / "app/" + locks[0]).c_str());
  ASSERT_EQ(mkfifo((tmp / "app/" + locks[0]).c_str(), 0666), 0);
  ChildHolding planted([&] {
    std::string why;
    return AcquireSingleInstance(tmp / "app", exe, &why) == InstanceLock::kUnavailable &&
           why.find("no es un archivo normal") != std::string::npos;
  });
  EXPECT_TRUE(planted.ok());
}

}  // namespace
}  // namespace platform
