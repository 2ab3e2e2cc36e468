// Random texts, labels and format codes through the value readers and the
// label variant search. Aborts when the search passes its budget, changes its
// label, or differs from the plain search in value, outcome or tries.
//
// Input: 9 header bytes (format, token rule, minimum length, layout, level,
// start position as 2 bytes, remaining budget as 2 bytes), then the labels
// and the text separated by the first byte 0x01.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "recognition/token_selection.h"
#include "recognition/value_formats.h"
#include "recognition/variants.h"
#include "recognition/variants_plain.h"
#include "templates/format_codes.h"

namespace {

// Codes outside the table of value format codes, after every code of it.
const char* const kOtherFormats[] = {"", "XX", "9.999"};
const char* const kTokenSpecs[] = {"",   "1",    "2",   "-1", "0",   "1:2", "0:1",
                                   ":3", "-1:2", "2,5", "x",  "1e9", " 3 "};
const char* const kMinLens[] = {"", "0", "3", "8", "2.5", "-1", "x"};
const char* const kLayouts[] = {"YYYY/MM/DD", "DD/MM/YYYY", "DDMMYYYY", "YYYYMMDD", ""};

template <size_t N>
std::string Pick(const char* const (&list)[N], uint8_t b) {
  return list[b % N];
}

std::string PickFormat(uint8_t b) {
  constexpr size_t kCodes = std::size(kValueFormats);
  const size_t i = b % (kCodes + std::size(kOtherFormats));
  return i < kCodes ? std::string(kValueFormats[i].code) : kOtherFormats[i - kCodes];
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "Fallo de la búsqueda de variantes: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > 8192) return 0;
  std::string format = PickFormat(data[0]);
  std::string ntoken = Pick(kTokenSpecs, data[1]);
  std::string minlen = Pick(kMinLens, data[2]);
  std::string layout = Pick(kLayouts, data[3]);
  const int16_t level = static_cast<int16_t>(static_cast<int8_t>(data[4]) % 6);
  int16_t start = static_cast<int16_t>(data[5] | (data[6] << 8));
  // A few thousand tries at most: the budget logic runs in full, from a count
  // near its end, and the plain search stays quick enough to compare.
  const int32_t remaining = (data[7] | (data[8] << 8)) % 4000;
  const std::string rest(reinterpret_cast<const char*>(data) + 9, size - 9);
  const size_t cut = rest.find('\x01');
  std::string labels = cut == std::string::npos ? rest.substr(0, 12) : rest.substr(0, cut);
  std::string text = cut == std::string::npos ? rest.substr(labels.size()) : rest.substr(cut + 1);
  if (labels.size() > 40) labels.resize(40);

  // The readers alone.
  (void)ReadValueAfterLabel(ntoken, minlen, format, layout, text, labels);
  std::string work = text;
  (void)ReadValueAtStart(ntoken, minlen, format, layout, work, labels);
  (void)SelectToken(ntoken, minlen, format, layout, text, labels);
  (void)FitsFormatCharacters(text, format);

  // The list search against the plain one, with the same budget left.
  const int32_t before = kVariantesMax - remaining;
  std::string value;
  std::string labelsCopy = labels;
  label_tries = before;
  const bool ok = SearchLabelAlternatives(ntoken, minlen, format, layout, value, text, labelsCopy);
  const int32_t tries = label_tries;
  if (tries > kVariantesMax + 1 || tries <= before) Fail("presupuesto excedido");
  if (labelsCopy != labels) Fail("etiquetas cambiadas");
  plain_variants::Args a{ntoken, minlen, format, layout, text, "", 0};
  const bool plainOk = plain_variants::Search(a, labels, before);
  if (ok != plainOk || value != a.value || tries != a.tries) Fail("distinta de la búsqueda simple");

  // One level from any start position.
  std::string label = labels;
  const int16_t startBefore = start;
  label_tries = before;
  value.clear();
  (void)TryLabelAtLevel(level, ntoken, minlen, format, layout, value, text, label, start);
  if (label_tries > kVariantesMax + 1) Fail("presupuesto excedido en un nivel");
  if (label != labels || start != startBefore) Fail("etiqueta o posición cambiadas");
  return 0;
}
