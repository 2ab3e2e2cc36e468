#include "imaging/indexing_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "runtime/settings.h"
#include "testing/test_env.h"

namespace {

struct Area {
  const char* name;
  int pag;
};
struct Index {
  const char* id;
  const char* area;
  int marca;
};

std::unique_ptr<DocumentRecord> Record(const std::string& path_idx, int pages,
                                       std::vector<Area> areas, std::vector<Index> indexes) {
  auto g = std::make_unique<DocumentRecord>();
  g->index_path = path_idx;
  size_t s = path_idx.find_last_of('/');
  g->index_name = s == std::string::npos ? path_idx : path_idx.substr(s + 1);
  g->doc_type = "FAC";
  g->supplier_template = "B00000000_1";
  for (int p = 0; p < pages; ++p) g->pages.push_back("/wq/p" + std::to_string(p + 1) + ".jpg");
  for (const Area& a : areas) {
    TemplateArea& t = g->areas.emplace_back();
    t.name = a.name;
    t.page = static_cast<int16_t>(a.pag);
  }
  for (const Index& i : indexes) {
    IndexEntry& t = g->indexes.emplace_back();
    t.id = i.id;
    t.area = i.area;
    t.mark = static_cast<int16_t>(i.marca);
  }
  return g;
}

// Records the piece each index was given and answers it as the value.
struct PieceRecorder {
  std::vector<std::string> calls;  // "<ID>:<piece>"
  IndexReader reader() {
    return [this](DocumentRecord& g, int16_t& i, std::string& piece) {
      calls.push_back(g.indexes[i].id + ":" + piece);
      return piece;
    };
  }
};

TEST(AreaPieceTest, SplitsAtEitherMarker) {
  struct Case {
    const char* rest;
    const char* piece;
    const char* after;
  } cases[] = {
      {"A1 @ FINAL AREA @ B2 @ FINAL AREA @", "A1 ", " B2 @ FINAL AREA @"},
      {" B2 @ FINAL AREA @", " B2 ", ""},  // the marker ends the text
      {"A1 FINAL AREA B2", "A1 ", " B2"},  // read without "@"
      {"x FINAL AREA y @ FINAL AREA @ z", "x ", " y @ FINAL AREA @ z"},
      {"A1 \r\n@FINAL AREA@B2 \r\n@FINAL AREA@", "A1 \r\n@", "@B2 \r\n@FINAL AREA@"},
      {"no marker", "no marker", "no marker"},
      {"", "", ""},
      {"A FINAL AREA.", "A ", ""},  // marker ends at the second-to-last character
      {"A FINAL AREA.x", "A ", ".x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(AreaPiece(c.rest), c.piece);
    EXPECT_EQ(AfterAreaPiece(c.rest), c.after);
  }
}

TEST(RecognizeAreaTextsTest, PiecesGoToTheirAreas) {
  PieceRecorder rec;
  // Two indexes on one area; a second area of the same name; an area without
  // page image (PAG 0) still takes its piece; a left-out index takes nothing.
  auto g =
      Record("/wq/doc.idx", 1, {{"A", 1}, {"A", 1}, {"Z", 0}, {"N", -9999}, {"B", 1}, {"L", 1}},
             {{"I1", "A", 0},
              {"I2", "A", 0},
              {"IZ", "Z", 0},
              {"IN", "N", 0},
              {"IB", "B", 0},
              {"IL", "L", -1}});
  g->indexes[5].value = "antes";
  RecognizeAreaTexts(*g, "a @ FINAL AREA @ z @ FINAL AREA @ b @ FINAL AREA @", rec.reader());
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"I1:a ", "I2:a ", "IZ: z ", "IB: b "}));
  EXPECT_EQ(g->indexes[3].value, "");       // area without page: never valued
  EXPECT_EQ(g->indexes[5].value, "antes");  // left out
  EXPECT_EQ(g->indexes[0].done, 1);
}

