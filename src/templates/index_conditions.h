// Index conditions and filters: whether an index applies, its caption and
// its default value.
#pragma once

#include <cstdint>
#include <string>

#include "templates/genidx.h"

bool FP810_INDICE_COND(GENIDX& W_GENIDX, int16_t I, std::string& caption, std::string& value,
                       std::string& condition);
