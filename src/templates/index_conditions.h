// Index conditions and filters: whether an index applies, its caption and
// its default value.
#pragma once

#include <cstdint>
#include <string>

#include "templates/genidx.h"

bool ApplyIndexCondition(DocumentRecord& record, int16_t I, std::string& caption,
                         std::string& value, std::string& condition);
