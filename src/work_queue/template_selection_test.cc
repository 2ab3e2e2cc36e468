#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/tcp_db.h"
#include "imaging/template_load.h"
#include "platform/desktop_fake.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "templates/genidx.h"
#include "testing/test_db.h"
#include "testing/test_env.h"
#include "testing/test_invoices.h"
#include "work_queue/stages.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

struct Stage : test_env::Folders {
  Stage() { test_invoices::WriteInvoiceType(app); }
  // A document of one invoice page in ".YAu".
  void Doc(const std::string& base, const std::string& idocu, const std::string& subdoc) {
    ASSERT_TRUE(test_invoices::WriteInvoicePage(wq + base + "_p1.jpg", {}));
    test_invoices::WriteIndexFile(wq + base + ".idx", {base + "_p1.jpg"}, idocu, subdoc);
    WriteFile(wq + base + ".YAu", "");
  }
  std::string Trace() { return ReadFile(temp + "qorscan.log"); }
};

TEST(TemplateSelectionTest, ReloadTestOfTheDocumentType) {
  struct Case {
    const char* code;
    bool passes;
  } cases[] = {{"FAC", true}, {" fac ", true}, {"12", true}, {"1,5", true},
               {"0", false},  {"-3", false},   {"", false},  {"   ", false}};
  for (const Case& c : cases) EXPECT_EQ(ShouldReloadDocumentType(c.code), c.passes) << c.code;
}

TEST(TemplateSelectionTest, AreasAreCutBeforeTheDocumentMovesToYAv) {
  Stage s;
  test_invoices::WriteSupplierTemplate(s.app, "B12345678_1");
  s.Doc("doc.1", "fac", "B12345678_1");
  const std::string idx_before = ReadFile(s.wq + "doc.1.idx");

  RunTemplateSelectionStage();

  EXPECT_TRUE(Exists(s.wq + "doc.1.YAv"));
  EXPECT_FALSE(Exists(s.wq + "doc.1.YAu"));
  EXPECT_TRUE(Exists(s.ocr + "doc.1_AREA.jpg")) << s.Trace();  // named after all of «doc.1»
  EXPECT_EQ(ReadFile(s.wq + "doc.1.idx"), idx_before);
  EXPECT_EQ(std::ssize(document_types), 1);  // the letter code had its definition read
  EXPECT_EQ(document_types[0].template_folder, "FACTURAS");
}

