// The table of value format codes and the template guide's tables of codes
// (sections 6 and 7.1 of docs/plantillas.md) name the same codes, and the
// guide gives each amount code the marks of the table.
#include "templates/format_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "testing/test_util.h"

namespace {

// The codes in backquotes in the first column of the table rows of the
// section that starts with `heading`, up to the next heading; each row's
// whole text by code.
std::set<std::string> GuideCodes(const std::string& guide, const std::string& heading,
                                 std::map<std::string, std::string>* rows = nullptr) {
  std::set<std::string> codes;
  const size_t start = guide.find("\n" + heading);
  EXPECT_NE(start, std::string::npos) << heading;
  if (start == std::string::npos) return codes;
  std::istringstream in(guide.substr(start + 1));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line) && line.rfind("#", 0) != 0) {
    if (line.rfind("| ", 0) != 0) continue;
    const std::string first = line.substr(2, line.find(" |", 2) - 2);
    if (first == "`FORMATO`") continue;  // the header row
    for (size_t a = first.find('`'); a != std::string::npos; a = first.find('`', a + 1)) {
      const size_t b = first.find('`', a + 1);
      if (b == std::string::npos) break;
      const std::string code = first.substr(a + 1, b - a - 1);
      codes.insert(code);
      if (rows) (*rows)[code] = line;
      a = b;
    }
  }
  return codes;
}

TEST(FormatCodes, TheGuideNamesEveryCodeOfTheTableAndNoOther) {
  const std::string guide =
      testing_util::ReadFile(testing_util::SourceDir() + "docs/plantillas.md");
  ASSERT_FALSE(guide.empty());
  std::map<std::string, std::string> rows;
  std::set<std::string> in_guide = GuideCodes(guide, "## 6. ", &rows);
  for (const std::string& c : GuideCodes(guide, "### 7.1 ")) in_guide.insert(c);
  std::set<std::string> in_table;
  for (const ValueFormat& f : kValueFormats) in_table.insert(std::string(f.code));
  EXPECT_EQ(in_guide, in_table);
  for (const ValueFormat& f : kValueFormats) {
    if (f.decimal_mark == 0) continue;
    const std::string marks =
        std::string("millares `") + f.thousands_mark + "` y decimales `" + f.decimal_mark + "`";
    EXPECT_NE(rows[std::string(f.code)].find(marks), std::string::npos) << f.code;
  }
}

TEST(FormatCodes, CodesAreComparedExactly) {
  for (const char* other : {"", "x", "nif", "XX", "X X X X X X", " NIF", "9.999", "dd/mm/yyyy"})
    EXPECT_EQ(FindValueFormat(other), nullptr) << other;
  for (const ValueFormat& f : kValueFormats) EXPECT_EQ(FindValueFormat(f.code), &f);
}

}  // namespace
