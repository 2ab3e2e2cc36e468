#include "templates/supplier_rules.h"

#include "database/connection.h"
#include "database/tcp_db.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

SupplierPlanCache supplier_plan_cache;

namespace {

using platform::Trim;

void DefaultPointer() { platform::Plat().desktop->SetMousePointer(platform::kPointerDefault); }

// Rate of a VAT or withholding code; "" when the table has none (no log entry).
std::string RateOf(const std::string& code) {
  TcpDbRowSet rs;
  rs.Open(Trim("select CODIGO, PORCENTAJE from M_TIPOIVA where WEB ='" +
               SqlQuoted(settings.tenant) + "' and EMPRESA = '" + SqlQuoted(settings.company) +
               "' and CODIGO = '" + SqlQuoted(code) + "'"));
  if (!CentralDatabase().IsConnected() || !CentralDatabase().LastError().empty()) return "";
  rs.MoveFirst();
  if (rs.AtEnd()) return "";
  return Trim(rs.Field("PORCENTAJE"));
}

std::string Code(const std::string& column_value) {
  std::string c = Trim(column_value);
  return c == "@NO" ? "" : c;
}

std::string YesFlag(const std::string& column_value) {
  return platform::UCase(Trim(column_value)) == "S" ? "S" : "";
}

}  // namespace

std::string SupplierLevel(const std::string& key) {
  constexpr char kLabel[] = "Error_FP810_NIVEL_PLAFAC:";
  constexpr char kQueryLabel[] = "FP810_NIVEL_PLAFAC";  // a query the database refused
  return RunReported(kLabel, "", [&]() -> std::string {
    EnsureDatabaseConnection();
    if (!CentralDatabase().IsConnected()) return "";

    size_t us = key.find_last_of('_');
    std::string cif = us == std::string::npos ? key : key.substr(0, us);
    std::string row = us == std::string::npos ? "" : key.substr(us + 1);

    TcpDbRowSet rs;
    rs.Open(Trim("select CIF, NOMBRE from M_PROVEEDORES where WEB ='" + SqlQuoted(settings.tenant) +
                 "' and EMPRESA = '" + SqlQuoted(settings.company) + "' and CIF = '" +
                 SqlQuoted(cif) + "'"));
    if (!CentralDatabase().IsConnected()) return "";
    std::string error = CentralDatabase().LastError();
    if (error.empty()) {
      rs.MoveFirst();
      if (rs.AtEnd()) return "";
      // The row number goes into the SQL in SQL's own number form.
      TcpDbRowSet plan;
      plan.Open(Trim("select NIVEL from M_PROVEEDORES_PLAN where WEB ='" +
                     SqlQuoted(settings.tenant) + "' and EMPRESA = '" +
                     SqlQuoted(settings.company) + "' and NOMBRE = '" +
                     SqlQuoted(Trim(rs.Field("NOMBRE"))) + "' and ORDEN = " +
                     platform::SqlNumber(platform::LeadingNumber(row)) + " order by ORDEN"));
      if (!CentralDatabase().IsConnected()) return "";
      error = CentralDatabase().LastError();
      if (error.empty()) {
        plan.MoveFirst();
        if (!plan.AtEnd()) return Trim(plan.Field("NIVEL"));
        return "";
      }
    }
    DefaultPointer();
    ReportError("***>" + error, kFailureStyle, kQueryLabel);
    return "";
  });
}