// An area on a page the document lacks (PAG 2 on a one-page invoice) before
// the others, and a second area of one name: each later area still reads its
// own text, in both modes. The texts are those the engine writes for what the
// cut leaves (areas 1 and 3 only; see the area cut tests).
TEST(IndexingRunTest, AreasWithoutPageAndSecondNamesKeepThePiecesInStep) {
  struct Case {
    const char* nomerge;
    std::vector<std::pair<const char*, const char*>> texts;  // file, content
  } cases[] = {
      {"1", {{"doc_AREA_1.txt", "17/12/2026\n"}, {"doc_AREA_3.txt", "1.493,82\n"}}},
      {"0", {{"doc_AREA.txt", "FINAL AREA\n17/12/2026\nFINAL AREA\n1.493,82\nFINAL AREA\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nomerge);
    test_env::Folders f;
    settings.one_image_per_area = c.nomerge;
    const std::string idx = f.wq + "doc.idx";
    testing_util::WriteFile(idx, "IDOCU=FAC\r\n>p1.jpg\r\n");
    for (const auto& [file, content] : c.texts) testing_util::WriteFile(f.ocr + file, content);
    auto g = Record(idx, 1, {{"NUM", 2}, {"FECHA", 1}, {"FECHA", 1}, {"TOTAL", 1}},
                    {{"NUMFAC", "NUM", 0}, {"FECHA", "FECHA", 0}, {"TOTAL", "TOTAL", 0}});
    for (int m = 0; m < std::ssize(g->indexes); ++m) g->indexes[m].token = "1";

    auto copy = std::make_unique<DocumentRecord>(*g);
    PieceRecorder rec;
    RecognizeAreaTexts(*copy, GatherAreaText(*copy, "doc"), rec.reader());
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].find_first_not_of(" \r\n@", 7), std::string::npos) << rec.calls[0];
    EXPECT_NE(rec.calls[1].find("FECHA:"), std::string::npos);
    EXPECT_NE(rec.calls[1].find("17/12/2026"), std::string::npos) << rec.calls[1];
    EXPECT_EQ(rec.calls[1].find("1.493,82"), std::string::npos) << rec.calls[1];
    EXPECT_NE(rec.calls[2].find("TOTAL:"), std::string::npos);
    EXPECT_NE(rec.calls[2].find("1.493,82"), std::string::npos) << rec.calls[2];

    // The whole run writes each value under its own index (per area the
    // first token keeps the "@" of the marker before it).
    ASSERT_TRUE(IndexDocumentAreas(*g));
    const std::string out = testing_util::ReadFile(idx);
    const std::string at = c.nomerge[0] == '1' ? "@" : "";
    EXPECT_NE(out.find("\r\nNUMFAC=\r\nFECHA=" + at + "17/12/2026\r\nTOTAL=" + at + "1.493,82\r\n"),
              std::string::npos)
        << out;
  }
}

TEST(IndexingRunTest, PerAreaTextsAndRewrittenIndexFile) {
  test_env::Folders f;
  settings.one_image_per_area = "1";
  const std::string idx = f.wq + "a.1.idx";
  testing_util::WriteFile(idx,
                          "# note\r\n>p1.jpg\r\n$DPI=300\r\nIDOCU=FAC\r\nSUBDOC=B00000000_1\r\n"
                          "CLIENTE=X\r\nFECHA=vieja\r\n");
  auto g = Record(idx, 1, {{"A", 1}, {"B", 1}},
                  {{"FECHA", "A", 0}, {"TOTAL", "B", 0}, {"NADA", "", 0}, {"FUERA", "", 0}});
  g->indexes[3].mode = "B";  // does not apply, no value: no line
  testing_util::WriteFile(f.ocr + "a.1_AREA_0.txt", "17/12/2026\n");
  testing_util::WriteFile(f.ocr + "a.1_AREA_1.txt", "1.234,56\n");
  // Another document sharing the first part of the name must not be read.
  testing_util::WriteFile(f.ocr + "a_AREA_0.txt", "otro\n");

  std::string text = GatherAreaText(*g, "a.1");
  EXPECT_NE(text.find("17/12/2026"), std::string::npos);
  EXPECT_EQ(text.find("otro"), std::string::npos);
  PieceRecorder rec;
  RecognizeAreaTexts(*g, text, rec.reader());
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[1].rfind("TOTAL:@", 0), 0u) << rec.calls[1];  // starts with the "@"

  g->indexes[0].value = "2026/12/17";
  g->indexes[1].value = "1234.56";
  EXPECT_EQ(IndexFileContent(*g, testing_util::ReadFile(idx)),
            "IDOCU=FAC\r\nSUBDOC=B00000000_1\r\nFECHA=2026/12/17\r\nTOTAL=1234.56\r\nNADA=\r\n"
            "# note\r\n>p1.jpg\r\n$DPI=300\r\n");
}

