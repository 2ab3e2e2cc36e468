/*
 * Judges names by their text alone, without touching the file system: a template code is refused
 * for ".." anywhere, a page line only when ".." is a whole component.
 */
#include "templates/safe_names.h"

bool IsSafeTemplateCode(std::string_view code) {
  // The explicit length 3 keeps the NUL in the set of searched characters.
  if (code.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return code.find("..") == std::string_view::npos;
}

bool PageLineStaysInFolder(std::string_view rel) {
  if (rel.empty()) return true;
  if (rel.find('\0') != std::string_view::npos) return false;
  if (rel[0] == '/' || rel[0] == '\\') return false;
  if (rel.size() >= 2 && rel[1] == ':' &&
      ((rel[0] >= 'A' && rel[0] <= 'Z') || (rel[0] >= 'a' && rel[0] <= 'z')))
    return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    if (rel.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}
