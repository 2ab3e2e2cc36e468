// The settings reference docs/ajustes.md documents every key of the settings
// table and no other, so that an administrator reading it sees exactly the
// keys the server knows. A documented key is the first cell, in backquotes,
// of a row of a table whose header's first cell is "Clave".
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/settings.h"
#include "testing/test_util.h"

namespace {

// The cells of a table row "| a | b |", trimmed.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(row.substr(1));
  while (std::getline(in, cell, '|')) {
    const size_t a = cell.find_first_not_of(' ');
    const size_t b = cell.find_last_not_of(' ');
    cells.push_back(a == std::string::npos ? std::string() : cell.substr(a, b - a + 1));
  }
  return cells;
}

// How often each key appears in the first column of the "Clave" tables; a
// first cell that is not one key in backquotes is kept as it is, so that the
// comparison shows it.
std::map<std::string, int> DocumentedKeys(const std::string& doc) {
  std::map<std::string, int> keys;
  std::istringstream in(doc);
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("|", 0) != 0) {
      in_table = false;
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (cells.empty()) continue;
    const std::string& first = cells[0];
    if (first == "Clave") {
      in_table = true;
      continue;
    }
    if (!in_table || first.rfind("---", 0) == 0) continue;
    const bool one_key = first.size() > 2 && first.front() == '`' && first.back() == '`' &&
                         first.find('`', 1) == first.size() - 1;
    ++keys[one_key ? first.substr(1, first.size() - 2) : first];
  }
  return keys;
}

std::string Joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

TEST(SettingsDoc, TheReferenceListsExactlyTheKeysOfTheSettingsTable) {
  const std::string doc = testing_util::ReadFile(testing_util::SourceDir() + "docs/ajustes.md");
  ASSERT_FALSE(doc.empty()) << "no se puede leer docs/ajustes.md";
  const std::map<std::string, int> documented = DocumentedKeys(doc);

  std::set<std::string> in_table, missing, extra, repeated;
  for (const Setting& s : SettingsTable()) in_table.insert(s.key);
  for (const std::string& key : in_table)
    if (!documented.count(key)) missing.insert(key);
  for (const auto& [key, count] : documented) {
    if (!in_table.count(key)) extra.insert(key);
    if (count > 1) repeated.insert(key);
  }
  EXPECT_TRUE(missing.empty()) << "claves sin documentar: " << Joined(missing);
  EXPECT_TRUE(extra.empty()) << "documentadas sin ser claves del servidor: " << Joined(extra);
  EXPECT_TRUE(repeated.empty()) << "documentadas más de una vez: " << Joined(repeated);
}

// The reader of the reference itself, on a small document: only the
// "Clave" tables count, one key per row, and a row that does not hold one
// key in backquotes is reported as it is written.
TEST(SettingsDoc, TheReaderTakesTheFirstColumnOfTheKeyTablesOnly) {
  const std::string doc =
      "| Conversión | Cómo |\n"
      "|---|---|\n"
      "| `NO_ES_CLAVE` | x |\n"
      "\n"
      "| Clave | Significado |\n"
      "|---|---|\n"
      "| `TEST` | a |\r\n"
      "| `WEB`, `EMPRESA` | b |\n"
      "| `TEST` | c |\n"
      "texto\n"
      "| `FUERA` | d |\n";
  const std::map<std::string, int> expected = {{"TEST", 2}, {"`WEB`, `EMPRESA`", 1}};
  EXPECT_EQ(DocumentedKeys(doc), expected);
}

}  // namespace
