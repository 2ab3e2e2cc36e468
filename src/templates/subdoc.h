// Finding (and, when missing, fetching) a document's sub-document template.
#pragma once

#include <string>

#include "templates/genidx.h"

// Path of the sub-document template file of the record, below "ind/" and the
// type's SUBDOC_TIPO folder; fetched from the central server first when it
// is missing locally. The path is returned whether or not the file exists.
// May set POS_IDOCU. A SUBDOC that is not a plain file name (a separator or
// "..") names no template: "" and nothing fetched.
std::string FP960_SUBDOC_OBTEN_INI(GENIDX& W_GENIDX);

// True when the last FP960_SUBDOC_OBTEN_INI found no local template and could
// not ask the configured central database for it (not reachable, or the
// connection was lost on the way): the template may exist there, so a
// document should wait rather than go on without it.
bool SubdocTemplateUnreachable();
