// Document-type definitions, read from section [GENERAL] of "IND/<type>.INI".
#pragma once

#include <string>

#include "templates/genidx.h"

IDOCU_DEF FP100_CARGAR_UN_IDOCU(const std::string& IDOCU);
