// Loading a document's template record for the area stages (template
// selection, area indexing and the probe tool): when the document type is not
// yet in the type table, its definition is read into the table and the record
// is loaded once more.
#pragma once

#include <optional>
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
bool ShouldReloadDocumentType(const std::string& code);

TemplateLoad LoadAreaTemplate(const std::string& idx_path, DocumentRecord& record);

// The template load that starts both area stages: `record` emptied and
// loaded. No value when the record is complete; otherwise the stage's answer
// for the document: false when the first load failed (reported under
// `label`: a stage going on over a partial record would answer the document
// without its template's indexes, so it waits), true when the type's
// definition was read and the load after it failed (it waits for the next
// pass, as a document not yet ready).
std::optional<bool> LoadStageTemplate(const std::string& idx_path, DocumentRecord& record,
                                      const char* label);
