#include "recognition/variants.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "recognition/invoice_sample.h"
#include "recognition/value_formats.h"
#include "recognition/variants_plain.h"

namespace {

struct Found {
  bool ok;
  std::string value;
  int32_t tries;
};

Found Search(std::string labels, std::string text, std::string format = "99999",
             std::string layout = "YYYY/MM/DD", std::string ntoken = "", std::string minlen = "") {
  std::string value = "previo";
  label_tries = 0;
  const bool ok = SearchLabelAlternatives(ntoken, minlen, format, layout, value, text, labels);
  return {ok, value, label_tries};
}

Found Plain(const std::string& labels, const std::string& text, const std::string& format,
            const std::string& layout = "YYYY/MM/DD", const std::string& ntoken = "",
            const std::string& minlen = "") {
  plain_variants::Args a{ntoken, minlen, format, layout, text, "", 0};
  const bool ok = plain_variants::Search(a, labels);
  return {ok, a.value, a.tries};
}

TEST(Variants, ConfusionsFoundAtTheFirstLevels) {
  struct Case {
    const char* labels;
    const char* text;
    const char* format;
    const char* expected;
  } cases[] = {
      {"Fecha:", "Fecha; 12/01/2011", "DD/MM/YYYY", "2011/01/12"},  // ":" read as ";"
      {"Total", "Tota| 1.234,56", "9.999,9", "1234.56"},            // fourth replacement of "l"
      {"N\xFAm.", "Num. 123", "99999", "123"},                      // "ú" without its accent
      {"Importe", "lmporte 45,00", "9.999,9", "45.00"},             // "I" read as "l"
      {"N\xBA Factura", "NO Factura 77", "99999", "77"},            // ordinal read as "O"
      {"Importe", "lrnporte 45,00", "9.999,9", "45.00"},   // replacements accumulate left to right
      {"Fecha factura", "FECHA FACTURA 5", "99999", "5"},  // level 2: case
      {"Total", "TotaI 1.234,56", "9.999,9", ""},          // "l" never becomes "I"
      {"Total", "Tota1 1.234,56", "9.999,9", ""},
      {"Importe", "Imnorte 45", "99999", ""},
      {"Resto:", "Rests: 9", "99999", ""},
  };
  for (const auto& c : cases) {
    const Found f = Search(c.labels, c.text, c.format);
    EXPECT_TRUE(f.ok) << c.labels;
    EXPECT_EQ(f.value, c.expected) << "[" << c.labels << "] in [" << c.text << "]";
    const Found p = Plain(c.labels, c.text, c.format);
    EXPECT_EQ(f.tries, p.tries) << c.labels;
    EXPECT_EQ(f.value, p.value) << c.labels;
  }
}

// The level at which a label is first found: the search of each level alone.
int LevelFound(std::string label, std::string text) {
  std::string ntoken, minlen, format = "99999", layout, value;
  for (int16_t level = 1; level <= 4; ++level) {
    int16_t start = level == 4 ? static_cast<int16_t>(label.size()) : 0;
    label_tries = 0;
    EXPECT_TRUE(TryLabelAtLevel(level, ntoken, minlen, format, layout, value, text, label, start));
    if (!value.empty()) return level;
  }
  return 0;
}

TEST(Variants, LevelsOfTheSearch) {
  EXPECT_EQ(LevelFound("FECHA FACTURA", "Datos: FECHAFACTURA 20110112"), 4);  // the blank deleted
  EXPECT_EQ(LevelFound("Total:", "Tota| 5"), 1);
  EXPECT_EQ(LevelFound("total:", "TOTAL: 5"), 2);
  EXPECT_EQ(LevelFound("Total x:", "Total  5 Tot l x: 6"), 4);  // a blank for the "a", then level 1
  EXPECT_EQ(LevelFound("Totalx:", "Total x: 6"), 4);  // "x" deleted, then ":" read as a blank
  EXPECT_EQ(LevelFound("Total:", "Toal: 6"), 4);
  EXPECT_EQ(LevelFound("Total:", "Totl: 6"), 4);
  EXPECT_EQ(LevelFound("Total:", "Tot: 6"), 0);  // one deletion at most

  // Level 3 from the start position 0 only tries the label itself.
  std::string ntoken, minlen, format = "99999", layout, value, text = "nada", label = "Total:";
  int16_t start = 0;
  label_tries = 0;
  EXPECT_TRUE(TryLabelAtLevel(3, ntoken, minlen, format, layout, value, text, label, start));
  EXPECT_EQ(label_tries, 1);
  EXPECT_EQ(label, "Total:");
  EXPECT_EQ(start, 0);
}

TEST(Variants, AlternativesAreTriedInOrder) {
  // The first alternative runs through all four levels before the second.
  const Found first = Search("N\xBA Factura", "Factura n\xBA 77");
  const Found list = Search("N\xBA Factura | Factura n\xBA", "Factura n\xBA 77");
  EXPECT_EQ(first.value, "");
  EXPECT_EQ(list.value, "77");
  EXPECT_EQ(list.tries, first.tries + 1);

  struct Case {
    const char* labels;
    const char* text;
    const char* expected;
    int32_t tries;  // -1: not checked
  } cases[] = {
      {"Alfa: | Beta: | Gama:", "Gama: 3 Beta: 2", "2",
       -1},  // Beta before Gama, wherever they stand
      {"C: | B:", "C: 3 B: 2", "3", 1},
      {"Falta: | ", "12 abc", "12", -1},             // ends with the empty label
      {" | Falta:", "12 abc", "12", 1},              // begins with it: straight to the empty label
      {"Falta: |", "12 abc", "", -1},                // the last bar is dropped: "Falta: " is tried
      {"Total:", "Total: sin cifras", kQorNull, 1},  // found with nothing after it: a hit at once
      {"", "", "", 4},                               // nothing is found in an empty text
  };
  for (const auto& c : cases) {
    const Found f = Search(c.labels, c.text);
    EXPECT_TRUE(f.ok) << c.labels;
    EXPECT_EQ(f.value, c.expected) << "[" << c.labels << "]";
    if (c.tries >= 0) {
      EXPECT_EQ(f.tries, c.tries) << c.labels;
    }
    const Found p = Plain(c.labels, c.text, "99999");
    EXPECT_EQ(f.tries, p.tries) << c.labels;
  }
}

TEST(Variants, BudgetRunsOutOnAnAbsentLabel) {
  const Found f = Search("Referencia del pedido:", recognition_sample::InvoiceText(), "9.999,9");
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.value, "");
  EXPECT_EQ(f.tries, kVariantesMax + 1);

