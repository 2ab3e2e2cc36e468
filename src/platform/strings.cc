/*
 * Text helpers that only read their arguments and hand back new strings, positions or truth
 * values.
 */
#include "platform/strings.h"

namespace platform {

std::string LTrim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string RTrim(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::string();
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// A start of 0 counts as 1. InStr("abcabc", "b", 3) searches from offset 2, finds offset 4 and
// returns 5, so that 0 stays free for "absent".
size_t InStr(std::string_view hay, std::string_view needle, size_t start) {
  if (start == 0) start = 1;
  if (start > hay.size() + (needle.empty() ? 0 : 1)) return 0;
  if (needle.empty()) return start <= hay.size() ? start : 0;
  size_t p = hay.find(needle, start - 1);
  return p == std::string_view::npos ? 0 : p + 1;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) return std::string(s);
  size_t pos = 0;
  while (true) {
    size_t p = s.find(from, pos);
    if (p == std::string_view::npos) break;
    out.append(s.substr(pos, p - pos));
    out.append(to);
    // The search goes on behind the match in the source and not in the inserted text, so `to` may
    // contain `from`: "a" replaced by "aa" in "aba" gives "aabaa".
    pos = p + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace platform
