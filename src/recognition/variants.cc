#include "recognition/variants.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "recognition/char_classes.h"
#include "recognition/value_formats.h"
#include "runtime/logs.h"

int32_t label_tries = 0;

namespace recognition {
namespace {

struct Row {
  unsigned char c;
  std::array<const char*, 5> r;
  int n;
};

// The confusion table in trial order (Windows-1252 bytes).
constexpr Row kConfusions[] = {
    {176, {"o", "O", "0", "\xBA"}, 4},
    {186, {"o", "O", "0", "\xB0"}, 4},
    {':', {";", ".", " "}, 3},
    {'.', {" ", ",", "-"}, 3},
    {',', {".", " "}, 2},
    {'i', {"l", "L", "I", "|"}, 4},
    {'I', {"l", "L", "i", "|", "\xCD"}, 5},
    {'l', {"L", "L", "i", "|"}, 4},
    {'t', {"i"}, 1},
    {0xC1, {"A"}, 1},  // Á
    {0xC9, {"E"}, 1},  // É
    {0xD3, {"O"}, 1},  // Ó
    {0xCD, {"I"}, 1},  // Í
    {0xDA, {"U"}, 1},  // Ú
    {0xE1, {"a"}, 1},  // á
    {0xE9, {"e"}, 1},  // é
    {0xED, {"i"}, 1},  // í
    {0xF3, {"o"}, 1},  // ó
    {0xFA, {"u"}, 1},  // ú
    {0xC0, {"A"}, 1},  // À
    {0xC8, {"E"}, 1},  // È
    {0xD2, {"O"}, 1},  // Ò
    {0xE0, {"a"}, 1},  // à
    {0xE8, {"e"}, 1},  // è
    {0xEC, {"i"}, 1},  // ì
    {'m', {"rn"}, 1},
    {'N', {"/V"}, 1},
};

// Replacements per byte, with their lengths, for the inner loop.
struct Replacement {
  const char* text;
  uint32_t len;
};
struct ConfusionIndex {
  std::array<std::array<Replacement, 5>, 256> r{};
  std::array<uint8_t, 256> n{};
};
const ConfusionIndex& Confusions() {
  static const ConfusionIndex index = [] {
    ConfusionIndex x;
    for (const Row& row : kConfusions) {
      x.n[row.c] = static_cast<uint8_t>(row.n);
      for (int k = 0; k < row.n; ++k)
        x.r[row.c][k] = {row.r[k], static_cast<uint32_t>(std::strlen(row.r[k]))};
    }
    return x;
  }();
  return index;
}

// Above this many positions a candidate list is not kept: the try falls back
// to the whole-text lookup (degenerate texts of one repeated character).
constexpr size_t kMaxCandidates = 512;

// Positions of every byte value in the text, ascending, by a counting sort.
class TextIndex {
 public:
  void Build(std::string_view text) {
    std::array<uint32_t, 257> count{};
    for (unsigned char c : text) ++count[c + 1];
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    start_ = count;
    pos_.resize(text.size());
    for (uint32_t k = 0; k < text.size(); ++k)
      pos_[count[static_cast<unsigned char>(text[k])]++] = k;
  }
  uint32_t Count(unsigned char b) const { return start_[b + 1] - start_[b]; }
  const uint32_t* Begin(unsigned char b) const { return pos_.data() + start_[b]; }
  const uint32_t* End(unsigned char b) const { return pos_.data() + start_[b + 1]; }

 private:
  std::array<uint32_t, 257> start_{};
  std::vector<uint32_t> pos_;
};

// Where the fixed front of a variant may stand in the text. A search below a
// start position s never changes the first s characters of its variants, so
// the positions at which those occur are worked out once per node and
// narrowed for each child; a try then only checks those positions, and a
// front that occurs nowhere makes every try below it a miss at no cost.
// `all` means not narrowed: every position may hold the front.
struct Cand {
  uint32_t begin = 0, end = 0;
  bool all = true;
};

enum Outcome { kNoHit, kHit, kFail };

struct Search {
  const std::string* ntoken;
  const std::string* minlen;
  const std::string* format;
  const std::string* layout;
  std::string* value;
  std::string_view text;
  TextIndex index;
  std::vector<uint32_t> arena;  // candidate lists, as a stack along the recursion
  std::string label;            // the variant, edited in place and restored

  // The byte of label[0..k) (k >= 1) that occurs least often in the text:
  // its position in the label and its count.
  uint32_t Rarest(size_t k, size_t& best) const {
    best = 0;
    uint32_t bestCount = index.Count(static_cast<unsigned char>(label[0]));
    for (size_t j = 1; j < k && bestCount > 0; ++j) {
      const uint32_t n = index.Count(static_cast<unsigned char>(label[j]));
      if (n < bestCount) bestCount = n, best = j;
    }
    return bestCount;
  }

