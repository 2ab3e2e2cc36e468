#include "templates/index_definitions.h"

#include <memory>

#include "database/tcp_db.h"
#include "testing/template_fixture.h"
#include "testing/test_db.h"

namespace {

class IndexDefinitionsTest : public TemplateTest {
 protected:
  // Builds the index list of type T from a definition file holding `indices`.
  void Build(const std::string& indices) {
    platform::ClearProfileCache();
    Put("app/IND/T.INI", std::string("[INDICES]\r\n").append(indices));
    g = std::make_unique<DocumentRecord>();
    g->doc_type = std::string(1, 'T');
    ASSERT_TRUE(LoadIndexDefinitions(*g));
  }
  std::unique_ptr<DocumentRecord> g;
};

TEST_F(IndexDefinitionsTest, FieldsByTokenPosition) {
  Build(
      "1=|FECHA|Fecha factura|F|10|YYYY/MM/DD||{@DATE}\r\n"
      "2=FECHA|X\r\n"
      "3=| A | b |N| 12 | 2 | & |?F1|sobra\r\n"
      "4=|B|uno|-|dos|tres|-\r\n");
  ASSERT_EQ(std::ssize(g->indexes), 4);
  const IndexEntry& f = g->indexes[0];
  EXPECT_EQ(f.id, "FECHA");
  EXPECT_EQ(f.caption, "Fecha factura");
  EXPECT_EQ(f.type, "F");
  EXPECT_EQ(f.length, "10");
  EXPECT_EQ(f.layout, "YYYY/MM/DD");
  EXPECT_EQ(f.mode, "");
  EXPECT_EQ(f.condition, "{@DATE}");
  EXPECT_EQ(g->indexes[1].id, "X");  // the first field is not used
  EXPECT_EQ(g->indexes[1].caption, "");
  const IndexEntry& a = g->indexes[2];
  EXPECT_EQ(a.id, "A");
  EXPECT_EQ(a.caption, "b");
  EXPECT_EQ(a.length, "12");
  EXPECT_EQ(a.layout, "2");
  EXPECT_EQ(a.mode, "&");
  EXPECT_EQ(a.condition, "?F1");
  // A "-" field in the middle drops out and the later ones move forward;
  // one in the last field stays.
  const IndexEntry& b = g->indexes[3];
  EXPECT_EQ(b.caption, "uno");
  EXPECT_EQ(b.type, "dos");
  EXPECT_EQ(b.length, "tres");
  EXPECT_EQ(b.layout, "-");
}

TEST_F(IndexDefinitionsTest, KeysStopAtTheFirstGapAndIdsMatchWithoutCase) {
  Build(
      "1=|FECHA|uno\r\n"
      "2=|fecha |dos|N\r\n"
      "3=||sin id\r\n"
      "4=|TOTAL|tres\r\n"
      "6=|NUNCA\r\n");
  ASSERT_EQ(std::ssize(g->indexes), 2);
  EXPECT_EQ(g->indexes[0].id, "fecha");  // overwritten by the second line
  EXPECT_EQ(g->indexes[0].caption, "dos");
  EXPECT_EQ(g->indexes[1].id, "TOTAL");
}

TEST_F(IndexDefinitionsTest, LongLinesAreReadUpTo999Characters) {
  const std::string desc(900, 'd');
  Build("1=|LARGO|" + desc + "|X|5\r\n");
  ASSERT_EQ(std::ssize(g->indexes), 1);
  EXPECT_EQ(g->indexes[0].caption, desc);
  EXPECT_EQ(g->indexes[0].length, "5");
}

TEST_F(IndexDefinitionsTest, RebuildsTheListAndKeepsOtherRecordFields) {
  g = std::make_unique<DocumentRecord>();
  g->doc_type = "NOEXISTE";
  g->indexes.resize(5);
  g->pages.resize(3);
  ASSERT_TRUE(LoadIndexDefinitions(*g));
  EXPECT_EQ(std::ssize(g->indexes), 0);  // no file, no database settings
  EXPECT_EQ(std::ssize(g->pages), 3);
}

TEST_F(IndexDefinitionsTest, DatabaseDefinitionsOnlyForATypeWithoutFile) {
  CentralDatabase().Close();
  dbtest::TestDb db(dbtest::Backend::kSqlite, tmp.path());
  db.Configure();
  settings.tenant = "W1";
  settings.company = "E1";
  settings.index_list_table = "1";
  db.Exec(
      "insert into XW_LISIND (WEB, EMPRESA, IDOCU, ORDEN, INDICE, DESCRIPCION, TIPO, LONGITUD) "
      "values ('W1', 'E1', 'T', 1, 'BD_FECHA', 'Fecha', 'F', '10'), "
      "('W1', 'E1', 'SINFICHERO', 1, 'BD_FECHA', 'Fecha', 'F', '10'), "
      "('W1', 'E1', 'SINFICHERO', 2, 'BD_TOTAL', 'Total', 'n', '12')");

  Build("1=|FECHA|Fecha factura|F\r\n");  // type T has its file: no query
  ASSERT_EQ(std::ssize(g->indexes), 1);
  EXPECT_EQ(g->indexes[0].id, "FECHA");

  g = std::make_unique<DocumentRecord>();
  g->doc_type = std::string("SINFICHERO");
  ASSERT_TRUE(LoadIndexDefinitions(*g));
  ASSERT_EQ(std::ssize(g->indexes), 2);
  EXPECT_EQ(g->indexes[0].id, "BD_FECHA");
  EXPECT_EQ(g->indexes[0].condition, "{@DATE}");
  EXPECT_EQ(g->indexes[1].id, "BD_TOTAL");
  EXPECT_EQ(g->indexes[1].type, "X");  // "n" is not "N"
  CentralDatabase().Close();
}

}  // namespace