bool ApplySupplierPlanCondition(DocumentRecord& record, int16_t I, std::string& caption,
                                std::string& value, std::string& condition) {
  constexpr char kLabel[] = "Error_FP810_INDICE_COND_PLAFAC:";
  constexpr char kQueryLabel[] = "FP810_INDICE_COND_PLAFAC";  // a query the database refused
  return RunReported(kLabel, false, [&] {
    EnsureDatabaseConnection();
    if (!CentralDatabase().IsConnected()) return false;

    caption.clear();
    value.clear();
    condition.clear();
    if (Trim(record.supplier_template).empty()) return false;

    std::string cif;
    for (int i = 0; i < std::ssize(record.indexes); ++i) {
      if (record.indexes[i].id == "EMI_NIF") {
        cif = record.indexes[i].value;
        break;
      }
    }
    if (Trim(cif).empty()) {
      size_t us = record.supplier_template.find_last_of('_');
      cif = us == std::string::npos ? record.supplier_template
                                    : record.supplier_template.substr(0, us);
    }

    if (supplier_plan_cache.tax_id != cif) {
      // Built aside and kept only when the lookup ran to its end: after a
      // failure the cache stays empty and the next call asks again.
      supplier_plan_cache = SupplierPlanCache{};
      SupplierPlanCache rec;
      rec.tax_id = cif;
      TcpDbRowSet rs;
      rs.Open(
          Trim("select NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, SUPLIDOS from M_PROVEEDORES "
               "where WEB ='" +
               SqlQuoted(settings.tenant) + "' and EMPRESA = '" + SqlQuoted(settings.company) +
               "' and CIF = '" + SqlQuoted(cif) + "'"));
      if (!CentralDatabase().IsConnected()) return false;
      if (!CentralDatabase().LastError().empty()) {
        DefaultPointer();
        ReportError("***>" + CentralDatabase().LastError(), kFailureStyle, kQueryLabel);
        return false;
      }
      rs.MoveFirst();
      if (!rs.AtEnd()) {
        rec.found = "S";
        rec.name = Trim(rs.Field("NOMBRE"));
        rec.vat1 = Code(rs.Field("IVA1"));
        if (!rec.vat1.empty()) rec.vat1_rate = RateOf(rec.vat1);
        rec.vat2 = Code(rs.Field("IVA2"));
        if (!rec.vat2.empty()) rec.vat2_rate = RateOf(rec.vat2);
        rec.vat3 = Code(rs.Field("IVA3"));
        if (!rec.vat3.empty()) rec.vat3_rate = RateOf(rec.vat3);
        rec.withholding = Code(rs.Field("IRPF"));
        if (!rec.withholding.empty()) rec.withholding_rate = RateOf(rec.withholding);
        rec.exempt_expenses = YesFlag(rs.Field("GASTOS"));
        rec.outlays = YesFlag(rs.Field("SUPLIDOS"));
      }
      supplier_plan_cache = rec;
    }

    const SupplierPlanCache& c = supplier_plan_cache;
    const IndexEntry& idx = IndexAt(record, I);
    const std::string& id = idx.id;
    bool result;
    if (idx.mode == "&" || idx.mode == "B") {
      result = false;
    } else if (idx.mode != "*") {
      result = true;
    } else if (c.found != "S") {
      result = true;
    } else {
      result = false;
      // Tax indexes apply when the supplier has the rate; their caption shows it.
      struct TaxRule {
        const char* id;
        const std::string* rate;
        const char* prefix;  // caption prefix + rate + " %)"; null = fixed caption
        const char* fixed;
      };
      const TaxRule rules[] = {
          {"BASIMP1", &c.vat1_rate, "BASE IVA (", nullptr},
          {"CLAIVA1", &c.vat1_rate, nullptr, "IVA"},
          {"PORIVA1", &c.vat1_rate, "IVA (", nullptr},
          {"BASIMP2", &c.vat2_rate, "BASE IVA (", nullptr},
          {"CLAIVA2", &c.vat2_rate, nullptr, "IVA"},
          {"PORIVA2", &c.vat2_rate, "IVA (", nullptr},
          {"BASIMP3", &c.vat3_rate, "BASE IVA (", nullptr},
          {"CLAIVA3", &c.vat3_rate, nullptr, "IVA"},
          {"PORIVA3", &c.vat3_rate, "IVA (", nullptr},
          {"BASRET", &c.withholding_rate, "BASE IRPF (", nullptr},
          {"CLARET", &c.withholding_rate, nullptr, "IRPF"},
          {"PORRET", &c.withholding_rate, "IRPF (", nullptr},
      };
      for (const TaxRule& r : rules) {
        if (id != r.id || r.rate->empty()) continue;
        result = true;
        caption = r.prefix ? std::string(r.prefix) + *r.rate + " %)" : std::string(r.fixed);
      }
      if (id == "IMPEXE") result = c.exempt_expenses == "S";
      if (id == "IMPSUP") result = c.outlays == "S";
    }

    if (id == "EMI_NIF")
      value = c.tax_id;
    else if (id == "EMI_RSOCIAL")
      value = c.name;
    else if (id == "CLAIVA1")
      value = c.vat1;
    else if (id == "PORIVA1")
      value = c.vat1_rate;
    else if (id == "CLAIVA2")
      value = c.vat2;
    else if (id == "PORIVA2")
      value = c.vat2_rate;
    else if (id == "CLAIVA3")
      value = c.vat3;
    else if (id == "PORIVA3")
      value = c.vat3_rate;
    else if (id == "CLARET")
      value = c.withholding;
    else if (id == "PORRET")
      value = c.withholding_rate;
    return result;
  });
}

std::vector<std::string> SupplierIdentifiers() {
  constexpr char kLabel[] = "Error_SupplierIdentifiers:";
  return RunReported(kLabel, {}, [&]() -> std::vector<std::string> {
    std::vector<std::string> ids;
    EnsureDatabaseConnection();
    if (!CentralDatabase().IsConnected()) return ids;
    TcpDbRowSet rs;
    rs.Open("select CIF from M_PROVEEDORES where WEB ='" + SqlQuoted(settings.tenant) +
            "' and EMPRESA = '" + SqlQuoted(settings.company) + "'");
    if (!CentralDatabase().IsConnected() || !CentralDatabase().LastError().empty()) return {};
    for (rs.MoveFirst(); !rs.AtEnd(); rs.MoveNext()) ids.push_back(Trim(rs.Field("CIF")));
    return ids;
  });
}
