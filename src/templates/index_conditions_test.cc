#include "templates/index_conditions.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/environment.h"
#include "platform/platform.h"
#include "runtime/settings.h"
#include "testing/template_fixture.h"
#include "testing/test_db.h"
#include "testing/test_util.h"

namespace {

class FixedClock : public platform::Clock {
 public:
  platform::LocalTime Now() override { return {2026, 12, 17, 9, 5, 7}; }
  void SleepMs(int) override {}
};

struct Result {
  bool applies;
  std::string caption, value, condition, valor;
};

Result Ask(const std::string& name_idx, GENIDX_INDICE ind) {
  auto g = std::make_unique<GENIDX>();
  g->NAME_IDX = name_idx;
  g->INDICES[0] = ind;
  g->nINDICES = 0;
  Result r;
  r.applies = FP810_INDICE_COND(*g, 0, r.caption, r.value, r.condition);
  r.valor = g->INDICES[0].VALOR;
  return r;
}

GENIDX_INDICE Index(const std::string& modo, const std::string& cond,
                    const std::string& descripcion = "Caption", const std::string& valor = "",
                    const std::string& formato_tipo = "") {
  GENIDX_INDICE i;
  i.ID = "X";
  i.MODO = modo;
  i.COND = cond;
  i.DESCRIPCION = descripcion;
  i.VALOR = valor;
  i.FORMATO_TIPO = formato_tipo;
  return i;
}

TEST(IndexConditionsTest, ModesConditionsFiltersAndCaptions) {
  platform::ScopedPlatform keep;
  FixedClock clock;
  platform::Plat().clock = &clock;
  ResetSettings();  // no supplier-plan rules
  struct Case {
    const char* name_idx;
    GENIDX_INDICE ind;
    Result want;
  } cases[] = {
      {"doc.idx", Index("B", ""), {false, "Caption", "", "", ""}},
      {"doc.idx", Index("&", "  "), {false, "Caption", "", "", ""}},
      {"doc.idx", Index("*", ""), {true, "Caption", "", "", ""}},
      {"doc.idx",
       Index("", "{@DATE}", "F", "", "YYYY/MM/DD"),
       {true, "F", "2026/12/17", "2026/12/17", ""}},
      {"doc.idx",
       Index("", " @DATE ", "F", "", "DD/MM/YYYY"),
       {true, "F", "17/12/2026", "17/12/2026", ""}},
      {"doc.idx",
       Index("", "{@DATE}", "F", "", "DD-MM-YYYY"),
       {true, "F", "2026/12/17", "2026/12/17", ""}},
      {"doc.idx", Index("", "@X", "C", "@Y"), {true, "C", "", "", ""}},
      {"doc.idx", Index("", "@X", "C", "Y"), {true, "C", "", "", "Y"}},
      {"doc.idx", Index("", "EUR {moneda}"), {true, "Caption", "EUR", "EUR {moneda}", ""}},
      {"doc.idx", Index("B", "21"), {false, "Caption", "21", "21", ""}},
      {"A@B@X#Y#Z.idx", Index("", "?filtro2"), {true, "Caption", "Z.idx", "?filtro2", ""}},
      {"ALB@2010@B00000000#0001.idx",
       Index("", "?FILTRO1 {nota}"),
       {true, "Caption", "0001.idx", "?FILTRO1 {nota}", ""}},
      {"ALB@2010@B00000000#0001.idx",
       Index("", "?FILTRO0"),
       {true, "Caption", "?FILTRO0", "?FILTRO0", ""}},
      {"ALB@2010@B00000000#0001.idx",
       Index("", "?FILTRO3"),
       {true, "Caption", "?FILTRO3", "?FILTRO3", ""}},
      {"A@B@ C .idx", Index("", "?filtro1"), {true, "Caption", "C .idx", "?filtro1", ""}},
      {"user@example.com", Index("", "?filtro2"), {true, "Caption", "?FILTRO2", "?filtro2", ""}},
      {"doc.idx", Index("", "", "Base {1} imponible {x}"), {true, "Base  imponible ", "", "", ""}},
      {"doc.idx", Index("", "", "a } b { c"), {true, "a } b { c", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name_idx) + " COND=" + c.ind.COND + " MODO=" + c.ind.MODO);
    Result r = Ask(c.name_idx, c.ind);
    EXPECT_EQ(r.applies, c.want.applies);
    EXPECT_EQ(r.caption, c.want.caption);
    EXPECT_EQ(r.value, c.want.value);
    EXPECT_EQ(r.condition, c.want.condition);
    EXPECT_EQ(r.valor, c.want.valor);
  }
}

// The trace line says what was wrong in the document's terms, not the C++
// library's "array::at: __n (which is 500) >= _Nm (which is 101)".
// With a trace log of its own (a fresh TEMP), whatever ran before it.
class IndexConditionsLogTest : public TemplateTest {};

TEST_F(IndexConditionsLogTest, BadPositionIsAFailure) {
  auto g = std::make_unique<GENIDX>();
  std::string caption = "c", value = "v", condition = "k";
  EXPECT_FALSE(FP810_INDICE_COND(*g, 500, caption, value, condition));
  EXPECT_EQ(caption, "c");
  const std::string log = Reports();
  EXPECT_NE(log.find("Error_FP810_INDICE_COND::El \xEDndice 500 supera los 100 admitidos"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("array::at"), std::string::npos) << log;
}

}  // namespace

// Invoices take the supplier's tax plan from the central database when
// PLAFAC is on; other document kinds keep the plain rules.
namespace {

using dbtest::Backend;

class IndexConditionsPlanTest : public dbtest::DbTest {};

TEST_P(IndexConditionsPlanTest, InvoicesTakeTheSupplierPlan) {
  db->Exec(
      "insert into M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1) values "
      "('W1','E1','B12345678','Suministros Levante','G21');"
      "insert into M_TIPOIVA (WEB, EMPRESA, CODIGO, PORCENTAJE) values ('W1','E1','G21',21);");
  settings.supplier_plan_rules = "1";
  nIDOCUS = 0;
  IDOCUS[0] = IDOCU_DEF{};
  IDOCUS[0].IDOCU = "FAC";
  IDOCUS[0].SUBDOC_TIPO = "FACTURAS";
  auto g = std::make_unique<GENIDX>();
  g->IDOCU = "FAC";
  g->POS_IDOCU = 0;
  g->SUBDOC = "B12345678_1";
  g->INDICES[0] = Index("*", "", "Base {1}");
  g->INDICES[0].ID = "BASIMP1";
  g->INDICES[1] = Index("&", "", "Proveedor");
  g->INDICES[1].ID = "EMI_RSOCIAL";
  g->nINDICES = 1;

  std::string caption, value, condition;
  EXPECT_TRUE(FP810_INDICE_COND(*g, 0, caption, value, condition));
  EXPECT_EQ(caption, "BASE IVA (21 %)");
  EXPECT_FALSE(FP810_INDICE_COND(*g, 1, caption, value, condition));
  EXPECT_EQ(value, "Suministros Levante");
  EXPECT_EQ(caption, "Proveedor");

  IDOCUS[0].SUBDOC_TIPO = "ALBARANES";  // not invoices: the plain rules
  EXPECT_TRUE(FP810_INDICE_COND(*g, 0, caption, value, condition));
  EXPECT_EQ(caption, "Base ");
  EXPECT_EQ(value, "");
}

INSTANTIATE_TEST_SUITE_P(Back, IndexConditionsPlanTest,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         dbtest::BackendName);

}  // namespace
