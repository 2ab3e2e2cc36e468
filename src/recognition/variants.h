// Label variants for OCR confusions: when the label that a template expects
// before a value is not in the area's text as written, variants of it (a fixed
// confusion table, case, blank and deletion changes, in four levels) are
// searched until one is followed by a readable value, within a budget of tries
// per index. A labels text may hold alternatives separated by " | ".
#pragma once

#include <cstdint>
#include <string>

// Tries (calls of TryLabelAtLevel) made for the current index;
// set to 0 before each index. A try that raises it above kVariantesMax fails.
extern int32_t label_tries;
constexpr int32_t kVariantesMax = 1200000;

// Runs the level search for every alternative of `labels` in order, stopping
// at the first hit. `value` gets the last result read: a hit, or "". False
// when the budget ran out or a runtime failure occurred.
bool SearchLabelAlternatives(std::string& ntoken, std::string& minlen, std::string& format,
                             std::string& layout, std::string& value, std::string& text,
                             std::string& labels);

// One try of `label` (level 1 to 4) and, when it misses, the variants of the
// level from the start position `start` on (levels 1, 2) or back (3, 4).
// `label` and `start` are not changed; a start outside 0..length(label) is
// taken as the nearer end.
bool TryLabelAtLevel(int16_t level, std::string& ntoken, std::string& minlen, std::string& format,
                     std::string& layout, std::string& value, std::string& text, std::string& label,
                     int16_t& start);

namespace recognition {

// The replacements of one character in the confusion table, in trial order.
const char* const* ConfusionReplacements(unsigned char c, int& count);

}  // namespace recognition
