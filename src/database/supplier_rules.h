// Supplier level and supplier-plan conditions from the central database.
#pragma once

#include <cstdint>
#include <string>

#include "templates/genidx.h"

// Level of plan row of a supplier: key = tax identifier + "_" + row number.
std::string FP810_NIVEL_PLAFAC(const std::string& key);

// Whether index I applies by the supplier's tax plan; caption and value out.
bool FP810_INDICE_COND_PLAFAC(GENIDX& W_GENIDX, int16_t I, std::string& caption,
                              std::string& value, std::string& condition);
