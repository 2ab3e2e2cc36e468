// A plain form of the label variant search for tests, the benchmark and the
// fuzz target: every try builds its variant as a new string and looks for it
// in the whole text with ReadValueAfterLabel. The server's search must make the
// same tries in the same order, count them the same and find the same value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/codepage.h"
#include "recognition/value_formats.h"
#include "recognition/variants.h"

namespace plain_variants {

struct Args {
  std::string ntoken, minlen, format, layout, text;
  std::string value;
  int32_t tries = 0;
};

enum Outcome { kNoHit, kHit, kFail };

inline bool IsHit(const std::string& v) { return v.find_first_not_of(' ') != std::string::npos; }

inline Outcome Acum(Args& a, int level, const std::string& L, int s) {
  if (++a.tries > kVariantesMax) return kFail;
  a.value = ReadValueAfterLabel(a.ntoken, a.minlen, a.format, a.layout, a.text, L);
  if (IsHit(a.value)) return kHit;
  if (level == 1 || level == 2) {
    const std::string trimmed = [&] {
      const size_t f = L.find_first_not_of(' ');
      return f == std::string::npos ? std::string() : L.substr(f, L.find_last_not_of(' ') + 1 - f);
    }();
    const int n = static_cast<int>(trimmed.size());
    for (int i = s + 1; i <= n; ++i) {
      const unsigned char c = L[i - 1];
      int count = 0;
      const char* const* reps = recognition::ConfusionReplacements(c, count);
      for (int k = 0; k < count; ++k) {
        const std::string r = reps[k];
        const std::string v = L.substr(0, i - 1) + r + L.substr(i);
        const Outcome o = Acum(a, level, v, i - 1 + static_cast<int>(r.size()));
        if (o != kNoHit) return o;
      }
      if (level == 2) {
        const unsigned char up = platform::UpperChar(c), lo = platform::LowerChar(c);
        if (up != c) {
          std::string v = L;
          v[i - 1] = static_cast<char>(up);
          const Outcome o = Acum(a, 2, v, i);
          if (o != kNoHit) return o;
        }
        if (lo != c) {
          std::string v = L;
          v[i - 1] = static_cast<char>(lo);
          const Outcome o = Acum(a, 2, v, i);
          if (o != kNoHit) return o;
        }
      }
      if (L.substr(i - 1, 2) == "rt") {
        const std::string v = L.substr(0, i - 1) + "n" + L.substr(i + 1);
        const Outcome o = Acum(a, level, v, i);
        if (o != kNoHit) return o;
      }
    }
  } else if (level == 3 || level == 4) {
    for (int i = s - 1; i >= 1; --i) {
      const std::string blank = L.substr(0, i - 1) + " " + L.substr(i);
      Outcome o = Acum(a, 1, blank, i);
      if (o == kNoHit) o = Acum(a, 2, blank, i);
      if (o != kNoHit) return o;
      if (level == 4) {
        const std::string cut = L.substr(0, i - 1) + L.substr(i);
        o = Acum(a, 1, cut, i - 1);
        if (o == kNoHit) o = Acum(a, 2, cut, i - 1);
        if (o == kNoHit) o = Acum(a, 3, cut, i - 1);
        if (o != kNoHit) return o;
      }
    }
  }
  return kNoHit;
}

inline Outcome LevelRun(Args& a, const std::string& L) {
  for (int level = 1; level <= 4; ++level) {
    const Outcome o = Acum(a, level, L, level == 4 ? static_cast<int>(L.size()) : 0);
    if (o != kNoHit) return o;
  }
  return kNoHit;
}

// The labels text with its " | " alternatives; false when the budget ran out.
// `tries_before` is the count of tries already made for the index.
inline bool Search(Args& a, const std::string& labels, int32_t tries_before = 0) {
  a.value.clear();
  a.tries = tries_before;
  std::string rest = labels;
  size_t p = rest.find(" | ");
  if (p == std::string::npos) return LevelRun(a, rest) != kFail;
  while (p != std::string::npos) {
    if (p == 0) {
      rest.clear();
      break;
    }
    const Outcome o = LevelRun(a, rest.substr(0, p));
    if (o == kFail) return false;
    if (o == kHit) return true;
    rest = rest.substr(p + 3);
    p = rest.find(" | ");
  }
  if (!rest.empty() && rest.back() == '|') rest.pop_back();
  return LevelRun(a, rest) != kFail;
}

}  // namespace plain_variants
