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
    g = std::make_unique<GENIDX>();
    g->IDOCU = std::string(1, 'T');
    ASSERT_TRUE(FPBL_FP200_CARGAR_INDICES_NEW_IDOCU(*g));
  }
  std::unique_ptr<GENIDX> g;
};

TEST_F(IndexDefinitionsTest, FieldsByTokenPosition) {
  Build(
      "1=|FECHA|Fecha factura|F|10|YYYY/MM/DD||{@DATE}\r\n"
      "2=FECHA|X\r\n"
      "3=| A | b |N| 12 | 2 | & |?F1|sobra\r\n"
      "4=|B|uno|-|dos|tres|-\r\n");
  ASSERT_EQ(g->nINDICES, 3);
  const GENIDX_INDICE& f = g->INDICES[0];
  EXPECT_EQ(f.ID, "FECHA");
  EXPECT_EQ(f.DESCRIPCION, "Fecha factura");
  EXPECT_EQ(f.TIPO, "F");
  EXPECT_EQ(f.LONGITUD, "10");
  EXPECT_EQ(f.FORMATO_TIPO, "YYYY/MM/DD");
  EXPECT_EQ(f.MODO, "");
  EXPECT_EQ(f.COND, "{@DATE}");
  EXPECT_EQ(g->INDICES[1].ID, "X");  // the first field is not used
  EXPECT_EQ(g->INDICES[1].DESCRIPCION, "");
  const GENIDX_INDICE& a = g->INDICES[2];
  EXPECT_EQ(a.ID, "A");
  EXPECT_EQ(a.DESCRIPCION, "b");
  EXPECT_EQ(a.LONGITUD, "12");
  EXPECT_EQ(a.FORMATO_TIPO, "2");
  EXPECT_EQ(a.MODO, "&");
  EXPECT_EQ(a.COND, "?F1");
  // A "-" field in the middle drops out and the later ones move forward;
  // one in the last field stays.
  const GENIDX_INDICE& b = g->INDICES[3];
  EXPECT_EQ(b.DESCRIPCION, "uno");
  EXPECT_EQ(b.TIPO, "dos");
  EXPECT_EQ(b.LONGITUD, "tres");
  EXPECT_EQ(b.FORMATO_TIPO, "-");
}

TEST_F(IndexDefinitionsTest, KeysStopAtTheFirstGapAndIdsMatchWithoutCase) {
  Build(
      "1=|FECHA|uno\r\n"
      "2=|fecha |dos|N\r\n"
      "3=||sin id\r\n"
      "4=|TOTAL|tres\r\n"
      "6=|NUNCA\r\n");
  ASSERT_EQ(g->nINDICES, 1);
  EXPECT_EQ(g->INDICES[0].ID, "fecha");  // overwritten by the second line
  EXPECT_EQ(g->INDICES[0].DESCRIPCION, "dos");
  EXPECT_EQ(g->INDICES[1].ID, "TOTAL");
}

TEST_F(IndexDefinitionsTest, LongLinesAreReadUpTo999Characters) {
  const std::string desc(900, 'd');
  Build("1=|LARGO|" + desc + "|X|5\r\n");
  ASSERT_EQ(g->nINDICES, 0);
  EXPECT_EQ(g->INDICES[0].DESCRIPCION, desc);
  EXPECT_EQ(g->INDICES[0].LONGITUD, "5");
}

TEST_F(IndexDefinitionsTest, RebuildsTheListAndKeepsOtherRecordFields) {
  g = std::make_unique<GENIDX>();
  g->IDOCU = "NOEXISTE";
  g->nINDICES = 4;
  g->nPAGS = 2;
  ASSERT_TRUE(FPBL_FP200_CARGAR_INDICES_NEW_IDOCU(*g));
  EXPECT_EQ(g->nINDICES, -1);  // no file, no database settings
  EXPECT_EQ(g->nPAGS, 2);
}

TEST_F(IndexDefinitionsTest, DatabaseDefinitionsOnlyForATypeWithoutFile) {
  TCPBD().Close();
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
  ASSERT_EQ(g->nINDICES, 0);
  EXPECT_EQ(g->INDICES[0].ID, "FECHA");

  g = std::make_unique<GENIDX>();
  g->IDOCU = std::string("SINFICHERO");
  ASSERT_TRUE(FPBL_FP200_CARGAR_INDICES_NEW_IDOCU(*g));
  ASSERT_EQ(g->nINDICES, 1);
  EXPECT_EQ(g->INDICES[0].ID, "BD_FECHA");
  EXPECT_EQ(g->INDICES[0].COND, "{@DATE}");
  EXPECT_EQ(g->INDICES[1].ID, "BD_TOTAL");
  EXPECT_EQ(g->INDICES[1].TIPO, "X");  // "n" is not "N"
  TCPBD().Close();
}

}  // namespace
