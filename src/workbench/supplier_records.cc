#include "workbench/supplier_records.h"

#include <algorithm>
#include <set>

#include "database/connection.h"
#include "database/tcp_db.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/strings.h"
#include "recognition/tax_id.h"
#include "runtime/settings.h"
#include "templates/supplier_rules.h"

namespace {

using platform::Trim;

// The rows of the company: WEB and EMPRESA of ENTORNO.INI, quoted.
std::string Company() {
  return "WEB = '" + SqlQuoted(settings.tenant) + "' and EMPRESA = '" +
         SqlQuoted(settings.company) + "'";
}

// Runs one statement; false with the database's words in `error`.
bool Run(TcpDbRowSet& rs, const std::string& sql, std::string& error) {
  EnsureDatabaseConnection();
  if (!CentralDatabase().IsConnected()) {
    error = Es("No hay conexión con la base de datos central (TCP_SERV en ENTORNO.INI)");
    return false;
  }
  rs.Open(sql);
  if (!CentralDatabase().LastError().empty() || !CentralDatabase().IsConnected()) {
    error = Es("La base de datos central no aceptó la consulta: ") + CentralDatabase().LastError();
    return false;
  }
  return true;
}

bool PlainCode(const std::string& s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' ||
           c == '_' || c == '-' || c == '.';
  });
}

}  // namespace

bool ReadSupplier(const std::string& cif, SupplierRecord& out, bool& found, std::string& error) {
  out = SupplierRecord{};
  out.cif = cif;
  found = false;
  TcpDbRowSet rs;
  if (!Run(rs,
           "select NOMBRE, IVA1, IVA2, IVA3, IRPF, GASTOS, SUPLIDOS from M_PROVEEDORES where " +
               Company() + " and CIF = '" + SqlQuoted(cif) + "'",
           error))
    return false;
  rs.MoveFirst();
  if (rs.AtEnd()) return true;
  found = true;
  out.nombre = Trim(rs.Field("NOMBRE"));
  auto code = [&](const char* c) {
    std::string v = Trim(rs.Field(c));
    return v.empty() ? std::string("@NO") : v;
  };
  out.iva1 = code("IVA1");
  out.iva2 = code("IVA2");
  out.iva3 = code("IVA3");
  out.irpf = code("IRPF");
  out.gastos = platform::UCase(Trim(rs.Field("GASTOS"))) == "S" ? "S" : "N";
  out.suplidos = platform::UCase(Trim(rs.Field("SUPLIDOS"))) == "S" ? "S" : "N";
  TcpDbRowSet plan;
  if (!Run(plan,
           "select ORDEN, NIVEL from M_PROVEEDORES_PLAN where " + Company() + " and NOMBRE = '" +
               SqlQuoted(out.nombre) + "' order by ORDEN",
           error))
    return false;
  for (plan.MoveFirst(); !plan.AtEnd(); plan.MoveNext())
    out.planes.push_back({static_cast<int>(platform::LeadingNumber(plan.Field("ORDEN"))),
                          Trim(plan.Field("NIVEL"))});
  return true;
}

bool ReadSupplierChoices(SupplierChoices& out, std::string& error) {
  out = SupplierChoices{};
  TcpDbRowSet rs;
  if (!Run(rs, "select CODIGO, PORCENTAJE from M_TIPOIVA where " + Company() + " order by CODIGO",
           error))
    return false;
  for (rs.MoveFirst(); !rs.AtEnd(); rs.MoveNext())
    out.codigos.emplace_back(Trim(rs.Field("CODIGO")), Trim(rs.Field("PORCENTAJE")));
  TcpDbRowSet levels;
  if (!Run(levels,
           "select distinct NIVEL from M_PROVEEDORES_PLAN where " + Company() + " order by NIVEL",
           error))
    return false;
  std::set<std::string> seen{"A", "B", "C"};
  for (levels.MoveFirst(); !levels.AtEnd(); levels.MoveNext()) {
    const std::string n = Trim(levels.Field("NIVEL"));
    if (!n.empty()) seen.insert(n);
  }
  out.niveles.assign(seen.begin(), seen.end());
  return true;
}

