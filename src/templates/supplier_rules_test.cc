// Supplier level and supplier-plan conditions against real databases.
#include "templates/supplier_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/test_db.h"

namespace {

using dbtest::Backend;
using dbtest::DbTest;
using testing::HasSubstr;
using testing::Not;

class SupplierTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    db->Exec(
        "insert into M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, "
        "SUPLIDOS) values "
        "('W1', 'E1', 'B00000000', ' Papelería Muñoz ', ' G21 ', '@NO', NULL, 'R15', ' s', 'N'),"
        "('W1', 'E1', 'A_B', 'Uno', NULL, NULL, NULL, NULL, NULL, NULL),"
        "('W1', 'E1', 'Q''\\1', 'Comillas', '@NO', '@NO', '@NO', '@NO', 'N', 'S'),"
        "('W1', 'E1', 'B33333333', 'Sin tipos', 'X99', NULL, NULL, NULL, NULL, NULL),"
        "('W2', 'E1', 'B11111111', 'Otra web', 'G21', NULL, NULL, NULL, NULL, NULL);"
        "insert into M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) values "
        "('W1', 'E1', 'Papelería Muñoz', 0, 'B'),"
        "('W1', 'E1', 'Papelería Muñoz', 2, ' 2 '),"
        "('W1', 'E1', 'Papelería Muñoz', 2.5, 'F'),"
        "('W1', 'E2', 'Papelería Muñoz', 3, 'X'),"
        "('W1', 'E1', 'Uno', 3, 'A'),"
        "('W1', 'E1', 'Comillas', 1, 'Q'),"
        "('W2', 'E1', 'Otra web', 1, 'A');"
        "insert into M_TIPOIVA (WEB, EMPRESA, CODIGO, PORCENTAJE) values "
        "('W1', 'E1', 'G21', 21), ('W1', 'E1', 'R15', 15), ('W2', 'E1', 'X99', 99);");
  }

  // A document of supplier template `subdoc` with the indexes of the table.
  DocumentRecord Doc(const std::string& subdoc, const std::string& emi_nif = "") {
    DocumentRecord g;
    g.supplier_template = subdoc;
    const char* ids[] = {"EMI_NIF", "EMI_RSOCIAL", "BASIMP1", "CLAIVA1"};
    for (const char* id : ids) {
      g.indexes.emplace_back();
      g.indexes.back().id = id;
      g.indexes.back().mode = "*";
    }
    g.indexes[0].value = emi_nif;
    return g;
  }

  struct Answer {
    bool applies;
    std::string caption, value;
  };
  Answer Ask(DocumentRecord& g, const std::string& id, const std::string& modo) {
    g.indexes.emplace_back();
    g.indexes.back().id = id;
    g.indexes.back().mode = modo;
    Answer a;
    std::string condition = "no tocada";
    a.applies = ApplySupplierPlanCondition(g, static_cast<int16_t>(g.indexes.size() - 1), a.caption,
                                           a.value, condition);
    EXPECT_EQ(condition, "") << id;
    g.indexes.pop_back();
    return a;
  }
};

TEST_P(SupplierTest, LevelOfAPlanRow) {
  struct Case {
    const char* key;
    const char* level;
  } cases[] = {
      {"B00000000_2", "2"},    // trimmed NIVEL
      {"B00000000", "B"},      // no "_": row 0
      {"B00000000_", "B"},     // empty row number: row 0
      {"B00000000_x", "B"},    // not a number: row 0
      {"B00000000_2.5", "F"},  // a fractional row number reaches SQL as 2.5
      {"B00000000_3", ""},     // that row belongs to another company
      {"B00000000_9", ""},     // no such row
      {"A_B_3", "A"},          // split at the last "_"
      {"Q'\\1_1", "Q"},        // quotes and backslashes are only characters
      {"B99999999_2", ""},     // no such supplier
      {"B11111111_1", ""},     // a supplier of another installation
  };
  for (const Case& c : cases) EXPECT_EQ(SupplierLevel(c.key), c.level) << c.key;
  // A supplier that is not there is no error.
  EXPECT_THAT(Logs(), Not(HasSubstr("FP810_NIVEL_PLAFAC")));
}