  // Positions at which label[0..k) occurs (k >= 1), by the rarest of its bytes.
  Cand FromScratch(size_t k) {
    if (k == 0) return {};
    const unsigned char* L = reinterpret_cast<const unsigned char*>(label.data());
    size_t best = 0;
    const uint32_t bestCount = Rarest(k, best);
    Cand c;
    c.all = false;
    c.begin = c.end = static_cast<uint32_t>(arena.size());
    if (bestCount == 0) return c;
    if (bestCount > kMaxCandidates) return {};
    const size_t n = text.size();
    for (const uint32_t* q = index.Begin(L[best]); q != index.End(L[best]); ++q) {
      if (*q < best) continue;
      const size_t at = *q - best;
      if (at + k > n) break;
      if (std::memcmp(text.data() + at, L, k) == 0) arena.push_back(static_cast<uint32_t>(at));
    }
    c.end = static_cast<uint32_t>(arena.size());
    return c;
  }

  // Narrows `parent` (positions of label[0..s)) to the positions of label[0..k).
  Cand Narrow(const Cand& parent, size_t s, size_t k) {
    if (parent.all) return FromScratch(k);
    Cand c;
    c.all = false;
    c.begin = static_cast<uint32_t>(arena.size());
    const size_t n = text.size();
    const char* tail = label.data() + s;
    const size_t len = k - s;
    for (uint32_t x = parent.begin; x < parent.end; ++x) {
      const size_t at = arena[x];
      if (at + k <= n && std::memcmp(text.data() + at + s, tail, len) == 0)
        arena.push_back(static_cast<uint32_t>(at));
    }
    c.end = static_cast<uint32_t>(arena.size());
    return c;
  }

  // First occurrence of the whole label, given the positions of label[0..s).
  size_t FindFirst(const Cand& cand, size_t s) {
    const size_t m = label.size();
    const size_t n = text.size();
    if (m == 0) return n > 0 ? 0 : std::string::npos;
    if (m > n) return std::string::npos;
    if (cand.all) {
      const unsigned char* L = reinterpret_cast<const unsigned char*>(label.data());
      size_t best = 0;
      const uint32_t bestCount = Rarest(m, best);
      if (bestCount == 0) return std::string::npos;
      if (bestCount > kMaxCandidates) return text.find(label);
      for (const uint32_t* q = index.Begin(L[best]); q != index.End(L[best]); ++q) {
        if (*q < best) continue;
        const size_t at = *q - best;
        if (at + m > n) break;
        if (std::memcmp(text.data() + at, L, m) == 0) return at;
      }
      return std::string::npos;
    }
    if (s > m) s = m;
    const char* tail = label.data() + s;
    for (uint32_t x = cand.begin; x < cand.end; ++x) {
      const size_t at = arena[x];
      if (at + m <= n && std::memcmp(text.data() + at + s, tail, m - s) == 0) return at;
    }
    return std::string::npos;
  }

  // One try: the value that ReadValueAfterLabel gives for the current label.
  bool Try(const Cand& cand, size_t s) {
    const size_t at = FindFirst(cand, s);
    if (at == std::string::npos) {
      value->clear();
      return false;
    }
    *value = ReadAfterLabel(*ntoken, *minlen, *format, *layout, text, label, at);
    return value->find_first_not_of(' ') != std::string::npos;
  }

  Outcome Child(int level, size_t s, const Cand& cand) {
    const size_t top = arena.size();
    const Outcome o = Acum(level, s, cand);
    arena.resize(top);
    return o;
  }

  // TryLabelAtLevel on `label` with start position s (0..length)
  // and the positions of label[0..s).
  Outcome Acum(int level, size_t s, const Cand& cand) {
    if (++label_tries > kVariantesMax) return kFail;
    if (Try(cand, s)) return kHit;
    if (level == 1 || level == 2) return LeftToRight(level, s, cand);
    if (level == 3 || level == 4) return RightToLeft(level, s);
    return kNoHit;
  }

  Outcome LeftToRight(int level, size_t s, const Cand& cand) {
    const ConfusionIndex& table = Confusions();
    const CaseTables& cases = Case();
    // Positions up to the length of the label without its outer blanks.
    const size_t first = label.find_first_not_of(' ');
    const size_t last = first == std::string::npos ? 0 : label.find_last_not_of(' ') + 1 - first;
    for (size_t i = s + 1; i <= last; ++i) {
      const unsigned char c = label[i - 1];
      for (int k = 0; k < table.n[c]; ++k) {
        const Replacement& r = table.r[c][k];
        label.replace(i - 1, 1, r.text, r.len);
        const size_t top = arena.size();
        const size_t next = i - 1 + r.len;
        const Cand narrowed = Narrow(cand, s, next);
        const Outcome o = Child(level, next, narrowed);
        arena.resize(top);
        label.replace(i - 1, r.len, 1, static_cast<char>(c));
        if (o != kNoHit) return o;
      }
      if (level == 2) {
        for (const unsigned char other : {cases.upper[c], cases.lower[c]}) {
          if (other == c) continue;
          label[i - 1] = static_cast<char>(other);
          const size_t top = arena.size();
          const Cand narrowed = Narrow(cand, s, i);
          const Outcome o = Child(2, i, narrowed);
          arena.resize(top);
          label[i - 1] = static_cast<char>(c);
          if (o != kNoHit) return o;
        }
      }
      if (i < label.size() && c == 'r' && label[i] == 't') {
        label.replace(i - 1, 2, "n");
        const size_t top = arena.size();
        const Cand narrowed = Narrow(cand, s, i);
        const Outcome o = Child(level, i, narrowed);
        arena.resize(top);
        label.replace(i - 1, 1, "rt");
        if (o != kNoHit) return o;
      }
    }
    return kNoHit;
  }