TEST(TemplateSelectionTest, WithoutAreasOrTypeTheDocumentEndsInYA2Unchanged) {
  Stage s;
  test_invoices::WriteSupplierTemplate(s.app, "B12345678_1", /*with_areas=*/false);
  s.Doc("sin_areas", "FAC", "B12345678_1");
  s.Doc("sin_tipo", "", "");
  const std::string idx_before = ReadFile(s.wq + "sin_areas.idx");

  RunTemplateSelectionStage();

  EXPECT_TRUE(Exists(s.wq + "sin_areas.YA2"));
  EXPECT_TRUE(Exists(s.wq + "sin_tipo.YA2"));
  EXPECT_EQ(ReadFile(s.wq + "sin_areas.idx"), idx_before);
  EXPECT_TRUE(s.ocr.empty() || !Exists(s.ocr + "sin_areas_AREA.jpg"));
  const std::string trace = s.Trace();
  EXPECT_NE(trace.find("sin_tipo.idx) : IDOCU" + Es("¿") + "?, SUBDOC" + Es("¿") + "?"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("W_GENIDX.nINDICES" + Es("¿") + "-1?"), std::string::npos) << trace;
}

// Areas that hand the OCR nothing (here: all on a page the one-page document
// lacks) would leave the document waiting in ".YAv" for ever.
TEST(TemplateSelectionTest, AreasWithNothingToReadEndInYA2Unchanged) {
  Stage s;
  test_invoices::WriteSupplierTemplate(s.app, "B12345678_1");
  std::string t = ReadFile(s.app + "IND/FACTURAS/B12345678_1.INI");
  for (size_t p; (p = t.find("PAG=1")) != std::string::npos;) t.replace(p, 5, "PAG=3");
  for (size_t p; (p = t.find("PAG=-1")) != std::string::npos;) t.replace(p, 6, "PAG=3");
  WriteFile(s.app + "IND/FACTURAS/B12345678_1.INI", t);
  s.Doc("doc", "FAC", "B12345678_1");
  const std::string idx_before = ReadFile(s.wq + "doc.idx");

  RunTemplateSelectionStage();

  EXPECT_TRUE(Exists(s.wq + "doc.YA2")) << s.Trace();
  EXPECT_EQ(ReadFile(s.wq + "doc.idx"), idx_before);
  EXPECT_FALSE(Exists(s.ocr + "doc_AREA.jpg"));
  EXPECT_NE(s.Trace().find("termina sin indexar"), std::string::npos) << s.Trace();
}

TEST(TemplateSelectionTest, TypeAlreadyInTheTableIsNotReadAgain) {
  Stage s;
  test_invoices::WriteSupplierTemplate(s.app, "B12345678_1");
  document_types.resize(1);
  document_types[0].code = "FAC";
  document_types[0].template_folder = "FACTURAS";
  document_types[0].caption = "de la tabla";
  s.Doc("doc", "FAC", "B12345678_1");
  RunTemplateSelectionStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YAv"));
  EXPECT_EQ(document_types[0].caption, "de la tabla");
}

TEST(TemplateSelectionTest, ADocumentThatCannotBeCutWaitsAndTheOthersGoOn) {
  Stage s;
  test_invoices::WriteSupplierTemplate(s.app, "B12345678_1");
  test_invoices::WriteSupplierTemplate(s.app, "B99999999_1");
  // The second supplier's template points an area beyond the page list.
  std::string bad = ReadFile(s.app + "IND/FACTURAS/B99999999_1.INI");
  bad.replace(bad.find("PAG=1"), 5, "PAG=2000");
  WriteFile(s.app + "IND/FACTURAS/B99999999_1.INI", bad);
  s.Doc("a", "FAC", "B12345678_1");
  s.Doc("b", "FAC", "B99999999_1");
  s.Doc("c", "FAC", "B12345678_1");

  RunTemplateSelectionStage();

  EXPECT_TRUE(Exists(s.wq + "a.YAv"));
  EXPECT_TRUE(Exists(s.wq + "b.YAu"));
  EXPECT_TRUE(Exists(s.wq + "c.YAv"));
  EXPECT_NE(s.Trace().find("b.idx"), std::string::npos);
}

// The mosaics of a pass are made on other threads: every document moves on
// only with its own mosaic in the OCR work folder, and one whose mosaic
// cannot be made (its page is measured from its header but holds no rows)
// waits in ".YAu", whatever the others do meanwhile.
TEST(TemplateSelectionTest, EveryDocumentOfAPassMovesOnWithItsOwnMosaic) {
  Stage s;
  test_invoices::WriteSupplierTemplate(s.app, "B12345678_1");
  const std::vector<std::string> docs = {"d0", "d1", "d2", "d3", "d4", "d5", "d6"};
  for (const std::string& d : docs) s.Doc(d, "FAC", "B12345678_1");
  std::string page = ReadFile(s.wq + "d3_p1.jpg");
  for (size_t i = 2; i + 8 < page.size();) {
    const unsigned char m = static_cast<unsigned char>(page[i + 1]);
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      page[i + 5] = page[i + 6] = 0;  // the frame's height
      break;
    }
    i += 2 + (static_cast<unsigned char>(page[i + 2]) << 8) +
         static_cast<unsigned char>(page[i + 3]);
  }
  WriteFile(s.wq + "d3_p1.jpg", page);

  RunTemplateSelectionStage();

  for (const std::string& d : docs) {
    SCOPED_TRACE(d);
    const bool cut = d != "d3";
    EXPECT_EQ(Exists(s.wq + d + ".YAv"), cut);
    EXPECT_EQ(Exists(s.wq + d + ".YAu"), !cut);
    EXPECT_EQ(Exists(s.ocr + d + "_AREA.jpg"), cut);
  }
  EXPECT_EQ(ReadFile(s.ocr + "d0_AREA.jpg"), ReadFile(s.ocr + "d6_AREA.jpg"));
  EXPECT_NE(s.Trace().find(Es("No se pudo recortar ninguna área del documento ") + s.wq + "d3.idx"),
            std::string::npos)
      << s.Trace();
}

