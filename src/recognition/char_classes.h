// Character classes of the field readers over Windows-1252 bytes: digits,
// the letters of the Spanish alphabet, and one-byte case tables that the
// variant search consults on every character of a label.
#pragma once

#include <array>
#include <cstdint>

namespace recognition {

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Windows-1252 case of one byte, from platform/codepage's tables, kept in arrays
// because the variant search asks for them a million times per index.
struct CaseTables {
  std::array<unsigned char, 256> upper;
  std::array<unsigned char, 256> lower;
};
const CaseTables& Case();

// A letter of "ABCDEFGHIJKLMNÑOPQRSTUVWXYZ", the character compared in upper case.
bool IsLetterEs(unsigned char c);

constexpr unsigned char kDegree = 176;    // degree sign
constexpr unsigned char kOrdinalM = 186;  // masculine ordinal indicator
constexpr unsigned char kEuro = 128;      // euro sign

}  // namespace recognition
