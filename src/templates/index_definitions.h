// The index list of a document type, from section [INDICES] of its
// definition file or, when there is none, from the central database.
#pragma once

#include "templates/genidx.h"

bool LoadIndexDefinitions(DocumentRecord& record);

// Database sources of the index list (append to INDICES).
bool LoadIndexDefinitionsFromIndexList(DocumentRecord& record);
bool LoadIndexDefinitionsFromLabelTables(DocumentRecord& record);
