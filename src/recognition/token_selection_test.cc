#include "recognition/token_selection.h"

#include <gtest/gtest.h>

#include <string>

#include "templates/tokens.h"

namespace {

TEST(QorIsNumeric, CharacterRulesPerFormat) {
  struct Case {
    const char* text;
    const char* format;
    bool expected;
  } cases[] = {
      {"", "9.999,9", true},
      {"", "99999", true},
      {"", "DD/MM/YY", true},
      {"12.345,6", "9.999,9", true},
      {"12.345'6", "9.999,9", false},
      {"12.345'6", "9.999'9", true},
      {"-1,234.5+", "9,999.9", true},
      {"1.234,5\x80", "9.999,9", false},  // no euro here
      {"1/2/2011", "DD/MM/YY", true},
      {"12-01_2011.\\", "YYYY/MM/DD", true},
      {"12/01/2O11", "DD/MM/YYYY", false},
      {"B-123 :x", "NIF", true},
      {"12 34", "99999", false},
      {"1234", "99999", true},
      {"12,3", "99999", false},
      {"anything at all", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitsFormatCharacters(c.text, c.format), c.expected)
        << c.format << " [" << c.text << "]";
}

struct Choice {
  const char* format;
  const char* minlen;
  const char* ntoken;
  const char* text;
  const char* expected;
};

void ExpectChoices(const Choice* begin, const Choice* end) {
  for (const Choice* c = begin; c != end; ++c) {
    std::string text = c->text;
    const std::string before = text;
    EXPECT_EQ(SelectToken(c->ntoken, c->minlen, c->format, "", text, "label"), c->expected)
        << c->format << " min [" << c->minlen << "] token [" << c->ntoken << "] text [" << c->text
        << "]";
    EXPECT_EQ(text, before);
  }
}

TEST(TokenChoice, RepairsCutsAndRejectsTokensByFormat) {
  const Choice cases[] = {
      // N + ordinal fails at its first character; the O of 123O4 is a zero.
      {"99999", "", "1", "N\xBA 123O4 5678", "12304"},
      {"99999", "", "2", "N\xBA 123O4 5678", "5678"},
      {"99999", "", "3", "N\xBA 123O4 5678", ""},
      // 12A is cut to 12; 12- is cut too but its "-" counted as another character.
      {"99999", "", "1", "12A", "12"},
      {"99999", "", "1", "12- 77", "77"},
      {"99999", "", "1", "x 12", "12"},
      // Amounts: letters end the token, "o" is a zero, "€" and "$" are allowed.
      {"9.999,9", "", "1", "EUR 1.2o4,5\x80", "1.204,5\x80"},
      {"9.999,9", "", "1", "Total: -", ""},
      // Dates: separators become "/", a token must hold one and be a real date.
      {"DD/MM/YYYY", "8", "1", "Fecha 12-01-2011 Pag 1", "12/01/2011"},
      {"DD/MM/YYYY", "", "1", "31-02-2011 28.02.2011", "28/02/2011"},
      {"DD/MM/YYYY", "", "1", "12012011 29/02/2011 29/02/2012", "29/02/2012"},
      {"DD/MM/YYYY", "", "1", "32/01/2011 12/13/2011 00/01/2011 1/1/2011", "1/1/2011"},
      {"YYYY/MM/DD", "", "1", "2011_01_12x", "2011/01/12"},
      {"DD/MM/YY", "", "1", "12/01/11", "12/01/11"},
      {"DD/MM/YYYY", "", "1", "12/01", "12/01"},
      {"DD/MM/YYYY", "", "1", "12//2011 /12/01/2011 12/01/2011/", ""},
      // NIF: no other character, at least 7 digits, a letter; "-" is not counted.
      {"NIF", "8", "1", "CIF: B-12345678 Tel 912345678", "B-12345678"},
      {"NIF", "", "1", "CIF:B12345678 X1234567", "X1234567"},
      {"NIF", "", "1", "B12345", ""},
      // Other codes: every non-empty token is a candidate.
      {"", "", "2", "uno  dos", "dos"},
  };
  ExpectChoices(std::begin(cases), std::end(cases));
}

TEST(TokenChoice, JoinsAmountsSplitAtAMark) {
  const Choice cases[] = {
      {"9.999,9", "3", "1", "Total 1.234 ,56 EUR", "1.234,56"},
      {"9.999,9", "", "1", "1, 56", "1,56"},
      {"9.999,9", "", "1", "12 .345,67", "12.345,67"},
      {"9.999,9", "", "1", "1.234 ,5x6", "1.234,5"},  // ,5x6 is cut to ,5
      {"9.999,9", "", "2", "1,5 ,6", ",6"},           // a second decimal part is not joined
      {"9,999.9", "", "1", "1, 234.50", "1,234.50"},
      {"9.999'9", "", "1", "1. 234 '5", "1.234'5"},
      // Both marks joined in one step: the second join keeps the first.
      {"9,999.9", "", "1", "1 ,234 .50", "1,234.50"},
      {"9.999,9", "", "1", "1 ,5 .3", "1,5"},
      {"99999", "", "1", "1 ,5", "1"},  // no joining for digits only
  };
  ExpectChoices(std::begin(cases), std::end(cases));
}

TEST(TokenChoice, MinimumLengthAndTokenNumber) {
  const char* text = "12 12345678 123 1234";
  const Choice cases[] = {
      {"99999", "8", "1", text, "12345678"},
      {"99999", "3", "1", text, "12345678"},
      {"99999", "3", "3", text, "1234"},
      {"99999", "3", "4", text, ""},
      {"99999", "3", "-1", text, "1234"},
      {"99999", "3", "-3", text, "12345678"},
      {"99999", "3", "-4", text, ""},
      {"99999", "", "0", text, "12"},
      {"99999", "", " 1 ", text, "12"},
      {"99999", "", "abc", text, "12"},
      {"99999", "", "2,5", text, "12345678"},  // halves go to the even position
      {"99999", "", "3,5", text, "1234"},
      {"99999", "", "1e9", text, ""},
      {"99999", "x", "1", text, "12"},
      {"99999", "2.5", "1", text, "12345678"},
      {"99999", "", "1", "", ""},
      {"99999", "", "0", "abc", ""},
  };
  ExpectChoices(std::begin(cases), std::end(cases));
}

TEST(TokenChoice, TextOfMoreThanAThousandPiecesUsesThoseFound) {
  std::string text;
  for (int k = 0; k < 1100; ++k) text += std::to_string(k) + " ";
  EXPECT_EQ(SelectToken("-1", "", "99999", "", text, ""), "1000");
}

TEST(Tokens, SplitsAtTheSeparator) {
  struct Case {
    const char* text;
    const char* sep;
    std::vector<std::string> expected;
  } cases[] = {
      {"A||C", "|", {"A", "", "C"}},
      {"A|B|", "|", {"A", "B", ""}},
      {"A|-|C", "|", {"A", "C"}},
      {"A|-", "|", {"A", "-"}},
      {"_|A|_", "|", {"A", "_"}},
      {"", "|", {}},
      {"sin separador", "|", {"sin separador"}},
      {"a  b", " ", {"a", "", "b"}},
      {"|", "|", {"", ""}},
      {"A|B", "", {"A|B"}},  // an empty separator is never found
  };
  for (const auto& c : cases) {
    TokenList t;
    EXPECT_TRUE(SplitTokens(c.text, c.sep, t));
    const std::vector<std::string>& got = t.items;
    EXPECT_EQ(got, c.expected) << "[" << c.text << "]";
  }
}

TEST(Tokens, MoreThanThePositionsIsAFailureThatKeepsTheTokens) {
  std::string fits, over;
  for (int k = 0; k < 1001; ++k) {
    if (k) fits += '|';
    fits += std::to_string(k);
  }
  over = fits + "|x|y";
  TokenList t;
  EXPECT_TRUE(SplitTokens(fits, "|", t));
  EXPECT_EQ(std::ssize(t.items), 1001);
  EXPECT_EQ(t.items[1000], "1000");
  t.items.resize(6);
  EXPECT_FALSE(SplitTokens(over, "|", t));
  EXPECT_EQ(std::ssize(t.items), 1001);
  EXPECT_EQ(t.items[1000], "1000");
}

}  // namespace
