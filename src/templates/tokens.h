// Splitting a text at a separator into a token list, shared by the index
// definitions, token selection and the index conditions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxTokens = 1000;  // TOKEN positions 0..1000

struct TokenList {
  std::vector<std::string> items;  // at most kMaxTokens + 1
};

// Pieces between separators in order; a piece that is exactly "_" or "-" is
// dropped unless it is the last. Appending beyond position 1000 is a failure
// (reported, result false, the tokens found so far stay).
bool SplitTokens(const std::string& text, const std::string& separator, TokenList& tokens);
