#include "recognition/value_formats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Read {
  const char* ntoken;
  const char* minlen;
  const char* format;
  const char* text;  // the text after the label
  const char* expected;
};

void ExpectReads(const Read* begin, const Read* end) {
  for (const Read* c = begin; c != end; ++c) {
    std::string text = c->text;
    EXPECT_EQ(ReadValueAtStart(c->ntoken, c->minlen, c->format, "", text, "L"), c->expected)
        << c->format << " min [" << c->minlen << "] token [" << c->ntoken << "] text [" << c->text
        << "]";
  }
}

TEST(ValueFormat, Amounts) {
  const Read cases[] = {
      {"", "3", "9.999,9", "1.234,56 EUR", "1234.56"},
      {"", "3", "9.999,9", "-1.234,56", "-1234.56"},
      {"", "3", "9.999,9", "1.234,56-", "-1234.56"},
      {"", "3", "9.999,9", "1.234", "1.234"},  // no decimal mark: as read
      {"", "3", "9.999,9", "12 345,67", "12345.67"},
      {"", "3", "9.999,9", "12  345,67", "345.67"},
      {"", "3", "9.999,9", "EUR -1.234,56", "-1234.56"},
      {"", "", "9.999,9", "1.234,56\x80 x", "1234.56"},  // the euro sign ends it
      {"", "", "9.999,9", "12,5+", "12.5"},              // "+" goes with the thousands marks
      {"", "", "9.999,9", "+1.234", "+1.234"},
      {"", "", "9.999,9", "1,234,56", "1.23456"},  // later decimal marks dropped
      {"", "", "9.999,9", "sin importe", ""},
      {"", "", "9,999.9", "1,234.56", "1234.56"},
      {"", "", "9.999'9", "1.234'5", "1234.5"},
      {"", "", "99999", "N\xBA 00123", "00123"},
      {"", "0", "99999", "12 34", "12"},
      {"", "4", "99999", "12 34", "1234"},
      {"", "", "99999", "1.234", "1"},
  };
  ExpectReads(std::begin(cases), std::end(cases));
}

TEST(ValueFormat, TaxIdsWordsAndOtherCodes) {
  const Read cases[] = {
      {"", "8", "NIF", "B 12345678", "B12345678"},
      {"", "8", "NIF", "B-12.345.678 Tel", "B-12.345.678"},
      {"", "", "NIF", "B 12345678", "B"},
      {"", "", "X X",
       "Juan P\xE9rez Garc\xED"
       "a",
       "Juan P\xE9rez"},
      {"", "", "X", "ABC_123", "ABC"},
      {"", "", "X X X", "a_b  c d", "a b c"},
      {"", "12", "X",
       "Juan P\xE9rez Garc\xED"
       "a",
       "JuanP\xE9rezGarc\xED"
       "a"},
      {"2", "", "X", "uno dos", "uno"},  // the token rule is dropped for words
      {"", "", "", "hola mundo", "hola"},
      {"", "", "XX", "hola_mundo bien", "hola_mundo"},
  };
  ExpectReads(std::begin(cases), std::end(cases));
}

TEST(ValueFormat, TokenSpecSelectsLineAndToken) {
  const char* text = "A1 B2 C2\r\nC3 D4\r\n---QORPAG 2\r\nE5 F6\r\nlast";
  const Read cases[] = {
      {"1:2", "", "", text, "D4"},
      {"0:1", "", "", text, "A1"},
      {":3", "", "", text, "C2"},
      {"2", "", "", text, "B2"},
      {"2:1", "", "", text, "E5"},
      {"3:1", "", "", text, "A1"},  // an unended line is never selected
      {"-1:2", "", "", text, "A1"},
      {"1:", "", "", text, "C3"},
      {"1: -1", "", "", text, "D4"},
      {"x:2", "", "", text, "B2"},
      {"1:2", "", "99999", "Total: 1 2\r\n 30 40\r\n", "40"},
  };
  ExpectReads(std::begin(cases), std::end(cases));
}

TEST(ValueOfLabel, FoundAbsentAndAtTheEnd) {
  struct Case {
    const char* format;
    const char* text;
    const char* label;
    const char* expected;
  } cases[] = {
      {"99999", "Factura: 123", "Factura:", "123"},
      {"99999", "Factura: 123", "factura:", ""},   // exact case
      {"99999", "Ref: 12 Ref: 34", "Ref:", "12"},  // first occurrence
      {"99999", "Importe Total:", "Total:", kQorNull},
      {"99999", "Total: sin cifras", "Total:", kQorNull},
      {"99999", "abc:", ":", ""},  // a one-character label at the very end
      {"99999", "  123", "", "123"},
      {"99999", "", "", ""},
      {"99999", "5", "", ""},
      {"DD/MM/YYYY", "Fecha: nada", "Fecha:", "//00"},
      {"DD/MM/YY", "Fecha:  ", "Fecha:", "20//00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadValueAfterLabel("", "", c.format, "", c.text, c.label), c.expected)
        << "[" << c.label << "] in [" << c.text << "]";
}

}  // namespace
