// Small text helpers with the semantics the server's texts need: blanks are
// the space character only (as the server's trims are), positions 1-based
// where a procedure of the server counts them so.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string Trim(std::string_view s);   // spaces removed at both ends
std::string LTrim(std::string_view s);  // leading spaces removed
std::string RTrim(std::string_view s);  // trailing spaces removed

// 1-based position of the first `needle` in `hay` at or after 1-based `start`,
// 0 when absent. An empty needle is found at `start` when start <= len(hay).
size_t InStr(std::string_view hay, std::string_view needle, size_t start = 1);

bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

// Replace every occurrence of `from` (non-empty) by `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace platform
