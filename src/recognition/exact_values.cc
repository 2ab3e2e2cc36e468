#include "recognition/exact_values.h"

#include <cmath>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "recognition/dates.h"
#include "recognition/tax_id.h"
#include "recognition/value_formats.h"

namespace recognition {

namespace {

constexpr const char* kSection = "VALORES";

bool IsTaxIdIndex(const IndexEntry& index) {
  return platform::UCase(platform::Trim(index.format)) == "NIF" || index.id == "EMI_NIF" ||
         index.id == "REC_NIF";
}

bool IsDateIndex(const IndexEntry& index) { return platform::UCase(index.type) == "F"; }
bool IsNumberIndex(const IndexEntry& index) { return platform::UCase(index.type) == "N"; }

// The decimals that a number index stores: its layout when that is a plain
// count, else none asked for.
int Decimals(const IndexEntry& index) {
  const std::string layout = platform::Trim(index.layout);
  if (layout.empty() || layout.size() > 1 || layout[0] < '0' || layout[0] > '9') return -1;
  return layout[0] - '0';
}

// An amount with at least `decimals` decimals, padded with zeros (exact
// values are never rounded).
std::string WithDecimals(std::string amount, int decimals) {
  if (amount.empty() || decimals < 0) return amount;
  if (amount[0] == '+') amount.erase(0, 1);
  size_t point = amount.find('.');
  if (decimals == 0) return amount;
  if (point == std::string::npos) {
    amount += '.';
    point = amount.size() - 1;
  }
  const size_t have = amount.size() - point - 1;
  if (have < static_cast<size_t>(decimals)) amount.append(decimals - have, '0');
  return amount;
}

}  // namespace

std::string ExactValue(const ExactValues& values, const std::string& name) {
  for (const auto& [n, v] : values.values)
    if (n == name) return v;
  return "";
}

std::vector<std::pair<std::string, std::string>> ExactIndexMap(const std::string& type_file) {
  std::vector<std::pair<std::string, std::string>> map;
  if (!type_file.empty() && platform::ProfileHasSection(type_file, kSection)) {
    for (const auto& [value, index] : platform::ProfileSectionEntries(type_file, kSection)) {
      const std::string id = platform::Trim(index);
      if (!id.empty()) map.emplace_back(platform::LCase(platform::Trim(value)), id);
    }
    return map;
  }
  for (const DefaultExactIndex& d : kDefaultExactIndexes) map.emplace_back(d.value, d.index);
  return map;
}

std::string StoredExactValue(const IndexEntry& index, const std::string& name,
                             const std::string& value) {
  if (IsTaxIdIndex(index) || name.rfind("nif_", 0) == 0) return NormalizedTaxId(value);
  if (IsDateIndex(index)) {
    // dd/mm/yyyy, as the exact sources give dates.
    if (value.size() != 10 || value[2] != '/' || value[5] != '/') return value;
    DateParts parts{value.substr(0, 2), value.substr(3, 2), value.substr(6, 4)};
    return DateResult("DD/MM/YYYY", platform::Trim(index.layout), parts);
  }
  if (IsNumberIndex(index)) return WithDecimals(value, Decimals(index));
  return value;
}

bool SameStoredValue(const IndexEntry& index, const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!IsNumberIndex(index) || a.empty() || b.empty()) return false;
  char* end_a = nullptr;
  char* end_b = nullptr;
  const double x = std::strtod(a.c_str(), &end_a);
  const double y = std::strtod(b.c_str(), &end_b);
  if (*end_a != '\0' || *end_b != '\0') return false;
  return std::abs(x - y) < 0.0005;
}

std::vector<ExactFill> ApplyExactValues(
    DocumentRecord& record, const ExactValues& values,
    const std::vector<std::pair<std::string, std::string>>& map) {
  std::vector<ExactFill> fills;
  for (IndexEntry& index : record.indexes) {
    if (index.mark < 0) continue;
    for (const auto& [value_name, index_id] : map) {
      if (platform::UCase(index_id) != platform::UCase(platform::Trim(index.id))) continue;
      for (const auto& [name, value] : values.values) {
        if (name != value_name || value.empty()) continue;
        const std::string exact = StoredExactValue(index, name, value);
        const std::string read = index.value == kQorNull ? std::string() : index.value;
        const bool differs = !read.empty() && !SameStoredValue(index, read, exact);
        fills.push_back({index.id, read, exact, differs});
        index.value = exact;
      }
    }
  }
  return fills;
}

std::string DisagreementText(const ExactFill& fill, const std::string& doc,
                             const std::string& source) {
  return Es("Documento ") + doc + ": " + fill.index + Es(" leído «") + fill.read + Es("», ") +
         source + Es(" dice «") + fill.exact + Es("»; se escribe este último");
}

}  // namespace recognition
