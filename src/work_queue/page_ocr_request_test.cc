#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "config/page_formats.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "testing/template_fixture.h"
#include "work_queue/stages.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;

// The real file system, failing the copy of one named file.
class FailingCopyFs : public platform::FileSystem {
 public:
  explicit FailingCopyFs(std::string fail_to) : fail_to_(std::move(fail_to)) {}
  platform::FileSystem& r = platform::RealFileSystem();
  std::string Resolve(const std::string& p) override { return r.Resolve(p); }
  bool FileExists(const std::string& p) override { return r.FileExists(p); }
  bool DirExists(const std::string& p) override { return r.DirExists(p); }
  bool AnyExists(const std::string& p) override { return r.AnyExists(p); }
  std::vector<std::string> List(const std::string& p) override { return r.List(p); }
  void Delete(const std::string& p) override { r.Delete(p); }
  void Rename(const std::string& a, const std::string& b) override { r.Rename(a, b); }
  void Copy(const std::string& a, const std::string& b) override {
    if (b == fail_to_) throw platform::RuntimeError("Disco lleno: " + b);
    r.Copy(a, b);
  }
  void MakeDir(const std::string& p) override { r.MakeDir(p); }
  int64_t FileLen(const std::string& p) override { return r.FileLen(p); }
  std::string ReadAll(const std::string& p) override { return r.ReadAll(p); }
  void WriteAll(const std::string& p, const std::string& d) override { r.WriteAll(p, d); }
  void WriteAtomic(const std::string& p, const std::string& d) override { r.WriteAtomic(p, d); }
  bool AppendLocked(const std::string& p, const std::string& d) override {
    return r.AppendLocked(p, d);
  }
  void Append(const std::string& p, const std::string& d) override { r.Append(p, d); }
  bool IsFree(const std::string& p) override { return r.IsFree(p); }

 private:
  std::string fail_to_;
};

// A page's content: the first bytes of the format its name says, then its
// name.
std::string PageBytes(const std::string& name) {
  const std::string format = PageFormatOfName(name);
  const std::string start = format == "PDF" ? "%PDF-" : format == "JPEG" ? "\xFF\xD8\xFF" : "";
  return start + name;
}

class PageOcrRequestTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    ocr = tmp / "ocr/";
    std::filesystem::create_directories(ocr);
    settings.work_queue_folder = wq;
    settings.ocr_folder = ocr;
  }
  // A document: its index file, its pages (PageBytes) and its state.
  void Doc(const std::string& base, const std::string& idx,
           std::initializer_list<const char*> pages) {
    for (const char* p : pages) Put("wq/" + std::string(p), PageBytes(p));
    Put("wq/" + base + ".idx", idx);
    Put("wq/" + base + ".YAo", "");
  }
  std::string ocr;
};

TEST_F(PageOcrRequestTest, OnePageDocumentGetsItsCopyNamedAfterTheDocument) {
  Doc("doc", ">p1.jpg\r\n", {"p1.jpg"});
  Put("ocr/doc_OCR.txt", "viejo");
  Put("ocr/doc_OCR.jpg", "copia vieja");
  Put("wq/doc.txt", "texto viejo");
  Put("wq/doc.YAp", "estado viejo");
  EXPECT_TRUE(RunPageOcrRequestStage());
  EXPECT_EQ(ReadFile(ocr + "doc_OCR.jpg"), PageBytes("p1.jpg"));
  EXPECT_FALSE(Exists(ocr + "doc_OCR.txt"));
  EXPECT_FALSE(Exists(wq + "doc.txt"));
  EXPECT_FALSE(Exists(wq + "doc.YAo"));
  EXPECT_EQ(ReadFile(wq + "doc.YAp"), "");
  EXPECT_EQ(ReadFile(wq + "p1.jpg"), PageBytes("p1.jpg"));  // copied, never moved
}

