#include "recognition/dates.h"

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "recognition/char_classes.h"
#include "templates/format_codes.h"

namespace recognition {
namespace {

struct MonthRow {
  const char* names[4];  // Catalan, Spanish, short with dot, short
  const char* number;
};

// Windows-1252: "\xC7" is "Ç".
constexpr MonthRow kMonths[] = {
    {{"GENER", "ENERO", "ENE.", "ENE"}, "01"},
    {{"FEBRER", "FEBRERO", "FEB.", "FEB"}, "02"},
    {{"MAR\xC7", "MARZO", "MAR.", "MAR"}, "03"},
    {{"ABRIL", "ABRIL", "ABR.", "ABR"}, "04"},
    {{"MAIG", "MAYO", "MAY.", "MAY"}, "05"},
    {{"JUNY", "JUNIO", "JUN.", "JUN"}, "06"},
    {{"JULIOL", "JULIO", "JUL.", "JUL"}, "07"},
    {{"AGOST", "AGOSTO", "AGO.", "AGO"}, "08"},
    {{"SETEMBRE", "SETIEMBRE", "SEP.", "SEP"}, "09"},
    {{"OCTUBRE", "OCTUBRE", "OCT.", "OCT"}, "10"},
    {{"NOVEMBRE", "NOVIEMBRE", "NOV.", "NOV"}, "11"},
    {{"DESEMBRE", "DICIEMBRE", "DIC.", "DIC"}, "12"},
};

std::string& PartRef(DateParts& d, int part, bool yearFirst) {
  if (part == 1) return d.month;
  if (part == 0) return yearFirst ? d.year : d.day;
  return yearFirst ? d.day : d.year;
}

// "DD/MM/YYYY", "DD/MM/YY", "YYYY/MM/DD", "YY/MM/DD".
DateParts ReadNumeric(const ValueFormat& f, std::string_view s) {
  DateParts d;
  const bool yearFirst = f.year_first;
  const size_t yearLen = f.short_year ? 2 : 4;
  int part = -1;
  size_t j = 0;
  while (j < s.size()) {
    unsigned char c = s[j];
    if (!IsDigit(c) && !(c == '/' && part >= 0)) {
      while (j < s.size() && !IsDigit(s[j]) && !(s[j] == '/' && part >= 0)) ++j;
      if (j >= s.size()) break;
      c = s[j];
    }
    if (part < 0) part = 0;
    if (c == '/') {
      if (part == 2) break;
      ++part;
    } else {
      if (yearFirst) {
        if (part == 0 && d.year.size() == yearLen) part = 1;
        if (part == 1 && d.month.size() == 2) part = 2;
        if (part == 2 && d.day.size() == 2) break;
      } else {
        if (part == 0 && d.day.size() == 2) part = 1;
        if (part == 1 && d.month.size() == 2) part = 2;
        if (part == 2 && d.year.size() == yearLen) break;
      }
      PartRef(d, part, yearFirst) += static_cast<char>(c);
    }
    ++j;
  }
  return d;
}

// "DD/mmm/YYYY", "DD/mmm/YY": the month may be a name or a number.
DateParts ReadSlashMonth(const ValueFormat& f, std::string_view s) {
  DateParts d;
  const size_t yearLen = f.short_year ? 2 : 4;
  int part = -1;
  size_t j = 0;
  while (j < s.size()) {
    unsigned char c = s[j];
    if (c == '-') c = '/';
    if (!IsDigit(c) && part != 1 && !(c == '/' && part >= 0)) {
      // Skipped characters are passed over unchanged: a "-" among them is no "/".
      ++j;
      while (j < s.size() && !IsDigit(s[j]) && !(s[j] == '/' && part >= 0)) ++j;
      if (j >= s.size()) break;
      c = s[j];
    }
    if (part < 0) part = 0;
    if (c == '/') {
      if (part == 2) break;
      ++part;
    } else {
      if (part == 0 && d.day.size() == 2) part = 1;
      if (part == 2 && d.year.size() == yearLen) break;
      PartRef(d, part, false) += static_cast<char>(c);
    }
    ++j;
  }
  d.month = MonthNumber(d.month);
  return d;
}

// "DD mmm YYYY", "DD mmm YY" and, with connectors, "DD de mmm de YYYY/YY".
DateParts ReadBlankMonth(const ValueFormat& f, std::string_view s) {
  DateParts d;
  const bool connectors = f.date == DateForm::kDeMonth;
  int part = -1;
  int nConnectors = 0;
  size_t j = 0;
  bool exhausted = true;  // false when a rule ended the scan at j
  while (j < s.size()) {
    if (connectors && j + 2 < s.size()) {
      const unsigned char a = Case().upper[static_cast<unsigned char>(s[j])];
      const unsigned char b = Case().upper[static_cast<unsigned char>(s[j + 1])];
      if (a == 'D' && (b == 'E' || b == '\'')) {
        ++nConnectors;
        j += 2;
        while (j < s.size() && s[j] == ' ') ++j;
        if (j >= s.size()) break;
      }
    }
    const unsigned char c = s[j];
    if (c == ' ') {
      if (part == 2) {
        exhausted = false;
        break;
      }
      if (part >= 0) ++part;
      while (j < s.size() && s[j] == ' ') ++j;
      continue;
    }
    if (part < 0) part = 0;
    if (part == 0 && d.day.size() == 2) part = 1;
    if (part == 1 && IsDigit(c)) part = 2;
    if (part == 2 && d.year.size() == 4) {
      exhausted = false;
      break;
    }
    if (!connectors) {
      PartRef(d, part, false) += static_cast<char>(c);
    } else if (IsDigit(c)) {
      if (part == 0 || part == 2) PartRef(d, part, false) += static_cast<char>(c);
    } else if (part == 1) {
      d.month += static_cast<char>(c);
    }
    ++j;
  }
  // A year split by a blank ("20 11") is completed after both connectors.
  if (connectors && nConnectors == 2 && d.year.size() < 4 && !exhausted) {
    while (j < s.size() && !IsDigit(s[j])) ++j;
    while (j < s.size() && d.year.size() < 4 && s[j] != ' ') d.year += s[j++];
  }
  d.month = MonthNumber(d.month);
  return d;
}

}  // namespace

std::string MonthNumber(const std::string& month) {
  const std::string up = platform::UCase(month);
  for (const auto& row : kMonths)
    for (const char* name : row.names)
      if (up == name) return row.number;
  return month;
}

DateParts ReadDate(std::string_view format, std::string_view text) {
  const ValueFormat* f = FindValueFormat(format);
  if (!f) return {};
  switch (f->date) {
    case DateForm::kNumeric:
      return ReadNumeric(*f, text);
    case DateForm::kSlashMonth:
      return ReadSlashMonth(*f, text);
    case DateForm::kBlankMonth:
    case DateForm::kDeMonth:
      return ReadBlankMonth(*f, text);
    case DateForm::kNone:
      break;
  }
  return {};
}

std::string DateResult(std::string_view format, std::string_view layout, DateParts p) {
  const ValueFormat* f = FindValueFormat(format);
  if (f && f->short_year) p.year = "20" + p.year;
  while (p.day.size() < 2) p.day.insert(p.day.begin(), '0');
  if (layout == "DDMMYYYY") return p.day + p.month + p.year;
  if (layout == "DD/MM/YYYY") return p.day + "/" + p.month + "/" + p.year;
  if (layout == "YYYYMMDD") return p.year + p.month + p.day;
  return p.year + "/" + p.month + "/" + p.day;
}

bool IsValidDateToken(std::string_view token) {
  std::string_view parts[3];
  int n = 0;
  size_t from = 0;
  for (size_t k = 0; k <= token.size(); ++k) {
    if (k == token.size() || token[k] == '/') {
      if (n == 3) return false;
      parts[n++] = token.substr(from, k - from);
      from = k + 1;
    }
  }
  if (n < 2) return false;
  auto number = [](std::string_view p, int& v) {
    if (p.empty() || p.size() > 4) return false;
    v = 0;
    for (char c : p) {
      if (!IsDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    return true;
  };
  auto fullYear = [](std::string_view p, int v, int& year) {
    if (p.size() <= 2) {
      year = v < 30 ? 2000 + v : 1900 + v;
      return true;
    }
    year = v;
    return p.size() == 4 && v >= 1000;
  };
  int a = 0, b = 0, c = 0;
  if (!number(parts[0], a) || !number(parts[1], b)) return false;
  int year = 0, month = 0, day = 0;
  if (n == 2) {
    if (parts[0].size() > 2 || parts[1].size() > 2) return false;
    day = a;
    month = b;
    year = platform::Plat().clock->Now().year;
  } else {
    if (!number(parts[2], c)) return false;
    if (parts[0].size() == 4) {
      if (parts[1].size() > 2 || parts[2].size() > 2 || !fullYear(parts[0], a, year)) return false;
      month = b;
      day = c;
    } else {
      if (parts[0].size() > 2 || parts[1].size() > 2 || !fullYear(parts[2], c, year)) return false;
      day = a;
      month = b;
    }
  }
  return platform::IsValidDate(year, month, day);
}

}  // namespace recognition
