// Supplier level and supplier-plan conditions from the central database:
// the level of a supplier's plan row (M_PROVEEDORES, M_PROVEEDORES_PLAN) and,
// per index of an invoice, whether it applies, its caption and its value by
// the supplier's taxes (M_PROVEEDORES, M_TIPOIVA), kept in supplier_plan_cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "templates/genidx.h"

// Level of plan row of a supplier: key = tax identifier + "_" + row number
// (split at the last "_"; no "_" = row 0). Trimmed NIVEL, or "" when there is
// no connection, no supplier, no plan row, or an error.
std::string SupplierLevel(const std::string& key);

// Whether index I applies by the supplier's tax plan; caption and value out,
// condition left empty.
bool ApplySupplierPlanCondition(DocumentRecord& record, int16_t I, std::string& caption,
                                std::string& value, std::string& condition);

// Tax identifiers of every supplier of the company (WEB, EMPRESA), trimmed;
// none without a connection or after an error.
std::vector<std::string> SupplierIdentifiers();

// The supplier's tax data of the last lookup, for the whole run. Loaded again
// whenever the tax identifier changes; a load that fails leaves it empty so
// that the next document of that supplier asks the database again.
struct SupplierPlanCache {
  std::string name;                             // supplier name, trimmed
  std::string tax_id;                           // tax identifier the record was loaded for
  std::string found;                            // "S" when the supplier row was found
  std::string vat1, vat2, vat3;                 // VAT codes ("@NO" stored as "")
  std::string vat1_rate, vat2_rate, vat3_rate;  // their rates (PORCENTAJE)
  std::string withholding;                      // withholding code ("@NO" stored as "")
  std::string withholding_rate;                 // its rate
  std::string exempt_expenses;                  // "S" when the supplier charges exempt expenses
  std::string outlays;                          // "S" when the supplier charges outlays
};
extern SupplierPlanCache supplier_plan_cache;
