// Finding (and, when missing, fetching) a document's sub-document template.
#pragma once

#include <string>

#include "templates/genidx.h"

// Path of the sub-document template file of the record, below "ind/" and the
// type's SUBDOC_TIPO folder; fetched from the central server first when it
// is missing locally. The path is returned whether or not the file exists.
// May set POS_IDOCU. A SUBDOC that is not a plain file name (a separator or
// "..") names no template: "" and nothing fetched.
std::string SupplierTemplatePath(DocumentRecord& record);

// The code of the supplier template that the program folder holds for tax
// identifier `tax_id` in the record's type folder: "<tax_id>_<n>" with the
// lowest n of the files "<tax_id>_<n>.INI" there; "" when there is none.
std::string SupplierTemplateCodeForTaxId(const DocumentRecord& record, const std::string& tax_id);
