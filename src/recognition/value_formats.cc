#include "recognition/value_formats.h"

#include "platform/numbers.h"
#include "platform/strings.h"
#include "recognition/char_classes.h"
#include "recognition/dates.h"
#include "recognition/token_selection.h"
#include "runtime/logs.h"
#include "templates/format_codes.h"

using recognition::IsDigit;

namespace {

// Leading number written in plain digits, as a token number.
std::string PlainNumber(double v) { return platform::NumberText(v); }

// Step 2 of the reader: the line `line` of the text (0 = the remainder of the
// label's own line), page marker lines not counted; the text stays whole when
// it runs out first.
void SelectLine(std::string& text, double line) {
  std::string current;
  double count = -1;
  for (char c : text) {
    if (c == '\r') continue;
    if (c != '\n') {
      current += c;
      continue;
    }
    if (current.compare(0, 9, "---QORPAG") != 0) {
      ++count;
      if (count == line) {
        text.swap(current);
        return;
      }
    }
    current.clear();
  }
}

// "NIF", the words codes and the number codes.
std::string ReadWordsOrAmount(const ValueFormat& f, const std::string& minlen, std::string text) {
  const bool xCode = f.kind == FormatKind::kWords;
  const int allowed = xCode ? f.words - 1 : 0;  // blanks inside the value
  const bool amount = f.kind == FormatKind::kNumber;
  const bool digitsOnly = amount && f.decimal_mark == 0;
  const bool marks = amount && f.decimal_mark != 0;
  size_t start = 0;
  if (digitsOnly)
    while (start < text.size() && !IsDigit(text[start])) ++start;
  if (amount)
    while (start < text.size() && !IsDigit(text[start]) && text[start] != '-' && text[start] != '+')
      ++start;
  auto isBlank = [&](unsigned char c) {
    if (c == ' ') return true;
    if (digitsOnly) return !IsDigit(c);
    if (marks)
      return !(IsDigit(c) || c == '-' || c == '+' || c == f.decimal_mark || c == f.thousands_mark);
    if (xCode) return c == '_';
    return false;
  };
  const double minLen = platform::LeadingNumber(minlen);
  std::string value;
  int blanks = 0;
  size_t j = start;
  while (j < text.size()) {
    const unsigned char c = text[j];
    if (!isBlank(c)) {
      value += static_cast<char>(c);
      ++j;
      continue;
    }
    ++blanks;
    if (blanks > allowed) {
      if (minLen <= 0 || static_cast<double>(value.size()) >= minLen) break;
    } else {
      value += ' ';
    }
    ++j;
    // Pass over the blanks that follow; in an amount a run of blanks discards
    // what was read before it.
    while (j < text.size() && isBlank(text[j])) {
      if (amount && j + 1 < text.size()) value.clear();
      ++j;
    }
  }
  if (digitsOnly || !amount) return value;
  const char mark = f.decimal_mark;
  const size_t first = value.find(mark);
  if (first == std::string::npos) return value;
  std::string rebuilt;
  for (size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    if (k == first) {
      rebuilt += '.';
    } else if (c == mark) {
      continue;
    } else if (IsDigit(c) || c == '-') {
      rebuilt += c;
    }
  }
  return rebuilt;
}

// The sign of an amount goes in front: every "-" and "+" is taken out and the
// last one put before the rest.
std::string SignInFront(const std::string& v) {
  std::string rest;
  char sign = 0;
  for (char c : v) {
    if (c == '-' || c == '+') {
      sign = c;
    } else {
      rest += c;
    }
  }
  return sign ? std::string(1, sign) + rest : rest;
}

}  // namespace

std::string ReadValueAtStart(const std::string& ntoken, const std::string& minlen,
                             const std::string& format, const std::string& layout,
                             std::string& text, const std::string& label) {
  constexpr char kLabel[] = "Error_FG850_OCR_UN_STR_FORMAT:";
  return RunReported(kLabel, "", [&]() -> std::string {
    std::string rule = ntoken;
    bool selectLine = false;
    double line = 0;
    if (!platform::Trim(rule).empty()) {
      const size_t colon = rule.find(':');
      if (colon != std::string::npos) {
        line = platform::LeadingNumber(std::string_view(rule).substr(0, colon));
        const double tok =
            platform::LeadingNumber(platform::Trim(std::string_view(rule).substr(colon + 1)));
        if (line >= 0) {
          rule = PlainNumber(tok);
          selectLine = true;
        }
      }
    }
    if (selectLine) SelectLine(text, line);
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    if (!ValueHasBlanks(format) && !platform::Trim(rule).empty()) {
      std::string chosen = SelectToken(rule, minlen, format, layout, text, label);
      if (!chosen.empty()) text.swap(chosen);
    }
    text = platform::LTrim(text);
    std::string value;
    const ValueFormat* f = FindValueFormat(format);
    if (f && f->kind == FormatKind::kDate) {
      value = recognition::DateResult(format, layout, recognition::ReadDate(format, text));
    } else if (f) {
      value = ReadWordsOrAmount(*f, minlen, text);
      if (f->kind == FormatKind::kNumber) value = SignInFront(value);
    } else {
      value = text.substr(0, text.find(' '));
    }
    return platform::Trim(value);
  });
}

namespace recognition {

std::string ReadAfterLabel(const std::string& ntoken, const std::string& minlen,
                           const std::string& format, const std::string& layout,
                           std::string_view text, const std::string& label, size_t pos) {
  constexpr char kLabel[] = "Error_FG850_OCR_UN_STR:";
  return RunReported(kLabel, "", [&]() -> std::string {
    // A label whose first occurrence starts at the last character gives nothing.
    if (text.size() <= pos + 1) return "";
    const size_t after = pos + label.size();
    std::string rest =
        platform::LTrim(after < text.size() ? text.substr(after) : std::string_view());
    std::string value = ReadValueAtStart(ntoken, minlen, format, layout, rest, label);
    return value.empty() ? kQorNull : value;
  });
}

}  // namespace recognition

std::string ReadValueAfterLabel(const std::string& ntoken, const std::string& minlen,
                                const std::string& format, const std::string& layout,
                                const std::string& text, const std::string& label) {
  if (text.empty()) return "";
  const size_t pos = text.find(label);
  if (pos == std::string::npos) return "";
  return recognition::ReadAfterLabel(ntoken, minlen, format, layout, text, label, pos);
}
