// Finding (and, when missing, fetching) a document's sub-document template.
#pragma once

#include <string>

#include "templates/genidx.h"

// Path of the sub-document template file of the record; may set POS_IDOCU.
std::string FP960_SUBDOC_OBTEN_INI(GENIDX& W_GENIDX);
