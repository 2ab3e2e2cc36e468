// Values that must make sense: a date is a real date with a four-digit year
// near the day it is read; the amounts of one invoice agree with each other
// (each VAT amount is its base times its rate, the bases and VAT amounts less
// the withholding make the total, within a cent) where the document type's
// map of values says which index is which. Where OCR lost an amount's
// decimal mark ("870" for 8,70), the reading with the mark is tried, and it
// is written when it is the only one that makes the amounts agree; failing
// that, the readings that OCR's confusions of one amount's digits allow
// («1930.73» for 1530.73, «13.71» for 513.71, a rate «214» or «2» for 21),
// again written only when a single one makes every check hold (a line
// without its rate read at one of the rates in force), then a rate and one
// amount misread together, the single such pair; otherwise
// the values stay as read and each failed check is said.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "templates/genidx.h"

namespace recognition {

// One check's outcome, for the trace line.
struct SenseNote {
  std::string index;  // the index concerned ("" for the amounts as a whole)
  std::string text;   // Spanish: what failed, or what was changed and why
  bool changed = false;
};

// Checks the values of `record` (index ids by role from `map`: value name ->
// index id, as ExactIndexMap gives it) against the year `year` of today;
// may change amounts as said above. Returns what it found.
std::vector<SenseNote> MakeValuesSensible(
    DocumentRecord& record, const std::vector<std::pair<std::string, std::string>>& map, int year);

}  // namespace recognition
