// The index lists of a document type read from the central database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "templates/index_definitions.h"
#include "testing/test_db.h"

namespace {

using dbtest::Backend;
using dbtest::DbTest;
using testing::HasSubstr;

class IndexLoadersTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    db->Exec(
        "insert into XW_LISIND (WEB, EMPRESA, IDOCU, ORDEN, INDICE, DESCRIPCION, TIPO, LONGITUD) "
        "values "
        "('W1', 'E1', 'FAC', 3, 'TOTAL', 'Total factura', 'N', '12'),"
        "('W1', 'E1', 'FAC', 1, 'FECHA', 'Fecha recepción', 'F', '10'),"
        "('W1', 'E1', 'FAC', 2, 'NUMERO', 'Número', 'X', '20'),"
        "('W1', 'E1', 'FAC', 4, 'NOTA', 'nota', 'n', NULL),"
        "('W1', 'E1', 'ALB', 1, 'ALBARAN', 'Albarán', 'X', '9'),"
        "('W2', 'E1', 'FAC', 1, 'AJENO', 'Ajeno', 'X', '9');"
        "insert into GI_DOCU_NOMETI (WEB, EMPRESA, IDOCU, ORDEN, ETIQUETA) values "
        "('W1', 'E1', 'FAC', 2, 'IMPORTE'),"
        "('W1', 'E1', 'FAC', 1, 'FECHA_F'),"
        "('W1', 'E1', 'FAC', 3, 'SIN_DEFINIR'),"
        "('W1', 'E1', 'FAC', 4, 'CODIGO');"
        "insert into GI_DOCU_ETI (WEB, EMPRESA, ETIQUETA, ORDEN, DESCRIPCION5, TIPOCAMPO, DECIMALES, "
        "LONGITUD) values "
        "('W1', 'E1', 'IMPORTE', 2, 'segunda', 'X', '0', '1'),"
        "('W1', 'E1', 'IMPORTE', 1, 'Importe año', 'N', '2', '15'),"
        "('W1', 'E1', 'FECHA_F', 1, 'Fecha', 'F', '0', '10'),"
        "('W1', 'E1', 'CODIGO', 1, 'Código', 'T', '3', '6'),"
        "('W1', 'E2', 'SIN_DEFINIR', 1, 'Otra empresa', 'X', '0', '1');");
  }

  // "ID|DESCRIPCION|TIPO|FORMATO_TIPO|LONGITUD|MODO|COND" of every index.
  static std::vector<std::string> Rows(const DocumentRecord& g) {
    std::vector<std::string> out;
    for (int i = 0; i < std::ssize(g.indexes); ++i) {
      const IndexEntry& x = g.indexes[i];
      out.push_back(x.id + "|" + x.caption + "|" + x.type + "|" + x.layout + "|" + x.length + "|" +
                    x.mode + "|" + x.condition);
    }
    return out;
  }
};

TEST_P(IndexLoadersTest, XwLisindAppendsTheTypesIndexesInOrder) {
  DocumentRecord g;
  g.doc_type = "FAC";
  g.indexes.resize(1);
  g.indexes[0].id = "YA_ESTABA";
  EXPECT_TRUE(LoadIndexDefinitionsFromIndexList(g));
  EXPECT_THAT(Rows(g), testing::ElementsAre(
                           "YA_ESTABA||||||", "FECHA|FECHA RECEPCI\xD3N|F|YYYY/MM/DD|10||{@DATE}",
                           "NUMERO|N\xDAMERO|X||20||", "TOTAL|TOTAL FACTURA|N||12||",
                           "NOTA|NOTA|X||||"));  // "n" is not "N"
  EXPECT_EQ(g.indexes[1].mark, 0);
}

