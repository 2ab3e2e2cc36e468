// The index list of a document type, from section [INDICES] of its
// definition file or, when there is none, from the central database.
#pragma once

#include "templates/genidx.h"

bool FPBL_FP200_CARGAR_INDICES_NEW_IDOCU(GENIDX& W_GENIDX);

// Database sources of the index list (append to INDICES).
bool FP200_CARGAR_XW_LISIND_INDICES(GENIDX& W_GENIDX);
bool FP200_CARGAR_GI_DOCU_NOMETI_INDICES(GENIDX& W_GENIDX);
