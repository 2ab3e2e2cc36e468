// The supplier form's reads and writes, on SQLite and PostgreSQL, read back
// by the server's own supplier lookups.
#include "workbench/supplier_records.h"

#include <gtest/gtest.h>

#include "templates/supplier_rules.h"
#include "testing/test_db.h"

namespace {

using dbtest::Backend;
using dbtest::DbTest;

class SupplierRecordsTest : public DbTest {};

TEST_P(SupplierRecordsTest, AddedAndChangedAsTheServerReadsThem) {
  db->Exec(
      "insert into M_TIPOIVA (WEB, EMPRESA, CODIGO, PORCENTAJE) values ('W1', 'E1', 'G21', 21), "
      "('W1', 'E1', 'R15', 15), ('OTRA', 'E1', 'G04', 4);"
      "insert into M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) values "
      "('W1', 'E1', 'OTRO', 1, 'Z');");
  SupplierChoices choices;
  std::string error;
  ASSERT_TRUE(ReadSupplierChoices(choices, error)) << error;
  EXPECT_EQ(choices.codigos,
            (std::vector<std::pair<std::string, std::string>>{{"G21", "21"}, {"R15", "15"}}));
  EXPECT_EQ(choices.niveles, (std::vector<std::string>{"A", "B", "C", "Z"}));

  // A new supplier; its name as a person may write it, quote and all.
  SupplierRecord r;
  r.cif = "B18765438";
  r.nombre =
      "O'Brien Ferreter\xED"
      "a; drop table M_TIPOIVA; --";
  r.iva1 = "G21";
  r.irpf = "R15";
  r.planes = {{1, "A"}, {2, "B"}};
  ASSERT_TRUE(CheckSupplier(r, choices, error)) << error;
  ASSERT_TRUE(WriteSupplier(r, error)) << error;
  SupplierRecord back;
  bool found = false;
  ASSERT_TRUE(ReadSupplier("B18765438", back, found, error)) << error;
  EXPECT_TRUE(found);
  EXPECT_EQ(back.nombre, r.nombre);
  EXPECT_EQ(back.irpf, "R15");
  EXPECT_EQ(back.iva2, "@NO");
  ASSERT_EQ(back.planes.size(), 2u);
  EXPECT_EQ(SupplierLevel("B18765438_1"), "A");
  EXPECT_EQ(SupplierLevel("B18765438_2"), "B");

  // Renamed, one plan row: the old name's rows go.
  r.nombre = "FERRETERIA SIERRA S.L.";
  r.planes = {{1, "C"}};
  ASSERT_TRUE(WriteSupplier(r, error)) << error;
  ASSERT_TRUE(ReadSupplier("B18765438", back, found, error)) << error;
  EXPECT_EQ(back.nombre, "FERRETERIA SIERRA S.L.");
  EXPECT_EQ(PlanLevel(back, 1), "C");
  EXPECT_EQ(PlanLevel(back, 2), "");
  EXPECT_EQ(SupplierLevel("B18765438_2"), "");
  ASSERT_TRUE(ReadSupplierChoices(choices, error)) << error;
  EXPECT_EQ(choices.codigos.size(), 2u);  // M_TIPOIVA still there
}

TEST_P(SupplierRecordsTest, WhatTheFormRefuses) {
  const SupplierChoices choices{{{"G21", "21"}}, {"A"}};
  SupplierRecord good;
  good.cif = "B18765438";
  good.nombre = "SIERRA";
  struct Case {
    const char* what;
    void (*change)(SupplierRecord&);
    const char* says;
  } cases[] = {
      {"CIF", [](SupplierRecord& r) { r.cif = "B18765437"; }, "no es un CIF"},
      {"nombre", [](SupplierRecord& r) { r.nombre = " "; }, "nombre"},
      {"código", [](SupplierRecord& r) { r.iva1 = "G99"; }, "M_TIPOIVA"},
      {"GASTOS", [](SupplierRecord& r) { r.gastos = "X"; }, "GASTOS"},
      {"fila",
       [](SupplierRecord& r) {
         r.planes = {{0, "A"}};
       },
       "de 1 a 999"},
      {"nivel",
       [](SupplierRecord& r) {
         r.planes = {{1, "A'"}};
       },
       "nivel"},
  };
  std::string error;
  EXPECT_TRUE(CheckSupplier(good, choices, error)) << error;
  for (const Case& c : cases) {
    SupplierRecord r = good;
    c.change(r);
    error.clear();
    EXPECT_FALSE(CheckSupplier(r, choices, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Back, SupplierRecordsTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         dbtest::BackendName);

}  // namespace
