#include "templates/supplier_rules.h"

#include <exception>

#include "database/connection.h"
#include "database/tcp_db.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

PLAFAC_RECORD PLAFAC_CACHE;

namespace {

using platform::Trim;

void DefaultPointer() { platform::Plat().desktop->SetMousePointer(platform::kPointerDefault); }

// Rate of a VAT or withholding code; "" when the table has none (no log entry).
std::string RateOf(const std::string& code) {
  TcpDbRowSet rs;
  rs.Open(Trim("select CODIGO, PORCENTAJE from M_TIPOIVA where WEB ='" +
               SqlQuoted(settings.tenant) + "' and EMPRESA = '" + SqlQuoted(settings.company) +
               "' and CODIGO = '" + SqlQuoted(code) + "'"));
  if (!TCPBD().IsConnected() || !TCPBD().LastError().empty()) return "";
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

std::string FP810_NIVEL_PLAFAC(const std::string& key) {
  try {
    PBLF_N0500_CONECTAR_TCPBD();
    if (!TCPBD().IsConnected()) return "";

    size_t us = key.find_last_of('_');
    std::string cif = us == std::string::npos ? key : key.substr(0, us);
    std::string row = us == std::string::npos ? "" : key.substr(us + 1);

    TcpDbRowSet rs;
    rs.Open(Trim("select CIF, NOMBRE from M_PROVEEDORES where WEB ='" + SqlQuoted(settings.tenant) +
                 "' and EMPRESA = '" + SqlQuoted(settings.company) + "' and CIF = '" +
                 SqlQuoted(cif) + "'"));
    if (!TCPBD().IsConnected()) return "";
    std::string error = TCPBD().LastError();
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
      if (!TCPBD().IsConnected()) return "";
      error = TCPBD().LastError();
      if (error.empty()) {
        plan.MoveFirst();
        if (!plan.AtEnd()) return Trim(plan.Field("NIVEL"));
        return "";
      }
    }
    DefaultPointer();
    Err_Add("***>" + error, 16, "FP810_NIVEL_PLAFAC");
    return "";
  } catch (const std::exception& e) {
    Err_Add(platform::ErrorText(e), 16, "Error_FP810_NIVEL_PLAFAC:");
    return "";
  }
}

bool FP810_INDICE_COND_PLAFAC(GENIDX& W_GENIDX, int16_t I, std::string& caption, std::string& value,
                              std::string& condition) {
  try {
    PBLF_N0500_CONECTAR_TCPBD();
    if (!TCPBD().IsConnected()) return false;

    caption.clear();
    value.clear();
    condition.clear();
    if (Trim(W_GENIDX.SUBDOC).empty()) return false;

    std::string cif;
    for (int i = 0; i <= W_GENIDX.nINDICES && i <= kMaxIndices; ++i) {
      if (W_GENIDX.INDICES[i].ID == "EMI_NIF") {
        cif = W_GENIDX.INDICES[i].VALOR;
        break;
      }
    }
    if (Trim(cif).empty()) {
      size_t us = W_GENIDX.SUBDOC.find_last_of('_');
      cif = us == std::string::npos ? W_GENIDX.SUBDOC : W_GENIDX.SUBDOC.substr(0, us);
    }

    if (PLAFAC_CACHE.CIF != cif) {
      // Built aside and kept only when the lookup ran to its end: after a
      // failure the cache stays empty and the next call asks again.
      PLAFAC_CACHE = PLAFAC_RECORD{};
      PLAFAC_RECORD rec;
      rec.CIF = cif;
      TcpDbRowSet rs;
      rs.Open(
          Trim("select NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, SUPLIDOS from M_PROVEEDORES "
               "where WEB ='" +
               SqlQuoted(settings.tenant) + "' and EMPRESA = '" + SqlQuoted(settings.company) +
               "' and CIF = '" + SqlQuoted(cif) + "'"));
      if (!TCPBD().IsConnected()) return false;
      if (!TCPBD().LastError().empty()) {
        DefaultPointer();
        Err_Add("***>" + TCPBD().LastError(), 16, "FP810_INDICE_COND_PLAFAC");
        return false;
      }
      rs.MoveFirst();
      if (!rs.AtEnd()) {
        rec.HALLADO = "S";
        rec.NOMBRE = Trim(rs.Field("NOMBRE"));
        rec.IVA1 = Code(rs.Field("IVA1"));
        if (!rec.IVA1.empty()) rec.PORC_IVA1 = RateOf(rec.IVA1);
        rec.IVA2 = Code(rs.Field("IVA2"));
        if (!rec.IVA2.empty()) rec.PORC_IVA2 = RateOf(rec.IVA2);
        rec.IVA3 = Code(rs.Field("IVA3"));
        if (!rec.IVA3.empty()) rec.PORC_IVA3 = RateOf(rec.IVA3);
        rec.IRPF = Code(rs.Field("IRPF"));
        if (!rec.IRPF.empty()) rec.PORC_IRPF = RateOf(rec.IRPF);
        rec.GASTOS = YesFlag(rs.Field("GASTOS"));
        rec.SUPLIDOS = YesFlag(rs.Field("SUPLIDOS"));
      }
      PLAFAC_CACHE = rec;
    }

    const PLAFAC_RECORD& c = PLAFAC_CACHE;
    const GENIDX_INDICE& idx = IndiceAt(W_GENIDX, I);
    const std::string& id = idx.ID;
    bool result;
    if (idx.MODO == "&" || idx.MODO == "B") {
      result = false;
    } else if (idx.MODO != "*") {
      result = true;
    } else if (c.HALLADO != "S") {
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
          {"BASIMP1", &c.PORC_IVA1, "BASE IVA (", nullptr},
          {"CLAIVA1", &c.PORC_IVA1, nullptr, "IVA"},
          {"PORIVA1", &c.PORC_IVA1, "IVA (", nullptr},
          {"BASIMP2", &c.PORC_IVA2, "BASE IVA (", nullptr},
          {"CLAIVA2", &c.PORC_IVA2, nullptr, "IVA"},
          {"PORIVA2", &c.PORC_IVA2, "IVA (", nullptr},
          {"BASIMP3", &c.PORC_IVA3, "BASE IVA (", nullptr},
          {"CLAIVA3", &c.PORC_IVA3, nullptr, "IVA"},
          {"PORIVA3", &c.PORC_IVA3, "IVA (", nullptr},
          {"BASRET", &c.PORC_IRPF, "BASE IRPF (", nullptr},
          {"CLARET", &c.PORC_IRPF, nullptr, "IRPF"},
          {"PORRET", &c.PORC_IRPF, "IRPF (", nullptr},
      };
      for (const TaxRule& r : rules) {
        if (id != r.id || r.rate->empty()) continue;
        result = true;
        caption = r.prefix ? std::string(r.prefix) + *r.rate + " %)" : std::string(r.fixed);
      }
      if (id == "IMPEXE") result = c.GASTOS == "S";
      if (id == "IMPSUP") result = c.SUPLIDOS == "S";
    }

    if (id == "EMI_NIF")
      value = c.CIF;
    else if (id == "EMI_RSOCIAL")
      value = c.NOMBRE;
    else if (id == "CLAIVA1")
      value = c.IVA1;
    else if (id == "PORIVA1")
      value = c.PORC_IVA1;
    else if (id == "CLAIVA2")
      value = c.IVA2;
    else if (id == "PORIVA2")
      value = c.PORC_IVA2;
    else if (id == "CLAIVA3")
      value = c.IVA3;
    else if (id == "PORIVA3")
      value = c.PORC_IVA3;
    else if (id == "CLARET")
      value = c.IRPF;
    else if (id == "PORRET")
      value = c.PORC_IRPF;
    return result;
  } catch (const std::exception& e) {
    Err_Add(platform::ErrorText(e), 16, "Error_FP810_INDICE_COND_PLAFAC:");
    return false;
  }
}

std::vector<std::string> SupplierIdentifiers() {
  std::vector<std::string> ids;
  try {
    PBLF_N0500_CONECTAR_TCPBD();
    if (!TCPBD().IsConnected()) return ids;
    TcpDbRowSet rs;
    rs.Open("select CIF from M_PROVEEDORES where WEB ='" + SqlQuoted(settings.tenant) +
            "' and EMPRESA = '" + SqlQuoted(settings.company) + "'");
    if (!TCPBD().IsConnected() || !TCPBD().LastError().empty()) return {};
    for (rs.MoveFirst(); !rs.AtEnd(); rs.MoveNext()) ids.push_back(Trim(rs.Field("CIF")));
  } catch (const std::exception& e) {
    Err_Add(e.what(), 16, "Error_SupplierIdentifiers:");
    ids.clear();
  }
  return ids;
}