  Outcome RightToLeft(int level, size_t s) {
    for (size_t i = s > 0 ? s - 1 : 0; i >= 1; --i) {
      const char c = label[i - 1];
      label[i - 1] = ' ';
      size_t top = arena.size();
      Cand front = FromScratch(i);
      Outcome o = Child(1, i, front);
      if (o == kNoHit) o = Child(2, i, front);
      arena.resize(top);
      label[i - 1] = c;
      if (o != kNoHit) return o;
      if (level == 4) {
        label.erase(i - 1, 1);
        top = arena.size();
        front = FromScratch(i - 1);
        o = Child(1, i - 1, front);
        if (o == kNoHit) o = Child(2, i - 1, front);
        if (o == kNoHit) o = Child(3, i - 1, front);
        arena.resize(top);
        label.insert(i - 1, 1, c);
        if (o != kNoHit) return o;
      }
    }
    return kNoHit;
  }
};

Search& Prepare(std::string& ntoken, std::string& minlen, std::string& format, std::string& layout,
                std::string& value, std::string& text) {
  thread_local Search search;
  search.ntoken = &ntoken;
  search.minlen = &minlen;
  search.format = &format;
  search.layout = &layout;
  search.value = &value;
  search.text = text;
  search.index.Build(text);
  search.arena.clear();
  return search;
}

// The label of a failure in one search.
constexpr char kSearchLabel[] = "Error_FG830_CARGAR_VARIANTES_ACUM:";

// One search from `label` at `level` and start `s`; runtime failures are
// reported as those of the try in which they happened.
Outcome Run(Search& search, const std::string& label, int level, size_t s) {
  return RunReported(kSearchLabel, kFail, [&] {
    search.label = label;
    if (s > search.label.size()) s = search.label.size();
    search.arena.clear();
    const Cand front = search.FromScratch(s);
    return search.Acum(level, s, front);
  });
}

// The four levels for one label; stops at a hit.
Outcome LevelRun(Search& search, const std::string& label) {
  for (int level = 1; level <= 4; ++level) {
    const Outcome o = Run(search, label, level, level == 4 ? label.size() : 0);
    if (o != kNoHit) return o;
  }
  return kNoHit;
}

}  // namespace

const char* const* ConfusionReplacements(unsigned char c, int& count) {
  for (const Row& row : kConfusions)
    if (row.c == c) {
      count = row.n;
      return row.r.data();
    }
  count = 0;
  return nullptr;
}

}  // namespace recognition

using recognition::kFail;
using recognition::kHit;
using recognition::kNoHit;

bool SearchLabelAlternatives(std::string& ntoken, std::string& minlen, std::string& format,
                             std::string& layout, std::string& value, std::string& text,
                             std::string& labels) {
  constexpr char kLabel[] = "Error_FG820_CARGAR_VARIANTES:";
  return RunReported(kLabel, false, [&] {
    auto& search = recognition::Prepare(ntoken, minlen, format, layout, value, text);
    std::string rest = labels;
    size_t p = rest.find(" | ");
    if (p == std::string::npos) return recognition::LevelRun(search, rest) != kFail;
    while (p != std::string::npos) {
      if (p == 0) {
        rest.clear();
        break;
      }
      const auto o = recognition::LevelRun(search, rest.substr(0, p));
      if (o == kFail) return false;
      if (o == kHit) return true;
      rest.erase(0, p + 3);
      p = rest.find(" | ");
    }
    if (!rest.empty() && rest.back() == '|') rest.pop_back();
    return recognition::LevelRun(search, rest) != kFail;
  });
}

bool TryLabelAtLevel(int16_t level, std::string& ntoken, std::string& minlen, std::string& format,
                     std::string& layout, std::string& value, std::string& text, std::string& label,
                     int16_t& start) {
  return RunReported(recognition::kSearchLabel, false, [&] {
    auto& search = recognition::Prepare(ntoken, minlen, format, layout, value, text);
    const size_t s = start < 0 ? 0 : static_cast<size_t>(start);
    return recognition::Run(search, label, level, s) != kFail;
  });
}