TEST_P(IndexLoadersTest, GiDocuTakesTheFirstDefinitionOfEachLabel) {
  DocumentRecord g;
  g.doc_type = "FAC";
  EXPECT_TRUE(LoadIndexDefinitionsFromLabelTables(g));
  EXPECT_THAT(Rows(g), testing::ElementsAre("FECHA_F|FECHA|F|YYYY/MM/DD|10||{@DATE}",
                                            "IMPORTE|IMPORTE A\xD1O|N|2|15||",
                                            "CODIGO|C\xD3"
                                            "DIGO|X||6||"));
}

TEST_P(IndexLoadersTest, NothingForAnUnknownTypeOrWithoutServer) {
  DocumentRecord g;
  g.doc_type = "NADA' OR '1'='1";
  EXPECT_TRUE(LoadIndexDefinitionsFromIndexList(g));
  EXPECT_TRUE(LoadIndexDefinitionsFromLabelTables(g));
  EXPECT_EQ(std::ssize(g.indexes), 0);
  CentralDatabase().Close();
  settings.db_server = "";
  g.doc_type = "FAC";
  EXPECT_TRUE(LoadIndexDefinitionsFromIndexList(g));
  EXPECT_TRUE(LoadIndexDefinitionsFromLabelTables(g));
  EXPECT_EQ(std::ssize(g.indexes), 0);
}

TEST_P(IndexLoadersTest, DatabaseErrorsAreReported) {
  db->Exec("drop table XW_LISIND");
  db->Exec("drop table GI_DOCU_ETI");
  DocumentRecord g;
  g.doc_type = "FAC";
  EXPECT_FALSE(LoadIndexDefinitionsFromIndexList(g));
  EXPECT_FALSE(LoadIndexDefinitionsFromLabelTables(g));
  EXPECT_EQ(std::ssize(g.indexes), 0);
  EXPECT_THAT(Logs(), HasSubstr("FP200_CARGAR_XW_LISIND_INDICES:***>"));
  EXPECT_THAT(Logs(), HasSubstr("FP200_CARGAR_GI_DOCU_NOMETI_INDICES:***>"));
}

TEST_P(IndexLoadersTest, MoreIndexesThanTheRecordHoldsIsAFailure) {
  std::string sql;
  for (int i = 1; i <= 5; ++i)
    sql +=
        "insert into XW_LISIND (WEB, EMPRESA, IDOCU, ORDEN, INDICE, TIPO) values ('W1', 'E1', "
        "'BIG', " +
        std::to_string(i) + ", 'I" + std::to_string(i) + "', 'X');";
  db->Exec(sql);
  DocumentRecord g;
  g.doc_type = "BIG";
  g.indexes.resize(kMaxIndices - 1);  // room for two more
  EXPECT_FALSE(LoadIndexDefinitionsFromIndexList(g));
  EXPECT_EQ(std::ssize(g.indexes), kMaxIndices + 1);
  EXPECT_EQ(g.indexes[kMaxIndices].id, "I2");
  EXPECT_THAT(Logs(), HasSubstr("Error_FP200_CARGAR_XW_LISIND_INDICES:"));
}

TEST_P(IndexLoadersTest, DatabaseListsOnlyWhenTheTypeHasNoDefinitionFile) {
  settings.index_list_table = "1";
  settings.index_label_tables = "1";
  DocumentRecord g;
  g.doc_type = "FAC";
  EXPECT_TRUE(LoadIndexDefinitions(g));
  ASSERT_EQ(std::ssize(g.indexes), 7);  // four from XW_LISIND, then three from GI_DOCU
  EXPECT_EQ(g.indexes[0].id, "FECHA");
  EXPECT_EQ(g.indexes[4].id, "FECHA_F");

  std::filesystem::create_directories(tmp.path() + "IND");
  testing_util::WriteFile(tmp / "IND/fac.ini", "[INDICES]\r\n1=|TOTAL|Total|N|12|2||\r\n");
  const int64_t before = TcpDbQueryCount();
  EXPECT_TRUE(LoadIndexDefinitions(g));
  EXPECT_EQ(std::ssize(g.indexes), 1);
  EXPECT_EQ(TcpDbQueryCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Back, IndexLoadersTest,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         dbtest::BackendName);

}  // namespace
