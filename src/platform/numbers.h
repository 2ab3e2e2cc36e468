// Number conversions of the server: the leading-number readers, rounding
// halves to the even neighbour, checked conversions into 8- and 16-bit
// fields, and the Spanish workstation forms (decimal comma, thousands point).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// "Numeric prefix" of the environment file: spaces, tabs and line feeds
// anywhere are skipped; optional sign, digits, "." as decimal point and an
// optional exponent, read up to the first other character; the prefixes &H and
// &O read hexadecimal and octal; no number gives 0. Never fails.
double Val(std::string_view s);

// "Leading number" of the Overview and of template files: leading blanks
// skipped, optional sign, digits with at most one "." as decimal point, up to
// the first other character; 0 when there is no number. Never fails.
double LeadingNumber(std::string_view s);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double v);

// Rounded (halves to even) conversions; throw RuntimeError ("Desbordamiento")
// when the result does not fit the field.
int16_t ToInt16(double v);
uint8_t ToByte(double v);

// The Spanish workstation's number settings: decimal ",", thousands ".".
// IsNumericEs: the text reads as a number by those settings (blanks around
// allowed, optional sign, thousands points, one decimal comma, optional
// exponent); "" is not numeric.
bool IsNumericEs(std::string_view s);
// Value of a text by those settings; throws RuntimeError ("No coinciden los
// tipos") when !IsNumericEs(s).
double CDblEs(std::string_view s);

// A number written in the server's default number form: no thousands
// separator, "," as decimal separator, no trailing zeros (3 -> "3",
// 2.5 -> "2,5", -0.25 -> "-0,25"). Whole numbers print without decimals.
std::string NumberText(double v);

// A number written in SQL's own form (decimal point), for query texts.
std::string SqlNumber(double v);

}  // namespace platform
