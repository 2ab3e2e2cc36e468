// Loading a document's index file into its template record.
#pragma once

#include <string>

#include "templates/genidx.h"

// Reads the index file at `path` into `record` and completes it from the
// document-type file, the index definitions and the sub-document template.
// True also when the file cannot be opened or names no type; false after a
// runtime failure (reported), such as a 1002nd page or a number that does not
// fit its field. Index files come from clients: a page line that leaves the
// file's folder (absolute, or with a ".." component) stays in PAGS as an
// empty entry (a missing page), and an IDOCU or SUBDOC that is not a plain
// file name names no template; both are reported.
bool LoadIndexFile(const std::string& path, DocumentRecord& record);

// Reads the reading rules of every index, the [ID] keys and the areas of the
// record again from the sub-document template file `ini` (areas replaced),
// as the loader reads them: the template workbench reads a document with the
// template being edited before it is saved.
void ReadTemplateRules(const std::string& ini, DocumentRecord& record);

// Names `code` as the document's supplier template in its index file, as a
// client would: its SUBDOC line replaced (or one added after IDOCU), every
// other line kept; the file is replaced atomically. Throws when it cannot be
// read or written.
void SetIndexFileSupplierTemplate(const std::string& path, const std::string& code);