  // The try that passes the budget is not made; the one before it is.
  std::string ntoken, minlen, format = "99999", layout, value, text = "Tota: 5", label = "Tota:";
  int16_t start = 0;
  label_tries = kVariantesMax - 1;
  EXPECT_TRUE(TryLabelAtLevel(1, ntoken, minlen, format, layout, value, text, label, start));
  EXPECT_EQ(value, "5");
  label_tries = kVariantesMax;
  value.clear();
  EXPECT_FALSE(TryLabelAtLevel(1, ntoken, minlen, format, layout, value, text, label, start));
  EXPECT_EQ(value, "");
  EXPECT_EQ(label_tries, kVariantesMax + 1);
}

// The server's search and the plain one agree on the value and the number of
// tries for random labels and texts full of confusable characters.
TEST(Variants, SameTriesAndWinnerAsThePlainSearch) {
  std::mt19937 rng(20110112);
  const std::string alphabet =
      "Tota:l.iIm Nrt,\xC1\xE1\xB0\xBA"
      "eF";
  const std::string noise = "Tota| lrn I1;.,: rn /V 0o \xB0\xBA 12 3,4 ia";
  const char* formats[] = {"99999", "9.999,9", "X", "DD/MM/YYYY", ""};
  auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 400; ++round) {
    std::string label;
    const int len = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < len; ++k) label += pick(alphabet);
    std::string text;
    const int pieces = static_cast<int>(rng() % 8);
    for (int k = 0; k < pieces; ++k) {
      if (rng() % 3 == 0) {
        // A mangled copy of the label.
        std::string m = label;
        for (char& ch : m)
          if (rng() % 3 == 0) ch = pick(noise);
        if (!m.empty() && rng() % 4 == 0) m.erase(rng() % m.size(), 1);
        text += m;
      } else {
        text += pick(noise);
      }
      if (rng() % 2) text += ' ';
      if (rng() % 3 == 0) text += std::to_string(rng() % 1000);
    }
    std::string labels = label;
    if (rng() % 6 == 0) labels += " | " + std::string(1, pick(alphabet));
    const std::string format = formats[rng() % 5];
    const Found f = Search(labels, text, format);
    const Found p = Plain(labels, text, format);
    ASSERT_EQ(f.ok, p.ok) << "[" << labels << "] in [" << text << "]";
    ASSERT_EQ(f.value, p.value) << "[" << labels << "] in [" << text << "]";
    ASSERT_EQ(f.tries, p.tries) << "[" << labels << "] in [" << text << "]";
  }
}

}  // namespace
