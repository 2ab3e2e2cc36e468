#include "recognition/tax_id.h"

#include <algorithm>

#include "platform/codepage.h"

namespace recognition {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), Digit); }

constexpr std::string_view kDniLetters = "TRWAGMYFPDXBNJZSQVHLCKE";
constexpr std::string_view kPersonLetters = "KLMXYZ";
constexpr std::string_view kEntityDigitControl = "ABCDEFGHJUV";
constexpr std::string_view kEntityLetterControl = "NPQRSW";
constexpr std::string_view kEntityControlLetters = "JABCDEFGHI";

// The DNI letter of a number written in digits (leading digit already mapped
// for a NIE).
char DniLetter(std::string_view digits) {
  long n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return kDniLetters[n % 23];
}

// The entity control, 0..9, of the 7 digits: odd positions doubled and their
// digits added, even positions added, the complement to ten of the last digit.
int EntityControl(std::string_view digits) {
  int sum = 0;
  for (int i = 0; i < 7; ++i) {
    const int d = digits[i] - '0';
    if (i % 2 == 0) {
      sum += 2 * d / 10 + 2 * d % 10;
    } else {
      sum += d;
    }
  }
  return (10 - sum % 10) % 10;
}

bool IsFirstLetter(char c) {
  return kPersonLetters.find(c) != std::string_view::npos ||
         kEntityDigitControl.find(c) != std::string_view::npos ||
         kEntityLetterControl.find(c) != std::string_view::npos;
}

}  // namespace

bool TaxIdPasses(std::string_view id) {
  if (id.size() != 9) return false;
  const char first = id[0];
  const char last = id[8];
  if (Digit(first)) return AllDigits(id.substr(0, 8)) && last == DniLetter(id.substr(0, 8));
  const std::string_view digits = id.substr(1, 7);
  if (!AllDigits(digits)) return false;
  if (first == 'K' || first == 'L' || first == 'M') return last == DniLetter(digits);
  if (first == 'X' || first == 'Y' || first == 'Z') {
    std::string number(1, static_cast<char>('0' + (first - 'X')));
    number.append(digits);
    return last == DniLetter(number);
  }
  const int control = EntityControl(digits);
  if (kEntityDigitControl.find(first) != std::string_view::npos)
    return last == static_cast<char>('0' + control);
  if (kEntityLetterControl.find(first) != std::string_view::npos)
    return last == kEntityControlLetters[control];
  return false;
}

std::string NormalizedTaxId(std::string_view written) {
  std::string id;
  for (char c : platform::UCase(written)) {
    if (std::string_view(" \t.-/,:;()").find(c) == std::string_view::npos) id += c;
  }
  if (id.size() == 11 && id.compare(0, 2, "ES") == 0) {
    const std::string_view rest = std::string_view(id).substr(2);
    if ((Digit(rest[0]) || IsFirstLetter(rest[0])) && AllDigits(rest.substr(1, 7))) id.erase(0, 2);
  }
  return id;
}

}  // namespace recognition