bool CheckSupplier(const SupplierRecord& r, const SupplierChoices& choices, std::string& error) {
  if (!recognition::TaxIdPasses(r.cif)) {
    error = Es("«") + r.cif + Es("» no es un CIF o NIF válido (sin guiones ni puntos)");
    return false;
  }
  if (Trim(r.nombre).empty() || r.nombre.size() > 120 ||
      r.nombre.find_first_of("\r\n") != std::string::npos) {
    error = Es("El nombre del proveedor es obligatorio (una línea, 120 caracteres como mucho)");
    return false;
  }
  for (const std::string* c : {&r.iva1, &r.iva2, &r.iva3, &r.irpf}) {
    const bool known = *c == "@NO" || std::any_of(choices.codigos.begin(), choices.codigos.end(),
                                                  [&](const auto& k) { return k.first == *c; });
    if (!known) {
      error = Es("El código «") + *c + Es("» no está en M_TIPOIVA");
      return false;
    }
  }
  for (const std::string* f : {&r.gastos, &r.suplidos})
    if (*f != "S" && *f != "N") {
      error = Es("GASTOS y SUPLIDOS valen «S» o «N»");
      return false;
    }
  std::set<int> numbers;
  for (const SupplierPlanRow& p : r.planes) {
    if (p.orden < 1 || p.orden > 999 || !numbers.insert(p.orden).second) {
      error = Es("Cada fila del plan lleva un número distinto de 1 a 999");
      return false;
    }
    if (!PlainCode(p.nivel, 10)) {
      error = Es("El nivel «") + p.nivel + Es("» no vale: letras o cifras, 10 como mucho");
      return false;
    }
  }
  return true;
}

bool WriteSupplier(const SupplierRecord& r, std::string& error) {
  SupplierRecord old;
  bool found = false;
  if (!ReadSupplier(r.cif, old, found, error)) return false;
  TcpDbRowSet rs;
  const std::string values =
      "NOMBRE = '" + SqlQuoted(Trim(r.nombre)) + "', IVA1 = '" + SqlQuoted(r.iva1) + "', IVA2 = '" +
      SqlQuoted(r.iva2) + "', IVA3 = '" + SqlQuoted(r.iva3) + "', IRPF = '" + SqlQuoted(r.irpf) +
      "', GASTOS = '" + SqlQuoted(r.gastos) + "', SUPLIDOS = '" + SqlQuoted(r.suplidos) + "'";
  if (found) {
    if (!Run(rs,
             "update M_PROVEEDORES set " + values + " where " + Company() + " and CIF = '" +
                 SqlQuoted(r.cif) + "'",
             error))
      return false;
  } else if (!Run(rs,
                  "insert into M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1, IVA2, IVA3, IRPF, "
                  "GASTOS, SUPLIDOS) values ('" +
                      SqlQuoted(settings.tenant) + "', '" + SqlQuoted(settings.company) + "', '" +
                      SqlQuoted(r.cif) + "', '" + SqlQuoted(Trim(r.nombre)) + "', '" +
                      SqlQuoted(r.iva1) + "', '" + SqlQuoted(r.iva2) + "', '" + SqlQuoted(r.iva3) +
                      "', '" + SqlQuoted(r.irpf) + "', '" + SqlQuoted(r.gastos) + "', '" +
                      SqlQuoted(r.suplidos) + "')",
                  error)) {
    return false;
  }
  // The plan rows hang on the supplier's name: those of its old name and of
  // the new one are replaced by the record's.
  for (const std::string& name : {old.nombre, Trim(r.nombre)}) {
    if (name.empty()) continue;
    if (!Run(rs,
             "delete from M_PROVEEDORES_PLAN where " + Company() + " and NOMBRE = '" +
                 SqlQuoted(name) + "'",
             error))
      return false;
  }
  for (const SupplierPlanRow& p : r.planes)
    if (!Run(rs,
             "insert into M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) values ('" +
                 SqlQuoted(settings.tenant) + "', '" + SqlQuoted(settings.company) + "', '" +
                 SqlQuoted(Trim(r.nombre)) + "', " + platform::SqlNumber(p.orden) + ", '" +
                 SqlQuoted(p.nivel) + "')",
             error))
      return false;
  // The server's reading keeps the last supplier's data: it asks again.
  supplier_plan_cache = SupplierPlanCache{};
  return true;
}

std::string PlanLevel(const SupplierRecord& r, int orden) {
  for (const SupplierPlanRow& p : r.planes)
    if (p.orden == orden) return p.nivel;
  return "";
}
