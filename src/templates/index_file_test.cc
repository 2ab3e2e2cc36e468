#include "templates/index_file.h"

#include <cmath>
#include <memory>

#include "platform/messages.h"
#include "testing/template_fixture.h"

namespace {

class IndexFileTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    // Type FAC: three indexes; supplier template B1_1 below ind/FACTURAS/.
    Put("app/IND/FAC.INI",
        "[GENERAL]\r\nSUBDOC_TIPO=FACTURAS\r\n"
        "[INDICES]\r\n"
        "1=|FECHA|Fecha factura|F|10|YYYY/MM/DD||{@DATE}\r\n"
        "2=|TOTAL|Total|N|12|2\r\n"
        "3=|NIF|NIF proveedor|X|9\r\n");
    document_types.resize(1);
    document_types[0].code = "FAC";
    document_types[0].template_folder = "FACTURAS";
  }
  // Loads wq/doc.idx holding `text` into a fresh record.
  bool Load(const std::string& text) {
    Put("wq/doc.idx", text);
    g = std::make_unique<DocumentRecord>();
    return LoadIndexFile(wq + "doc.idx", *g);
  }
  const IndexEntry& Ind(const std::string& id) {
    for (int i = 0; i < std::ssize(g->indexes); ++i)
      if (g->indexes[i].id == id) return g->indexes[i];
    ADD_FAILURE() << "no index " << id;
    static IndexEntry none;
    return none;
  }
  std::unique_ptr<DocumentRecord> g;
};

TEST_F(IndexFileTest, EveryLineKind) {
  ASSERT_TRUE(
      Load("# IDOCU=X\r\n"
           "idocu=x\r\n"
           "IDOCU=fac\r\n"
           "$DIMX=210\r\n"
           "$DIMY = 297 \r\n"
           "$DPI=\r\n"
           "$OTRA=1\r\n"
           "$SINIGUAL\r\n"
           ">p1.tif\r\n"
           ">\r\n"
           "> p 2.jpg\n"
           "FECHA = 12/03/2010 \r"
           "FECHA=2\r\n"
           "fecha=3\r\n"
           "TOTAL=\r\n"
           "linea sin igual\r\n"
           "\r\n"
           ">sub\\p3.jpg"));
  EXPECT_EQ(g->doc_type, "FAC");  // the later IDOCU line wins, upper-cased
  EXPECT_EQ(g->doc_type_pos, 0);
  EXPECT_EQ(g->index_folder, wq);
  EXPECT_EQ(g->index_name, "doc.idx");
  EXPECT_EQ(g->index_path, wq + "doc.idx");
  EXPECT_EQ(g->loaded_path, wq + "doc.idx");
  EXPECT_EQ(g->dim_x, "210");
  EXPECT_EQ(g->dim_y, "297");
  EXPECT_EQ(g->dpi, "");
  ASSERT_EQ(std::ssize(g->pages), 3);
  EXPECT_EQ(g->pages[0], wq + "p1.tif");
  EXPECT_EQ(g->pages[1], wq + " p 2.jpg");  // page lines are not trimmed
  EXPECT_EQ(g->pages[2], wq + "sub\\p3.jpg");
  ASSERT_EQ(std::ssize(g->indexes), 3);
  EXPECT_EQ(Ind("FECHA").value, "12/03/2010");  // the first exact-case key wins
  EXPECT_EQ(Ind("FECHA").type, "F");
  EXPECT_EQ(Ind("TOTAL").value, "");
  EXPECT_EQ(Ind("NIF").value, "");
  for (int i = 0; i < std::ssize(g->indexes); ++i) {
    EXPECT_EQ(g->indexes[i].mark, 0);
    EXPECT_EQ(g->indexes[i].done, 0);
  }
  EXPECT_EQ(std::ssize(g->areas), 0);  // no SUBDOC: no areas and no reading rules
  EXPECT_EQ(Ind("TOTAL").area, "");
  EXPECT_EQ(Ind("TOTAL").labels, "");
}

