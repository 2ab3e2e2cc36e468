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

Result Ask(const std::string& name_idx, IndexEntry ind) {
  auto g = std::make_unique<DocumentRecord>();
  g->index_name = name_idx;
  g->indexes.assign(1, ind);
  Result r;
  r.applies = ApplyIndexCondition(*g, 0, r.caption, r.value, r.condition);
  r.valor = g->indexes[0].value;
  return r;
}

IndexEntry Index(const std::string& modo, const std::string& cond,
                 const std::string& descripcion = "Caption", const std::string& valor = "",
                 const std::string& formato_tipo = "") {
  IndexEntry i;
  i.id = "X";
  i.mode = modo;
  i.condition = cond;
  i.caption = descripcion;
  i.value = valor;
  i.layout = formato_tipo;
  return i;
}

TEST(IndexConditionsTest, ModesConditionsFiltersAndCaptions) {
  platform::ScopedPlatform keep;
  FixedClock clock;
  platform::Plat().clock = &clock;
  ResetSettings();  // no supplier-plan rules
  struct Case {
    const char* name_idx;
    IndexEntry ind;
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
    SCOPED_TRACE(std::string(c.name_idx) + " COND=" + c.ind.condition + " MODO=" + c.ind.mode);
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
  auto g = std::make_unique<DocumentRecord>();
  std::string caption = "c", value = "v", condition = "k";
  EXPECT_FALSE(ApplyIndexCondition(*g, 500, caption, value, condition));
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
  document_types.resize(1);
  document_types[0] = DocumentType{};
  document_types[0].code = "FAC";
  document_types[0].template_folder = "FACTURAS";
  auto g = std::make_unique<DocumentRecord>();
  g->doc_type = "FAC";
  g->doc_type_pos = 0;
  g->supplier_template = "B12345678_1";
  g->indexes = {Index("*", "", "Base {1}"), Index("&", "", "Proveedor")};
  g->indexes[0].id = "BASIMP1";
  g->indexes[1].id = "EMI_RSOCIAL";

  std::string caption, value, condition;
  EXPECT_TRUE(ApplyIndexCondition(*g, 0, caption, value, condition));
  EXPECT_EQ(caption, "BASE IVA (21 %)");
  EXPECT_FALSE(ApplyIndexCondition(*g, 1, caption, value, condition));
  EXPECT_EQ(value, "Suministros Levante");
  EXPECT_EQ(caption, "Proveedor");

  document_types[0].template_folder = "ALBARANES";  // not invoices: the plain rules
  EXPECT_TRUE(ApplyIndexCondition(*g, 0, caption, value, condition));
  EXPECT_EQ(caption, "Base ");
  EXPECT_EQ(value, "");
}

INSTANTIATE_TEST_SUITE_P(Back, IndexConditionsPlanTest,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         dbtest::BackendName);

}  // namespace