TEST_P(SupplierTest, OutsideValuesNeverChangeTheDatabase) {
  const char* keys[] = {
      "B1234'; DROP TABLE M_PROVEEDORES; --_2",
      "B1234'; DROP TABLE M_PROVEEDORES; --",
      "x' OR '1'='1_2",
      "\\'; DELETE FROM M_PROVEEDORES_PLAN; --_0",
      "B00000000' --_2",
      "' UNION SELECT 'A', 'Uno' --_3",
  };
  for (const char* key : keys) EXPECT_EQ(SupplierLevel(key), "") << key;
  for (const char* key : keys) {
    DocumentRecord g = Doc("B00000000_1", key);
    Answer a = Ask(g, "EMI_NIF", "*");
    EXPECT_TRUE(a.applies) << key;  // treated as a supplier that is not there
    EXPECT_EQ(a.value, key);
  }
  EXPECT_EQ(db->Scalar("select count(*) from M_PROVEEDORES"), "5");
  EXPECT_EQ(db->Scalar("select count(*) from M_PROVEEDORES_PLAN"), "7");
  EXPECT_EQ(SupplierLevel("B00000000_2"), "2");
}

TEST_P(SupplierTest, IdentifiersOfTheCompanysSuppliers) {
  settings.db_server = "";
  EXPECT_TRUE(SupplierIdentifiers().empty());
  db->Configure();
  EXPECT_THAT(SupplierIdentifiers(),
              testing::UnorderedElementsAre("B00000000", "A_B", "Q'\\1", "B33333333"));
}

TEST_P(SupplierTest, LevelWithoutServerOrWithADatabaseError) {
  settings.db_server = "";
  EXPECT_EQ(SupplierLevel("B00000000_2"), "");
  db->Configure();
  db->Exec("drop table M_PROVEEDORES_PLAN");
  desk.pointer = platform::kPointerHourglass;
  EXPECT_EQ(SupplierLevel("B00000000_2"), "");
  EXPECT_THAT(Logs(), HasSubstr("FP810_NIVEL_PLAFAC:***>"));
  EXPECT_EQ(desk.pointer, platform::kPointerDefault);
}

TEST_P(SupplierTest, TaxPlanOfAKnownSupplier) {
  struct Case {
    const char* id;
    const char* modo;
    bool applies;
    const char* caption;
    const char* value;
  } cases[] = {
      {"BASIMP1", "*", true, "BASE IVA (21 %)", ""},
      {"PORIVA1", "*", true, "IVA (21 %)", "21"},
      {"CLAIVA1", "*", true, "IVA", "G21"},
      {"BASIMP2", "*", false, "", ""},  // IVA2 "@NO"
      {"CLAIVA2", "*", false, "", ""},
      {"PORIVA3", "*", false, "", ""},  // IVA3 NULL
      {"BASRET", "*", true, "BASE IRPF (15 %)", ""},
      {"CLARET", "*", true, "IRPF", "R15"},
      {"PORRET", "*", true, "IRPF (15 %)", "15"},
      {"IMPEXE", "*", true, "", ""},   // GASTOS " s"
      {"IMPSUP", "*", false, "", ""},  // SUPLIDOS "N"
      {"EMI_NIF", "*", false, "", "B00000000"},
      {"EMI_RSOCIAL", "&", false, "",
       "Papeler\xED"
       "a Mu\xF1oz"},
      {"EMI_RSOCIAL", "", true, "",
       "Papeler\xED"
       "a Mu\xF1oz"},
      {"BASIMP1", "B", false, "", ""},
      {"BASIMP1", "X", true, "", ""},
      {"OTRO", "*", false, "", ""},
      {"basimp1", "*", false, "", ""},  // identifiers with exact case
  };
  DocumentRecord g = Doc("B00000000_1");
  for (const Case& c : cases) {
    Answer a = Ask(g, c.id, c.modo);
    EXPECT_EQ(a.applies, c.applies) << c.id << " " << c.modo;
    EXPECT_EQ(a.caption, c.caption) << c.id << " " << c.modo;
    EXPECT_EQ(a.value, c.value) << c.id << " " << c.modo;
  }
  EXPECT_EQ(supplier_plan_cache.found, "S");
  EXPECT_EQ(supplier_plan_cache.exempt_expenses, "S");
}