TEST_F(IndexFileTest, WithoutDocumentTypeOnlyPagesAreLoaded) {
  ASSERT_TRUE(Load(">a.jpg\r\n>b.jpg\r\nFECHA=1\r\nSUBDOC=B1_1\r\n"));
  EXPECT_EQ(g->doc_type, "");
  EXPECT_EQ(g->supplier_template, "B1_1");
  EXPECT_EQ(std::ssize(g->pages), 2);
  EXPECT_EQ(std::ssize(g->indexes), 0);
  EXPECT_EQ(std::ssize(g->areas), 0);
  EXPECT_EQ(g->doc_type_pos, -1);

  ASSERT_TRUE(Load("# nada\r\n"));
  EXPECT_EQ(std::ssize(g->pages), 0);
}

TEST_F(IndexFileTest, MissingFileKeepsTheRecordsCodes) {
  DocumentRecord rec;
  rec.doc_type = "FAC";
  rec.supplier_template = "";
  rec.pages.resize(4);
  ASSERT_TRUE(LoadIndexFile(wq + "falta.idx", rec));
  EXPECT_EQ(rec.doc_type, "FAC");
  EXPECT_EQ(std::ssize(rec.pages), 0);
  EXPECT_EQ(std::ssize(rec.indexes), 3);  // the type's indexes, without values
  EXPECT_EQ(rec.index_folder, wq);

  DocumentRecord bare;
  ASSERT_TRUE(LoadIndexFile("sin_carpeta.idx", bare));
  EXPECT_EQ(bare.index_folder, "");
  EXPECT_EQ(bare.index_name, "sin_carpeta.idx");
}

TEST_F(IndexFileTest, TypeIsLookedUpWithExactCase) {
  document_types[0].code = "fac";
  ASSERT_TRUE(Load("IDOCU=fac\r\n"));
  EXPECT_EQ(g->doc_type_pos, -1);        // the record holds "FAC"
  EXPECT_EQ(std::ssize(g->indexes), 3);  // indexes come from the file all the same
}

TEST_F(IndexFileTest, SubDocumentReadingRulesAndAreas) {
  Put("app/IND/FACTURAS/B1_1.INI",
      "[ID]\r\nPAG_ID1=2,6\r\nVAL_ID1= B1 \r\nALIGN_ID1=1\r\nIDIOMA=CAT\r\n"
      "[FECHA]\r\nAREA= CABECERA \r\nVANTES=  Fecha:   ~\r\nVDESPUES=  \x80  \r\nNTOKEN= 2 \r\n"
      "FORMATO=DD/MM/YYYY\r\n"
      "[TOTAL]\r\nAREA=PIE\r\nFORMATO=9.999,9\r\n"
      "[NIF]\r\nAREA=CABECERA\r\nFORMATO=9.999,9\r\nLONGITUD_MIN=5\r\nVANTES=~~\r\n"
      "[AREAS]\r\n1=CABECERA\r\n2= PIE \r\n4=NUNCA\r\n"
      "[CABECERA]\r\nPAG=2.6\r\nALIGN=1,5\r\nOCR=abc\r\nMY=10\r\nMX=12,5\r\nMH=1.234,5\r\nMW=-3\r\n"
      "[PIE]\r\nPAG=abc\r\nMY=x\r\n");
  ASSERT_TRUE(Load("IDOCU=FAC\r\nSUBDOC=b1_1\r\nNIF=B1\r\n"));
  EXPECT_EQ(g->supplier_template, "B1_1");
  EXPECT_EQ(g->id_page, 2);  // "2,6" is numeric, but its leading number stops at the comma
  EXPECT_EQ(g->template_tax_id, "B1");
  EXPECT_EQ(g->id_align, 1);
  EXPECT_EQ(g->language, "CAT");

  const IndexEntry& fecha = Ind("FECHA");
  EXPECT_EQ(fecha.area, "CABECERA");
  EXPECT_EQ(fecha.labels, "Fecha:   ");  // "~" keeps trailing blanks
  EXPECT_EQ(fecha.text_after, "\x80");   // the euro sign in Windows-1252
  EXPECT_EQ(fecha.token, "2");
  EXPECT_EQ(fecha.min_length, "");
  EXPECT_EQ(Ind("TOTAL").min_length, "3");  // amount format without a minimum
  EXPECT_EQ(Ind("NIF").min_length, "5");
  EXPECT_EQ(Ind("NIF").labels, "~");  // only one final "~" goes
  EXPECT_EQ(Ind("NIF").value, "B1");

  ASSERT_EQ(std::ssize(g->areas), 2);  // keys 1, 2 and 4: the list ends at the gap
  const TemplateArea& cab = g->areas[0];
  EXPECT_EQ(cab.name, "CABECERA");
  EXPECT_EQ(cab.page, 3);
  EXPECT_EQ(cab.turn, 2);  // 1,5 by the decimal comma, halves to even
  EXPECT_EQ(cab.ocr_code, 0);
  EXPECT_DOUBLE_EQ(cab.top, 10);
  EXPECT_DOUBLE_EQ(cab.left, 12.5);
  EXPECT_DOUBLE_EQ(cab.height, 1234.5);
  EXPECT_DOUBLE_EQ(cab.width, -3);
  EXPECT_EQ(g->areas[1].name, "PIE");
  EXPECT_EQ(g->areas[1].page, 0);
  EXPECT_DOUBLE_EQ(g->areas[1].top, 0);
}

