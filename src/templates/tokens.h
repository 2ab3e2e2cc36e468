// Splitting a text at a separator into a token list, shared by the index
// definitions, token selection and the index conditions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kMaxTokens = 1000;  // TOKEN positions 0..1000

struct TokenList {
  std::array<std::string, kMaxTokens + 1> items;
  int16_t last = -1;  // position of the last token, -1 = none
};

// Pieces between separators in order; a piece that is exactly "_" or "-" is
// dropped unless it is the last. Appending beyond position 1000 is a failure
// (reported, result false, the tokens found so far stay).
bool SplitTokens(const std::string& text, const std::string& separator, TokenList& tokens);
