// The value format codes of an index (FORMATO): what each code reads. Every
// place that asks about a code asks this table; a code that is not in it
// reads the first word of the text.
#pragma once

#include <string_view>

enum class FormatKind {
  kNumber,  // "99999" and the amounts with marks
  kNif,     // a tax identifier
  kWords,   // "X" to "X X X X X": one to five words
  kDate,    // the ten date codes
};

// How a date code writes the month and what stands between the parts.
enum class DateForm {
  kNone,        // not a date
  kNumeric,     // "DD/MM/YYYY": digits and separators
  kSlashMonth,  // "DD/mmm/YYYY": a month name between separators
  kBlankMonth,  // "DD mmm YYYY": a month name between blanks
  kDeMonth,     // "DD de mmm de YYYY": the same with "de" between the parts
};

struct ValueFormat {
  std::string_view code;
  FormatKind kind;
  char decimal_mark = 0;    // amounts: the mark read as the decimal point; 0 = plain digits
  char thousands_mark = 0;  // amounts: the thousands mark
  int words = 0;            // words codes: how many words the value may have
  DateForm date = DateForm::kNone;
  bool year_first = false;  // dates: the year comes first ("YYYY/MM/DD")
  bool short_year = false;  // dates: a two-digit year, completed with "20"
};

inline constexpr ValueFormat kValueFormats[] = {
    {"99999", FormatKind::kNumber},
    {"9.999,9", FormatKind::kNumber, ',', '.'},
    {"9,999.9", FormatKind::kNumber, '.', ','},
    {"9.999'9", FormatKind::kNumber, '\'', '.'},
    {"NIF", FormatKind::kNif},
    {"X", FormatKind::kWords, 0, 0, 1},
    {"X X", FormatKind::kWords, 0, 0, 2},
    {"X X X", FormatKind::kWords, 0, 0, 3},
    {"X X X X", FormatKind::kWords, 0, 0, 4},
    {"X X X X X", FormatKind::kWords, 0, 0, 5},
    {"DD/MM/YYYY", FormatKind::kDate, 0, 0, 0, DateForm::kNumeric},
    {"DD/MM/YY", FormatKind::kDate, 0, 0, 0, DateForm::kNumeric, false, true},
    {"YYYY/MM/DD", FormatKind::kDate, 0, 0, 0, DateForm::kNumeric, true},
    {"YY/MM/DD", FormatKind::kDate, 0, 0, 0, DateForm::kNumeric, true, true},
    {"DD/mmm/YYYY", FormatKind::kDate, 0, 0, 0, DateForm::kSlashMonth},
    {"DD/mmm/YY", FormatKind::kDate, 0, 0, 0, DateForm::kSlashMonth, false, true},
    {"DD mmm YYYY", FormatKind::kDate, 0, 0, 0, DateForm::kBlankMonth},
    {"DD mmm YY", FormatKind::kDate, 0, 0, 0, DateForm::kBlankMonth, false, true},
    {"DD de mmm de YYYY", FormatKind::kDate, 0, 0, 0, DateForm::kDeMonth},
    {"DD de mmm de YY", FormatKind::kDate, 0, 0, 0, DateForm::kDeMonth, false, true},
};

// The row of `code` (compared exactly), nullptr for any other code.
inline const ValueFormat* FindValueFormat(std::string_view code) {
  for (const ValueFormat& f : kValueFormats)
    if (f.code == code) return &f;
  return nullptr;
}

// An amount with decimal and thousands marks ("9.999,9", "9,999.9", "9.999'9").
inline bool IsAmountWithMarks(std::string_view code) {
  const ValueFormat* f = FindValueFormat(code);
  return f && f->kind == FormatKind::kNumber && f->decimal_mark != 0;
}

// Values with blanks inside (words, dates with a month name between blanks):
// the token choice is not applied to them.
inline bool ValueHasBlanks(std::string_view code) {
  const ValueFormat* f = FindValueFormat(code);
  return f && (f->kind == FormatKind::kWords || f->date == DateForm::kBlankMonth ||
               f->date == DateForm::kDeMonth);
}
