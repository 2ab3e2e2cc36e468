// A supplier's master data in the central database, as the server reads it
// for the supplier plan (M_PROVEEDORES, M_PROVEEDORES_PLAN, M_TIPOIVA), read
// and written by the template workbench through the server's own database
// component: SQLite or PostgreSQL, whichever TCP_SERV names. Rows belong to
// ENTORNO.INI's WEB and EMPRESA. Texts are Windows-1252.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SupplierPlanRow {
  int orden = 1;      // the plan number (SUBDOC <CIF>_<n>)
  std::string nivel;  // its level: "A" answers the document .YA3, any other .YA2
};

struct SupplierRecord {
  std::string cif, nombre;
  std::string iva1 = "@NO", iva2 = "@NO", iva3 = "@NO", irpf = "@NO";  // "@NO" = no code
  std::string gastos = "N", suplidos = "N";                            // "S" or "N"
  std::vector<SupplierPlanRow> planes;
};

// What the form offers: the VAT and withholding codes of M_TIPOIVA with their
// rates, and the levels the plan rows use (with "A", "B", "C").
struct SupplierChoices {
  std::vector<std::pair<std::string, std::string>> codigos;  // (CODIGO, PORCENTAJE)
  std::vector<std::string> niveles;
};

// False with a Spanish `error` when the database cannot be asked (no
// connection, a refused query). `found` tells whether the supplier exists.
bool ReadSupplier(const std::string& cif, SupplierRecord& out, bool& found, std::string& error);
bool ReadSupplierChoices(SupplierChoices& out, std::string& error);

// Checks the record as the form sends it: a valid tax identifier, a name,
// codes that M_TIPOIVA holds (or "@NO"), "S"/"N" flags, plan numbers from 1
// to 999 once each, levels of letters and digits. False with a Spanish
// `error`.
bool CheckSupplier(const SupplierRecord& r, const SupplierChoices& choices, std::string& error);

// Adds the supplier or changes it (its row found by CIF) and makes its plan
// rows those of the record (rows under its previous name go when it is
// renamed). False with a Spanish `error`.
bool WriteSupplier(const SupplierRecord& r, std::string& error);

// The level of plan row `orden` of the supplier ("" = no row).
std::string PlanLevel(const SupplierRecord& r, int orden);
