// Loading a document's template record for the area stages (template
// selection, area indexing and the probe tool): when the document type is not
// yet in the type table, its definition is read into the table and the record
// is loaded once more.
#pragma once

#include <string>

#include "templates/genidx.h"

enum class TemplateLoad {
  kLoaded,        // the record is complete
  kFirstFailed,   // the index file or its template could not be loaded
  kSecondFailed,  // the document type was read, the load after it failed
};

// Whether a document type code that is not in the table has its definition
// read: a code that reads as a number passes when it is greater than 0; any
// other code passes when it is not empty (letter codes such as «FAC»).
bool IdocuReloadTest(const std::string& code);

TemplateLoad LoadAreaTemplate(const std::string& idx_path, GENIDX& W_GENIDX);