TEST_F(PageOcrRequestTest, PagesOfLongerDocumentsKeepTheirNames) {
  Doc("dos", ">p1.jpg\r\n>p2.jpg\r\n", {"p1.jpg", "p2.jpg"});
  Doc("tres", ">t1.jpg\r\n>t2.jpg\r\n>t3.1.jpg\r\n", {"t1.jpg", "t3.1.jpg"});  // t2 missing
  Put("ocr/p1.txt", "viejo");
  Put("ocr/t3.1.txt", "viejo");
  EXPECT_TRUE(RunPageOcrRequestStage());
  EXPECT_EQ(ReadFile(ocr + "p1.jpg"), PageBytes("p1.jpg"));
  EXPECT_EQ(ReadFile(ocr + "p2.jpg"), PageBytes("p2.jpg"));
  EXPECT_FALSE(Exists(ocr + "p1.txt"));
  EXPECT_EQ(ReadFile(ocr + "t1.jpg"), PageBytes("t1.jpg"));
  EXPECT_FALSE(Exists(ocr + "t2.jpg"));
  EXPECT_EQ(ReadFile(ocr + "t3.1.jpg"), PageBytes("t3.1.jpg"));
  EXPECT_FALSE(Exists(ocr + "t3.1.txt"));  // the engine's text of «t3.1.jpg»
  EXPECT_TRUE(Exists(wq + "dos.YAp"));
  EXPECT_TRUE(Exists(wq + "tres.YAp"));
}

TEST_F(PageOcrRequestTest, DocumentsWithDotsInTheirNamesDoNotShareCopies) {
  Doc("a.1", ">x.jpg\r\n", {"x.jpg"});
  Doc("a.2", ">y.jpg\r\n", {"y.jpg"});
  EXPECT_TRUE(RunPageOcrRequestStage());
  EXPECT_EQ(ReadFile(ocr + "a.1_OCR.jpg"), PageBytes("x.jpg"));
  EXPECT_EQ(ReadFile(ocr + "a.2_OCR.jpg"), PageBytes("y.jpg"));
  EXPECT_FALSE(Exists(ocr + "a_OCR.jpg"));
}

TEST_F(PageOcrRequestTest, DocumentsWithoutPagesOrIndexFile) {
  Doc("vacio", "IDOCU=FAC\r\n", {});
  Doc("faltan", ">no1.jpg\r\n>no2.jpg\r\n", {});
  Doc("fuera", ">../secreto.jpg\r\n>/etc/hostname\r\n", {});
  Put("secreto.jpg", "secreto");
  Put("wq/espera.YAo", "");
  EXPECT_TRUE(RunPageOcrRequestStage());
  EXPECT_TRUE(Exists(wq + "vacio.YAp"));
  EXPECT_TRUE(Exists(wq + "faltan.YAp"));
  EXPECT_TRUE(Exists(wq + "fuera.YAp"));
  EXPECT_FALSE(Exists(ocr + "secreto.jpg"));
  EXPECT_FALSE(Exists(ocr + "fuera_OCR.jpg"));
  EXPECT_FALSE(Exists(ocr + "hostname"));
  EXPECT_TRUE(Exists(wq + "espera.YAo"));  // no index file: it waits
  EXPECT_FALSE(Exists(wq + "espera.YAp"));
}

TEST_F(PageOcrRequestTest, AFailingDocumentWaitsAndTheOthersGoOn) {
  std::string pages;
  for (int i = 0; i < 1002; ++i) pages += ">p.jpg\r\n";
  Doc("malo", pages, {"p.jpg"});
  Put("wq/malo.txt", "texto viejo");
  Doc("copia", ">c1.jpg\r\n>c2.jpg\r\n", {"c1.jpg", "c2.jpg"});
  Doc("bueno", ">b.jpg\r\n", {"b.jpg"});

  platform::ScopedPlatform keep;
  FailingCopyFs fs(ocr + "c2.jpg");
  platform::Plat().fs = &fs;
  EXPECT_FALSE(RunPageOcrRequestStage());
  EXPECT_TRUE(Exists(wq + "malo.YAo"));
  EXPECT_FALSE(Exists(wq + "malo.txt"));  // deleted before the load failed
  EXPECT_TRUE(Exists(wq + "copia.YAo"));
  EXPECT_TRUE(Exists(ocr + "c1.jpg"));  // copies already made stay
  EXPECT_TRUE(Exists(wq + "bueno.YAp"));
  const std::string log = Reports();
  EXPECT_NE(log.find("Error_FP300_CARGAR_IDX:"), std::string::npos);
  EXPECT_NE(log.find("Error_FPBL_0100_REVISA_YAo"), std::string::npos);
  EXPECT_NE(log.find("Disco lleno"), std::string::npos);
}

}  // namespace

