#include "recognition/cross_checks.h"

#include <algorithm>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/strings.h"
#include "recognition/tax_id.h"

namespace recognition {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Month names after OCR's usual confusions: "RN" read for "M", "C", "G" and
// "Ç" for one another, "0" for "O", "1" and "L" for "I".
std::string Confusable(std::string_view up) {
  std::string out;
  for (size_t i = 0; i < up.size(); ++i) {
    char c = up[i];
    if (c == 'R' && i + 1 < up.size() && up[i + 1] == 'N') {
      out += 'M';
      ++i;
      continue;
    }
    if (c == 'G' || c == '\xC7') c = 'C';
    if (c == '0') c = 'O';
    if (c == '1' || c == 'L' || c == '|') c = 'I';
    out += c;
  }
  return out;
}

struct Month {
  const char* name;
  const char* number;
};
// Windows-1252: "\xC7" is "Ç".
constexpr Month kMonthNames[] = {
    {"GENER", "01"},     {"ENERO", "01"},      {"FEBRER", "02"},    {"FEBRERO", "02"},
    {"MAR\xC7", "03"},   {"MARZO", "03"},      {"ABRIL", "04"},     {"MAIG", "05"},
    {"MAYO", "05"},      {"JUNY", "06"},       {"JUNIO", "06"},     {"JULIOL", "07"},
    {"JULIO", "07"},     {"AGOST", "08"},      {"AGOSTO", "08"},    {"SETEMBRE", "09"},
    {"SETIEMBRE", "09"}, {"SEPTIEMBRE", "09"}, {"OCTUBRE", "10"},   {"NOVEMBRE", "11"},
    {"NOVIEMBRE", "11"}, {"DESEMBRE", "12"},   {"DICIEMBRE", "12"},
};

// Characters that OCR reads for one another in tax identifiers.
constexpr const char* kConfusions[] = {"0ODQU", "1IL7TJ", "2Z", "5S", "6G", "8B3", "9", "4A"};

// True when a valid identifier other than `target` lies one OCR confusion
// away from `read`: then `read` may as well be that one, and a correction to
// `target` that lies further away could make the value worse.
bool NearerValidIdentifier(const std::string& read, const std::string& target) {
  std::string t = read;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = read[i];
    for (const char* group : kConfusions) {
      if (std::string_view(group).find(c) == std::string_view::npos) continue;
      for (const char* g = group; *g; ++g) {
        if (*g == c) continue;
        t[i] = *g;
        if (t != target && TaxIdPasses(t)) return true;
      }
    }
    t[i] = c;
  }
  return false;
}

}  // namespace

int EditDistance(std::string_view a, std::string_view b, int limit) {
  const int la = static_cast<int>(a.size()), lb = static_cast<int>(b.size());
  if (std::abs(la - lb) > limit) return limit + 1;
  std::vector<int> row(lb + 1);
  for (int j = 0; j <= lb; ++j) row[j] = j;
  for (int i = 1; i <= la; ++i) {
    int diagonal = row[0];
    row[0] = i;
    int best = row[0];
    for (int j = 1; j <= lb; ++j) {
      const int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
      best = std::min(best, row[j]);
    }
    if (best > limit) return limit + 1;
  }
  return std::min(row[lb], limit + 1);
}

std::string SettledTaxId(const std::string& read, const std::string& template_id,
                         const std::function<std::vector<std::string>()>& suppliers,
                         TaxIdSource* source) {
  constexpr int kEdits = 2;
  if (source) *source = TaxIdSource::kNone;
  // A valid identifier is never changed, however it was written.
  const std::string up = NormalizedTaxId(read);
  if (up.empty() || TaxIdPasses(up)) return "";
  const std::string own = NormalizedTaxId(platform::Trim(template_id));
  const int to_own = own.empty() ? kEdits + 1 : EditDistance(up, own, kEdits);
  if (to_own <= kEdits) {
    if (own == up) return "";
    if (to_own > 1 && NearerValidIdentifier(up, own)) return "";
    if (source) *source = TaxIdSource::kTemplate;
    return own;
  }
  if (!suppliers) return "";
  std::string found;
  for (const std::string& candidate : suppliers()) {
    const std::string c = platform::UCase(platform::Trim(candidate));
    if (c == found || !TaxIdPasses(c)) continue;
    const int edits = EditDistance(up, c, kEdits);
    if (edits > kEdits || (edits > 1 && NearerValidIdentifier(up, c))) continue;
    if (!found.empty()) return "";  // two suppliers: the evidence does not settle it
    found = c;
  }
  if (!found.empty() && source) *source = TaxIdSource::kSupplier;
  return found;
}

std::string TemplateTaxIdInArea(const std::string& text, const std::string& template_id) {
  constexpr int kEdits = 2;
  const std::string own = platform::UCase(platform::Trim(template_id));
  if (own.size() < 8) return "";
  // A candidate: one word, or two or three words of a line joined (a blank
  // read inside the identifier), without their marks; one that is longer
  // counts by its end too (a label read glued to it: «CIFB50111222»).
  auto near = [&](const std::string& c) {
    if (c.size() + kEdits < own.size()) return false;
    if (EditDistance(c, own, kEdits) <= kEdits) return true;
    return c.size() > own.size() &&
           EditDistance(std::string_view(c).substr(c.size() - own.size()), own, kEdits) <= kEdits;
  };
  std::vector<std::string> line;
  auto line_holds = [&] {
    for (size_t i = 0; i < line.size(); ++i) {
      std::string joined;
      for (size_t j = i; j < line.size() && j < i + 3; ++j) {
        joined += line[j];
        if (near(joined)) return true;
      }
    }
    line.clear();
    return false;
  };
  std::string word;
  for (char c : platform::UCase(text) + "\n") {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) line.push_back(std::move(word));
      word.clear();
      if ((c == '\r' || c == '\n') && line_holds()) return own;
    } else if (std::string_view(".-_/\\|:,").find(c) == std::string_view::npos) {
      word += c;
    }
  }
  return "";
}

std::string SettledAmount(const std::string& value) {
  std::string sign, body = value;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    sign = body.substr(0, 1);
    body.erase(0, 1);
  }
  std::vector<std::string> groups(1);
  for (char c : body) {
    if (c == '.' || c == ',' || c == '\'') {
      groups.emplace_back();
    } else if (Digit(c)) {
      groups.back() += c;
    } else {
      return "";
    }
  }
  if (groups.size() < 3) return "";  // one mark: the reader's own business
  const std::string& last = groups.back();
  if (last.empty() || last.size() > 2) return "";
  if (groups.front().empty() || groups.front().size() > 3) return "";
  std::string whole = groups.front();
  for (size_t i = 1; i + 1 < groups.size(); ++i) {
    if (groups[i].size() != 3) return "";
    whole += groups[i];
  }
  return sign + whole + "." + last;
}

std::string SettledMonth(const std::string& name) {
  const std::string read = Confusable(platform::UCase(platform::Trim(name)));
  if (read.size() < 3) return "";
  for (const Month& m : kMonthNames)
    if (Confusable(m.name) == read) return m.number;
  if (read.size() < 4) return "";
  std::string found;
  for (const Month& m : kMonthNames) {
    const std::string n = Confusable(m.name);
    if (n.size() < 5 || EditDistance(read, n, 1) > 1) continue;
    if (!found.empty() && found != m.number) return "";
    found = m.number;
  }
  return found;
}

}  // namespace recognition
