// Date readers of the field recognition: the ten date format codes, written
// with digits or with a Catalan or Spanish month name, the composition of the
// stored date in the index's layout, and the date test of the token choice.
#pragma once

#include <string>
#include <string_view>

namespace recognition {

// Day, month and year texts as read, before completion.
struct DateParts {
  std::string day, month, year;
};

// Reads day, month and year out of `text` by the date format code. Never
// fails on odd text: it reads less, or nothing.
DateParts ReadDate(std::string_view format, std::string_view text);

// The month number ("01".."12") of a Catalan or Spanish month name or short
// form (compared in upper case, exactly); the text itself when none matches.
std::string MonthNumber(const std::string& month);

// The stored date: two-digit years completed with "20", the day padded to two
// characters, composed in `layout` ("DDMMYYYY", "DD/MM/YYYY", "YYYY/MM/DD",
// "YYYYMMDD"; any other layout gives year/month/day).
std::string DateResult(std::string_view format, std::string_view layout, DateParts parts);

// The date test of the token choice: a token of digits and "/" that a
// Spanish-locale date parser accepts: day/month/year, year/month/day when it
// begins with a four-digit year, or day/month of the current year. Years of
// one or two digits are 2000-2029 for 0-29 and 1930-1999 otherwise.
bool IsValidDateToken(std::string_view token);

}  // namespace recognition
