#include <memory>

#include "platform/error.h"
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

class PageOcrRequestTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    ocr = tmp / "ocr/";
    std::filesystem::create_directories(ocr);
    PBL_PATH_SCAN2PDF = wq;
    PBL_DIR_OCR = ocr;
  }
  // A document: its index file, its pages (content = name) and its state.
  void Doc(const std::string& base, const std::string& idx, std::initializer_list<const char*> pages) {
    for (const char* p : pages) Put("wq/" + std::string(p), p);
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
  EXPECT_TRUE(FPBL_0100_REVISA_YAo());
  EXPECT_EQ(ReadFile(ocr + "doc_OCR.jpg"), "p1.jpg");
  EXPECT_FALSE(Exists(ocr + "doc_OCR.txt"));
  EXPECT_FALSE(Exists(wq + "doc.txt"));
  EXPECT_FALSE(Exists(wq + "doc.YAo"));
  EXPECT_EQ(ReadFile(wq + "doc.YAp"), "");
  EXPECT_EQ(ReadFile(wq + "p1.jpg"), "p1.jpg");  // copied, never moved
}

TEST_F(PageOcrRequestTest, PagesOfLongerDocumentsKeepTheirNames) {
  Doc("dos", ">p1.jpg\r\n>p2.jpg\r\n", {"p1.jpg", "p2.jpg"});
  Doc("tres", ">t1.jpg\r\n>t2.jpg\r\n>t3.1.jpg\r\n", {"t1.jpg", "t3.1.jpg"});  // t2 missing
  Put("ocr/p1.txt", "viejo");
  Put("ocr/t3.1.txt", "viejo");
  EXPECT_TRUE(FPBL_0100_REVISA_YAo());
  EXPECT_EQ(ReadFile(ocr + "p1.jpg"), "p1.jpg");
  EXPECT_EQ(ReadFile(ocr + "p2.jpg"), "p2.jpg");
  EXPECT_FALSE(Exists(ocr + "p1.txt"));
  EXPECT_EQ(ReadFile(ocr + "t1.jpg"), "t1.jpg");
  EXPECT_FALSE(Exists(ocr + "t2.jpg"));
  EXPECT_EQ(ReadFile(ocr + "t3.1.jpg"), "t3.1.jpg");
  EXPECT_FALSE(Exists(ocr + "t3.1.txt"));  // the engine's text of «t3.1.jpg»
  EXPECT_TRUE(Exists(wq + "dos.YAp"));
  EXPECT_TRUE(Exists(wq + "tres.YAp"));
}

TEST_F(PageOcrRequestTest, DocumentsWithDotsInTheirNamesDoNotShareCopies) {
  Doc("a.1", ">x.jpg\r\n", {"x.jpg"});
  Doc("a.2", ">y.jpg\r\n", {"y.jpg"});
  EXPECT_TRUE(FPBL_0100_REVISA_YAo());
  EXPECT_EQ(ReadFile(ocr + "a.1_OCR.jpg"), "x.jpg");
  EXPECT_EQ(ReadFile(ocr + "a.2_OCR.jpg"), "y.jpg");
  EXPECT_FALSE(Exists(ocr + "a_OCR.jpg"));
}

TEST_F(PageOcrRequestTest, DocumentsWithoutPagesOrIndexFile) {
  Doc("vacio", "IDOCU=FAC\r\n", {});
  Doc("faltan", ">no1.jpg\r\n>no2.jpg\r\n", {});
  Doc("fuera", ">../secreto.jpg\r\n>/etc/hostname\r\n", {});
  Put("secreto.jpg", "secreto");
  Put("wq/espera.YAo", "");
  EXPECT_TRUE(FPBL_0100_REVISA_YAo());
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
  EXPECT_FALSE(FPBL_0100_REVISA_YAo());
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
