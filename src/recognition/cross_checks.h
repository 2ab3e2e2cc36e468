// Cross-checks of recognised values: corrections that only the evidence
// settles. A tax identifier that fails the Spanish check character and lies
// within two edits of the template's identifier, or of exactly one supplier
// of the company whose identifier passes it; an amount with more than one
// decimal mark whose digit groups leave one reading; a month name misread in
// OCR's usual ways. Each answer is the corrected value, or "" when nothing is
// settled (the value is then written as read).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/tax_id.h"  // TaxIdPasses

namespace recognition {

// Levenshtein distance, counted up to `limit` + 1.
int EditDistance(std::string_view a, std::string_view b, int limit);

// Why a correction was made, for the trace line.
enum class TaxIdSource { kNone, kTemplate, kSupplier };

// The identifier a read tax identifier stands for: "" when the read one
// passes the check, is empty, or no single identifier lies within two edits.
// `template_id` (VAL_ID1) is tried first; `suppliers` is asked only when it
// does not settle the read, and only identifiers that pass count.
std::string SettledTaxId(const std::string& read, const std::string& template_id,
                         const std::function<std::vector<std::string>()>& suppliers,
                         TaxIdSource* source = nullptr);

// When no tax identifier was read after its label (the label misread:
// «CIE», «NF.»), or the one read fails the check and nothing else settles
// it: the template's own identifier `template_id` (VAL_ID1) when the area's
// `text` holds it within two edits: a word, or two or three words of a line
// joined, without their marks (" .-_/\|:,"), or the end of a longer one;
// "" otherwise.
std::string TemplateTaxIdInArea(const std::string& text, const std::string& template_id);

// An amount as the reader left it ("." the decimal point) that still holds
// more than one mark: when every group between marks has three digits and
// the last one or two, the last mark is the decimal point («1.000.13» gives
// «1000.13»); "" otherwise.
std::string SettledAmount(const std::string& value);

// The month number ("01".."12") of a month name in Catalan or Spanish as OCR
// misreads it («MARC», «MARG», «RNARZO»): equal after OCR's confusions, or
// one edit from exactly one month's name of five letters or more; "" when
// not settled. Exact names are not this function's business (MonthNumber).
std::string SettledMonth(const std::string& name);

}  // namespace recognition