TEST_F(IndexFileTest, AreasPastTheHundredthAreReportedAndNotRead) {
  for (int n : {100, 150}) {
    SCOPED_TRACE(n);
    std::string ini = "[AREAS]\r\n";
    for (int i = 1; i <= n; ++i) ini += std::to_string(i) + "=A" + std::to_string(i) + "\r\n";
    Put("app/IND/FACTURAS/M" + std::to_string(n) + "_1.INI", ini);
    ResetLogs();
    platform::ClearProfileCache();
    ASSERT_TRUE(Load("IDOCU=FAC\r\nSUBDOC=M" + std::to_string(n) + "_1\r\n"));
    EXPECT_EQ(std::ssize(g->areas), 100);
    const bool reported = Reports().find("m\xE1s de 100 \xE1reas") != std::string::npos;
    EXPECT_EQ(reported, n > 100);
  }
}

// A template that the workbench would refuse is not used by halves: the load
// fails (the document waits) and the report names the file and the line.
TEST_F(IndexFileTest, AMalformedTemplateIsRefusedWithItsLine) {
  Put("app/IND/FACTURAS/MAL_1.INI", "[ID]\r\nVAL_ID1=B12345678\r\n[FECHA\r\nAREA=A_FECHA\r\n");
  Put("app/IND/FACTURAS/NUL_1.INI", std::string("[ID]\r\nVAL_ID1=B1\0\r\n", 18));
  for (const char* code : {"MAL_1", "NUL_1"}) {
    SCOPED_TRACE(code);
    ResetLogs();
    platform::ClearProfileCache();
    EXPECT_FALSE(Load(std::string("IDOCU=FAC\r\nSUBDOC=") + code + "\r\n"));
    const std::string reports = Reports();
    EXPECT_NE(reports.find("Error_FP300_CARGAR_IDX:"), std::string::npos) << reports;
    EXPECT_NE(reports.find(std::string(code) + ".INI"), std::string::npos) << reports;
  }
  EXPECT_NE(Reports().find("bytes nulos"), std::string::npos);
  ResetLogs();
  EXPECT_FALSE(Load("IDOCU=FAC\r\nSUBDOC=MAL_1\r\n"));
  EXPECT_NE(Reports().find(Es("la línea 3 abre una sección sin cerrarla")), std::string::npos)
      << Reports();
}

