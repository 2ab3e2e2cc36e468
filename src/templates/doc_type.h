// Document-type definitions, read from section [GENERAL] of "IND/<type>.INI".
#pragma once

#include <string>

#include "templates/genidx.h"

// The definition of type `code` (kept unchanged in the result); a missing
// file, section or key gives empty fields, as does a code that is not a
// plain file name.
DocumentType LoadDocumentType(const std::string& code);

// The path of type `code`'s definition file, "<program folder>IND/<code>.INI"
// ("" for a code that is not a plain file name).
std::string DocumentTypeFilePath(const std::string& code);
