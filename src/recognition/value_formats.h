// Field value readers: find a label in an area's OCR text and read the value
// that follows it in the index's format (dates, amounts, digit runs, tax
// identifiers, texts of a few words, plain words), in its stored form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The no-value marker: the label was found but nothing could be read after it.
inline constexpr const char* kQorNull = "@QORNULL@";

// "" when `label` is not in `text` (first occurrence, exact case; an empty
// label is found at the start of any non-empty text), "@QORNULL@" when it is
// there but nothing was read after it, else the value.
std::string ReadValueAfterLabel(const std::string& ntoken, const std::string& minlen,
                                const std::string& format, const std::string& layout,
                                const std::string& text, const std::string& label);

// Reads the value at the start of `text` (the text after a label); "" when
// nothing was read. `text` is working storage and is changed.
std::string ReadValueAtStart(const std::string& ntoken, const std::string& minlen,
                             const std::string& format, const std::string& layout,
                             std::string& text, const std::string& label);

namespace recognition {

// The rest of ReadValueAfterLabel once the label is known to occur first at the
// 0-based position `pos` (the variant search finds it by its own index).
std::string ReadAfterLabel(const std::string& ntoken, const std::string& minlen,
                           const std::string& format, const std::string& layout,
                           std::string_view text, const std::string& label, size_t pos);

}  // namespace recognition