// A template held only by the central database: while the database cannot
// be reached the document waits (answered then, it would end unindexed as
// one of a supplier without template); once it is back, the template is
// fetched and the areas cut.
TEST(TemplateSelectionTest, TemplateOfTheCentralDatabaseIsWaitedForWhileItIsAway) {
  Stage s;
  dbtest::TestDb db(dbtest::Backend::kSqlite, s.root.path());
  test_invoices::WriteSupplierTemplate(s.app, "B12345678_1");
  const std::string local = s.app + "IND/FACTURAS/B12345678_1.INI";
  db.PutTemplate("B12345678_1.INI", ReadFile(local));
  std::remove(local.c_str());
  s.Doc("doc", "FAC", "B12345678_1");
  const std::string idx_before = ReadFile(s.wq + "doc.idx");
  CentralDatabase().Close();

  db.ConfigureRefused();
  RunTemplateSelectionStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YAu"));
  EXPECT_FALSE(Exists(s.wq + "doc.YA2"));
  EXPECT_EQ(ReadFile(s.wq + "doc.idx"), idx_before);
  EXPECT_NE(s.Trace().find("no se puede consultar el servidor central"), std::string::npos)
      << s.Trace();
  EXPECT_NE(s.Trace().find("al cargar la plantilla; el documento espera"), std::string::npos);

  db.Configure();  // back
  RunTemplateSelectionStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YAv")) << s.Trace();
  EXPECT_TRUE(Exists(s.ocr + "doc_AREA.jpg"));
  EXPECT_TRUE(Exists(local));
  CentralDatabase().Close();
}

// An operator who chooses to work without the server sends it on at once.
TEST(TemplateSelectionTest, WorkingWithoutTheServerTheDocumentGoesOnWithoutTemplate) {
  Stage s;
  dbtest::TestDb db(dbtest::Backend::kSqlite, s.root.path());
  platform::FakeDesktop desk;
  desk.answers = {true};
  platform::Plat().desktop = &desk;
  s.Doc("doc", "FAC", "B12345678_1");
  CentralDatabase().Close();
  db.ConfigureRefused();
  RunTemplateSelectionStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YA2")) << s.Trace();
  EXPECT_EQ(settings.db_server, "");
}

// The same for a document type whose index list only the database holds.
TEST(TemplateSelectionTest, IndexListOfTheCentralDatabaseIsWaitedForWhileItIsAway) {
  Stage s;
  dbtest::TestDb db(dbtest::Backend::kSqlite, s.root.path());
  settings.tenant = "W1";
  settings.company = "E1";
  settings.index_list_table = "1";
  db.Exec(
      "insert into XW_LISIND (WEB, EMPRESA, IDOCU, ORDEN, INDICE, DESCRIPCION, TIPO, LONGITUD) "
      "values ('W1', 'E1', 'ALB', 1, 'ALBARAN', 'Albarán', 'X', '9')");
  s.Doc("alb", "ALB", "");
  CentralDatabase().Close();

  db.ConfigureRefused();
  RunTemplateSelectionStage();
  EXPECT_TRUE(Exists(s.wq + "alb.YAu")) << s.Trace();

  db.Configure();
  RunTemplateSelectionStage();
  EXPECT_TRUE(Exists(s.wq + "alb.YA2")) << s.Trace();  // no template: nothing to cut
  EXPECT_EQ(s.Trace().find("W_GENIDX.nINDICES"), std::string::npos) << s.Trace();
  settings.index_list_table = "";
  CentralDatabase().Close();
}

// With the database answering that it holds no such template, the document
// goes on without it and ends in ".YA2".
TEST(TemplateSelectionTest, TemplateThatTheCentralDatabaseLacksEndsInYA2) {
  Stage s;
  dbtest::TestDb db(dbtest::Backend::kSqlite, s.root.path());
  s.Doc("doc", "FAC", "B12345678_1");
  CentralDatabase().Close();
  db.Configure();
  RunTemplateSelectionStage();
  EXPECT_TRUE(Exists(s.wq + "doc.YA2"));
  EXPECT_NE(s.Trace().find("(tampoco en el servidor central)"), std::string::npos) << s.Trace();
  CentralDatabase().Close();
}

}  // namespace
