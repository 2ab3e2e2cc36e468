// Supplier level and supplier-plan conditions from the central database:
// the level of a supplier's plan row (M_PROVEEDORES, M_PROVEEDORES_PLAN) and,
// per index of an invoice, whether it applies, its caption and its value by
// the supplier's taxes (M_PROVEEDORES, M_TIPOIVA), kept in PLAFAC_CACHE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "templates/genidx.h"

// Level of plan row of a supplier: key = tax identifier + "_" + row number
// (split at the last "_"; no "_" = row 0). Trimmed NIVEL, or "" when there is
// no connection, no supplier, no plan row, or an error.
std::string FP810_NIVEL_PLAFAC(const std::string& key);

// Whether index I applies by the supplier's tax plan; caption and value out,
// condition left empty.
bool FP810_INDICE_COND_PLAFAC(GENIDX& W_GENIDX, int16_t I, std::string& caption, std::string& value,
                              std::string& condition);

// Tax identifiers of every supplier of the company (WEB, EMPRESA), trimmed;
// none without a connection or after an error.
std::vector<std::string> SupplierIdentifiers();

// The supplier's tax data of the last lookup, for the whole run. Loaded again
// whenever the tax identifier changes; a load that fails leaves it empty so
// that the next document of that supplier asks the database again.
struct PLAFAC_RECORD {
  std::string NOMBRE;                           // supplier name, trimmed
  std::string CIF;                              // tax identifier the record was loaded for
  std::string HALLADO;                          // "S" when the supplier row was found
  std::string IVA1, IVA2, IVA3;                 // VAT codes ("@NO" stored as "")
  std::string PORC_IVA1, PORC_IVA2, PORC_IVA3;  // their rates (PORCENTAJE)
  std::string IRPF;                             // withholding code ("@NO" stored as "")
  std::string PORC_IRPF;                        // its rate
  std::string GASTOS;                           // "S" when the supplier charges exempt expenses
  std::string SUPLIDOS;                         // "S" when the supplier charges outlays
};
extern PLAFAC_RECORD PLAFAC_CACHE;