TEST_F(IndexFileTest, MissingSubDocumentTemplateGivesNoRules) {
  ASSERT_TRUE(Load("IDOCU=FAC\r\nSUBDOC=NOEXISTE\r\nFECHA=1\r\n"));
  EXPECT_EQ(std::ssize(g->indexes), 3);
  EXPECT_EQ(Ind("FECHA").value, "1");
  EXPECT_EQ(Ind("FECHA").area, "");
  EXPECT_EQ(std::ssize(g->areas), 0);
}

TEST_F(IndexFileTest, RuntimeFailuresEndTheLoadAndAreReported) {
  struct Case {
    const char* what;
    std::string idx;
  };
  std::string many_pages;
  for (int i = 0; i < 1002; ++i) many_pages += ">p" + std::to_string(i) + ".jpg\r\n";
  Put("app/IND/FACTURAS/BIG_1.INI", "[AREAS]\r\n1=A\r\n[A]\r\nPAG=40000\r\n");
  Put("app/IND/FACTURAS/BYTE_1.INI", "[ID]\r\nALIGN_ID1=300\r\n");
  const Case cases[] = {
      {"1002 páginas", many_pages},
      {"PAG fuera de Int16", "IDOCU=FAC\r\nSUBDOC=BIG_1\r\n"},
      {"ALIGN_ID1 fuera de Byte", "IDOCU=FAC\r\nSUBDOC=BYTE_1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLogs();
    EXPECT_FALSE(Load(c.idx));
    EXPECT_NE(Reports().find("Error_FP300_CARGAR_IDX:"), std::string::npos);
    // The report names the index file, so the waiting document can be found.
    EXPECT_NE(Reports().find(wq + "doc.idx"), std::string::npos);
  }
  EXPECT_EQ(std::ssize(g->pages), 0);  // the last case failed after the pages were read
}

TEST_F(IndexFileTest, PageLinesOutsideTheFolderAreMissingPages) {
  ASSERT_TRUE(
      Load(">/etc/passwd\r\n"
           ">..\\otro\\p.jpg\r\n"
           ">sub/../../p.jpg\r\n"
           ">C:\\scan\\p1.jpg\r\n"
           ">sub/p..1.jpg\r\n"
           ">ok.jpg\r\n"));
  ASSERT_EQ(std::ssize(g->pages), 6);  // positions stay
  for (int j = 0; j < 4; ++j) EXPECT_EQ(g->pages[j], "") << j;
  EXPECT_EQ(g->pages[4], wq + "sub/p..1.jpg");
  EXPECT_EQ(g->pages[5], wq + "ok.jpg");
  const std::string log = Reports();
  EXPECT_NE(log.find("/etc/passwd"), std::string::npos);
  EXPECT_NE(log.find("C:\\scan\\p1.jpg"), std::string::npos);
}

TEST_F(IndexFileTest, CodesThatAreNotPlainNamesNameNoTemplate) {
  // Files that a path-bearing code would reach.
  Put("app/IND/secreto.INI", "[ID]\r\nIDIOMA=FUERA\r\n[AREAS]\r\n1=X\r\n");
  Put("app/IND/FACTURAS/sub/B1_1.INI", "[ID]\r\nIDIOMA=FUERA\r\n[AREAS]\r\n1=X\r\n");
  Put("app/secreto.INI", "[INDICES]\r\n1=|FUERA|x\r\n");
  const char* cases[] = {"IDOCU=FAC\r\nSUBDOC=../secreto\r\n", "IDOCU=FAC\r\nSUBDOC=sub/B1_1\r\n",
                         "IDOCU=FAC\r\nSUBDOC=sub\\B1_1\r\n", "IDOCU=../secreto\r\n"};
  for (const char* idx : cases) {
    SCOPED_TRACE(idx);
    ResetLogs();
    ASSERT_TRUE(Load(idx));
    EXPECT_EQ(g->language, "");
    EXPECT_EQ(std::ssize(g->areas), 0);
    for (int i = 0; i < std::ssize(g->indexes); ++i) EXPECT_NE(g->indexes[i].id, "FUERA");
    EXPECT_NE(Reports().find("no v\xE1lido"), std::string::npos);
  }
}

}  // namespace
