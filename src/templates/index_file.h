// Loading a document's index file into its template record.
#pragma once

#include <string>

#include "templates/genidx.h"

// Reads the index file at `path` into `W_GENIDX` and completes it from the
// document-type file, the index definitions and the sub-document template.
bool FP300_CARGAR_IDX(const std::string& path, GENIDX& W_GENIDX);