namespace {

// Copies in the OCR work folder can never replace the server's own files or
// be pages the engine never reads: such a document stays in ".YAo", copies
// nothing and says why once; a link or a FIFO under a page's name is never
// read. Well-named pages go on.
class PageNameTest : public PageOcrRequestTest {};

TEST_F(PageNameTest, PagesAreConfinedToWhatACopyMayBeCalled) {
  struct Case {
    const char* page;
    bool goes_on;
    const char* said;  // part of the trace line when it stays
  } cases[] = {
      {"ocr.ctl", false, "no es .jpg ni .pdf"},
      {"n1.tif", false, "no es .jpg ni .pdf"},
      {"n1.jpeg", false, "no es .jpg ni .pdf"},
      {"otro_OCR.jpg", false, "nombre de un archivo del servidor"},
      {"v1_AREA.jpg", false, "nombre de un archivo del servidor"},
      {"v1_area_3.JPG", false, "nombre de un archivo del servidor"},
      {"v1_AREA.pdf", false, "nombre de un archivo del servidor"},
      {".oculta.jpg", false, "no sirve para una copia"},
      {"v1_AREA_x.jpg", true, ""},
      {"FACT_OCR_1.jpg", true, ""},
      {"p.1.PDF", true, ""},
  };
  Put("ocr/ocr.ctl", "INI(1/01/2026 9:00:00)\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Doc("doc", ">" + std::string(c.page) + "\r\n>p2.jpg\r\n", {c.page, "p2.jpg"});
    RunPageOcrRequestStage();
    EXPECT_EQ(Exists(wq + "doc.YAo"), !c.goes_on);
    EXPECT_EQ(Exists(ocr + "p2.jpg"), c.goes_on);
    EXPECT_EQ(ReadFile(ocr + "ocr.ctl"), "INI(1/01/2026 9:00:00)\r\n");
    if (!c.goes_on) {
      const std::string log = Reports();
      EXPECT_NE(log.find("Documento doc: no puede seguir: "), std::string::npos) << log;
      EXPECT_NE(log.find(c.said), std::string::npos) << log;
      RunPageOcrRequestStage();  // said once, not on every pass
      EXPECT_EQ(Reports(), log);
    }
    for (const auto& e : std::filesystem::directory_iterator(ocr))
      if (e.path().filename() != "ocr.ctl") std::filesystem::remove(e.path());
    for (const char* f : {"doc.YAo", "doc.YAp"}) std::filesystem::remove(wq + f);
  }
}

TEST_F(PageNameTest, LinksAndFifosAsPagesAreNeverRead) {
  Put("fuera/secreto.jpg", "secreto");
  std::filesystem::create_symlink(tmp / "fuera/secreto.jpg", wq + "leak_1.jpg");
  std::filesystem::create_directory_symlink(tmp / "fuera", wq + "lnk");
  ASSERT_EQ(mkfifo((wq + "f_1.jpg").c_str(), 0666), 0);
  platform::SetSharedFolders({wq, ocr});
  for (const char* page : {"leak_1.jpg", "lnk/secreto.jpg", "f_1.jpg"}) {
    SCOPED_TRACE(page);
    Doc("doc", ">" + std::string(page) + "\r\n", {});
    RunPageOcrRequestStage();
    EXPECT_TRUE(Exists(wq + "doc.YAo"));
    EXPECT_FALSE(Exists(ocr + "doc_OCR.jpg"));
    EXPECT_NE(Reports().find("no es un archivo normal"), std::string::npos) << Reports();
  }
  platform::SetSharedFolders({});
}

}  // namespace