TEST(IndexingRunTest, WholeRunOverTheMosaicText) {
  test_env::Folders f;
  const std::string idx = f.wq + "doc.idx";
  testing_util::WriteFile(idx, "IDOCU=FAC\r\n>p1.jpg\r\n");
  testing_util::WriteFile(f.ocr + "doc_AREA.txt", "Total 12\nFINAL AREA\n");
  auto g = Record(idx, 1, {{"A", 1}}, {{"TOTAL", "A", 0}});
  ASSERT_TRUE(IndexDocumentAreas(*g));
  std::string out = testing_util::ReadFile(idx);
  EXPECT_EQ(out.rfind("IDOCU=FAC\r\nSUBDOC=B00000000_1\r\nTOTAL=", 0), 0u) << out;
  EXPECT_NE(out.find("\r\n>p1.jpg\r\n"), std::string::npos) << out;
}

// The real file system whose atomic rewrite fails (a full disk).
class FullDisk : public platform::FileSystem {
 public:
  platform::FileSystem& r = platform::RealFileSystem();
  std::string Resolve(const std::string& p) override { return r.Resolve(p); }
  bool FileExists(const std::string& p) override { return r.FileExists(p); }
  bool DirExists(const std::string& p) override { return r.DirExists(p); }
  bool AnyExists(const std::string& p) override { return r.AnyExists(p); }
  std::vector<std::string> List(const std::string& p) override { return r.List(p); }
  void Delete(const std::string& p) override { r.Delete(p); }
  void Rename(const std::string& a, const std::string& b) override { r.Rename(a, b); }
  void Copy(const std::string& a, const std::string& b) override { r.Copy(a, b); }
  void MakeDir(const std::string& p) override { r.MakeDir(p); }
  int64_t FileLen(const std::string& p) override { return r.FileLen(p); }
  std::string ReadAll(const std::string& p) override { return r.ReadAll(p); }
  void WriteAll(const std::string& p, const std::string& d) override { r.WriteAll(p, d); }
  void WriteAtomic(const std::string&, const std::string&) override {
    throw platform::RuntimeError("No queda espacio en el dispositivo");
  }
  bool AppendLocked(const std::string& p, const std::string& d) override {
    return r.AppendLocked(p, d);
  }
  void Append(const std::string& p, const std::string& d) override { r.Append(p, d); }
  bool IsFree(const std::string& p) override { return r.IsFree(p); }
};

TEST(IndexingRunTest, FullDiskKeepsTheOldIndexFile) {
  test_env::Folders f;
  FullDisk disk;
  platform::Plat().fs = &disk;
  const std::string idx = f.wq + "doc.idx";
  const std::string old = "IDOCU=FAC\r\nTOTAL=5\r\n>p1.jpg\r\n";
  testing_util::WriteFile(idx, old);
  testing_util::WriteFile(f.ocr + "doc_AREA.txt", "Total 12\nFINAL AREA\n");
  auto g = Record(idx, 1, {{"A", 1}}, {{"TOTAL", "A", 0}});
  EXPECT_FALSE(IndexDocumentAreas(*g));
  EXPECT_EQ(testing_util::ReadFile(idx), old);
}

TEST(IndexingRunTest, FailuresAndAMissingIndexFile) {
  test_env::Folders f;
  auto g = Record(f.wq + "gone.idx", 1, {{"A", 1}}, {{"TOTAL", "A", 0}});
  EXPECT_TRUE(IndexDocumentAreas(*g));  // nothing to rewrite
  EXPECT_FALSE(testing_util::Exists(f.wq + "gone.idx"));
  settings.one_image_per_area = "x";
  EXPECT_FALSE(IndexDocumentAreas(*g));
}

}  // namespace