TEST_P(SupplierTest, UnknownSupplierAndRatesThatAreNotThere) {
  DocumentRecord g = Doc("B99999999_1");
  for (const char* id : {"BASIMP1", "CLAIVA1", "IMPSUP", "OTRO"}) {
    Answer a = Ask(g, id, "*");
    EXPECT_TRUE(a.applies) << id;
    EXPECT_EQ(a.caption, "") << id;
  }
  EXPECT_EQ(Ask(g, "EMI_NIF", "*").value, "B99999999");
  EXPECT_EQ(Ask(g, "EMI_RSOCIAL", "*").value, "");

  // A code without a rate (X99 is another installation's): the index does not apply.
  DocumentRecord h = Doc("B33333333_1");
  Answer a = Ask(h, "BASIMP1", "*");
  EXPECT_FALSE(a.applies);
  EXPECT_EQ(a.caption, "");
  EXPECT_EQ(Ask(h, "CLAIVA1", "*").value, "X99");
  EXPECT_THAT(Logs(), Not(HasSubstr("FP810_INDICE_COND_PLAFAC")));
}

TEST_P(SupplierTest, TaxIdentifierFromTheIndexOrTheTemplateCode) {
  DocumentRecord by_index = Doc("B99999999_1", "A_B");
  EXPECT_EQ(Ask(by_index, "EMI_RSOCIAL", "*").value, "Uno");
  DocumentRecord by_subdoc = Doc("A_B_7", "");
  EXPECT_EQ(Ask(by_subdoc, "EMI_RSOCIAL", "*").value, "Uno");
  DocumentRecord no_underscore = Doc("B00000000", " ");
  EXPECT_EQ(Ask(no_underscore, "EMI_NIF", "*").value, "B00000000");

  // No sub-document: nothing applies, nothing is asked.
  const int64_t before = TcpDbQueryCount();
  DocumentRecord none = Doc("  ");
  Answer a = Ask(none, "EMI_RSOCIAL", "");
  EXPECT_FALSE(a.applies);
  EXPECT_EQ(a.value, "");
  EXPECT_EQ(TcpDbQueryCount(), before);
}

TEST_P(SupplierTest, TwoDocumentsOfOneSupplierAskTheDatabaseOnce) {
  DocumentRecord first = Doc("A_B_1");
  const int64_t start = TcpDbQueryCount();
  Ask(first, "EMI_RSOCIAL", "*");
  Ask(first, "BASIMP1", "*");
  EXPECT_EQ(TcpDbQueryCount() - start, 1);  // the supplier row; it has no tax codes
  DocumentRecord second = Doc("A_B_2");
  EXPECT_EQ(Ask(second, "EMI_RSOCIAL", "*").value, "Uno");
  EXPECT_EQ(TcpDbQueryCount() - start, 1);

  // With tax codes: the supplier row and one rate query per code, once.
  DocumentRecord third = Doc("B00000000_1");
  const int64_t mid = TcpDbQueryCount();
  Ask(third, "BASIMP1", "*");
  EXPECT_EQ(TcpDbQueryCount() - mid, 3);  // supplier, G21, R15
  DocumentRecord fourth = Doc("B00000000_1");
  EXPECT_EQ(Ask(fourth, "PORIVA1", "*").caption, "IVA (21 %)");
  EXPECT_EQ(TcpDbQueryCount() - mid, 3);
}

TEST_P(SupplierTest, AFailedLookupIsAskedAgainForTheSameSupplier) {
  db->Exec("alter table M_PROVEEDORES rename to M_PROVEEDORES_OLD");
  DocumentRecord g = Doc("B00000000_1");
  Answer a = Ask(g, "BASIMP1", "*");
  EXPECT_FALSE(a.applies);
  EXPECT_THAT(Logs(), HasSubstr("FP810_INDICE_COND_PLAFAC:***>"));
  db->Exec("alter table M_PROVEEDORES_OLD rename to M_PROVEEDORES");
  a = Ask(g, "BASIMP1", "*");
  EXPECT_TRUE(a.applies);
  EXPECT_EQ(a.caption, "BASE IVA (21 %)");
}

TEST_P(SupplierTest, TaxPlanWithoutServer) {
  settings.db_server = "";
  DocumentRecord g = Doc("B00000000_1");
  std::string caption, value, condition;
  const int64_t before = TcpDbQueryCount();
  EXPECT_FALSE(ApplySupplierPlanCondition(g, 1, caption, value, condition));
  EXPECT_EQ(value, "");
  EXPECT_EQ(TcpDbQueryCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Back, SupplierTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         dbtest::BackendName);

}  // namespace
