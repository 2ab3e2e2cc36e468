// Text inside the server is 8-bit Windows-1252, one byte per character.
// Upper and lower case follow Windows-1252 (ñ/Ñ, ç/Ç, accented vowels), and
// UTF-8 appears only at the OCR engine's text files, converted with iconv.
#pragma once

#include <string>
#include <string_view>

namespace platform {

unsigned char UpperChar(unsigned char c);  // Windows-1252 upper case of one byte
unsigned char LowerChar(unsigned char c);  // Windows-1252 lower case of one byte
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);  // by UCase

// UTF-8 to Windows-1252. A character that Windows-1252 cannot hold becomes
// "?"; an invalid UTF-8 sequence becomes "?" too (one per bad byte).
std::string Utf8ToCp1252(std::string_view utf8);
// Windows-1252 to UTF-8 (every byte maps; the five undefined bytes become "?").
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace platform