namespace {

// Cross-checks as the indexing run applies them, with their trace lines.
TEST(IndexingRunTest, CrossChecksCorrectWhatTheEvidenceSettlesAndTraceIt) {
  test_env::Folders f;
  auto g = Record(f.wq + "doc.idx", 1, {{"A", 1}},
                  {{"EMI_NIF", "A", 0}, {"TOTAL", "A", 0}, {"FECHA", "A", 0}, {"NUMFAC", "A", 0}});
  g->template_tax_id = "24356781B";
  g->indexes[1].format = "9.999,9";
  g->indexes[2].format = "DD de mmm de YYYY";
  g->indexes[3].format = "X";
  int asked = 0;
  const SupplierIds none = [&] {
    ++asked;
    return std::vector<std::string>{};
  };
  EXPECT_EQ(CrossChecked(*g, 0, "2435681B", "doc", none), "24356781B");
  EXPECT_EQ(CrossChecked(*g, 1, "1.000.13", "doc", none), "1000.13");
  EXPECT_EQ(CrossChecked(*g, 2, "2026/marc/06", "doc", none), "2026/03/06");
  // What must stay: a value that passes, text indexes, a value already right.
  EXPECT_EQ(CrossChecked(*g, 0, "B18345678", "doc", none), "B18345678");
  EXPECT_EQ(CrossChecked(*g, 0, "B1834567B", "doc", none), "B1834567B");  // no supplier near
  EXPECT_EQ(CrossChecked(*g, 3, "1.000.13", "doc", none), "1.000.13");
  EXPECT_EQ(CrossChecked(*g, 1, "1000.13", "doc", none), "1000.13");
  EXPECT_EQ(CrossChecked(*g, 2, "2026/03/06", "doc", none), "2026/03/06");
  EXPECT_EQ(asked, 1);  // only for «B1834567B»: it fails and the template does not settle it
  const std::string log = testing_util::ReadFile(f.temp + "qorscan.log");
  for (const char* line : {"OCRCORRIGE:doc: EMI_NIF leído «2435681B», escrito «24356781B»",
                           "doc: TOTAL leído «1.000.13», escrito «1000.13»",
                           "doc: FECHA leído «2026/marc/06», escrito «2026/03/06»"}) {
    EXPECT_NE(log.find(platform::Utf8ToCp1252(line)), std::string::npos) << line << "\n" << log;
  }
  size_t lines = 0;
  for (size_t p = log.find("OCRCORRIGE:"); p != std::string::npos;
       p = log.find("OCRCORRIGE:", p + 1))
    ++lines;
  EXPECT_EQ(lines, 3u);

  // The label misread, nothing after it: the template's identifier in its
  // area; an area without it keeps the empty value.
  g->indexes[0].labels = "CIF:";
  g->indexes[0].format = "NIF";
  g->template_tax_id = "A28456788";
  const IndexReader read = CrossCheckedReader("doc");
  int16_t m = 0;
  std::string piece = "CIE A-28.456.788. \r\n";
  EXPECT_EQ(read(*g, m, piece), "A28456788");
  piece = "CIE B-99.999.999 \r\n";
  EXPECT_EQ(read(*g, m, piece), "");
  // One read that fails the check, a blank read inside it: the same; one
  // that passes is another identifier and stays.
  g->template_tax_id = "B50111222";
  piece = "CIF: B-50.111 222 \r\n";
  EXPECT_EQ(read(*g, m, piece), "B50111222");
  piece = "CIF: B-18.345.678 \r\nB50111222 \r\n";
  EXPECT_EQ(read(*g, m, piece), "B18345678");
  g->template_tax_id = "A28456788";
  const std::string trace = testing_util::ReadFile(f.temp + "qorscan.log");
  for (const char* line : {"EMI_NIF leído «», escrito «A28456788» (sin valor",
                           "EMI_NIF leído «B50111», escrito «B50111222» (no pasa"})
    EXPECT_NE(trace.find(platform::Utf8ToCp1252(line)), std::string::npos) << line << "\n" << trace;

  settings.cross_check_values = "0";  // values as read
  piece = "CIE A-28.456.788. \r\n";
  EXPECT_EQ(read(*g, m, piece), "");
  g->template_tax_id = "24356781B";
  EXPECT_EQ(CrossChecked(*g, 0, "2435681B", "doc", none), "2435681B");
  EXPECT_EQ(CrossChecked(*g, 1, "1.000.13", "doc", none), "1.000.13");
  EXPECT_EQ(CrossChecked(*g, 2, "2026/marc/06", "doc", none), "2026/marc/06");
}

}  // namespace
