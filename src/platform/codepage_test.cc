#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodepageTest, UpperAndLowerCaseOfWindows1252) {
  struct Case {
    unsigned char lower, upper;
  } cases[] = {
      {'a', 'A'},
      {'z', 'Z'},
      {0xF1, 0xD1} /* ñ Ñ */,
      {0xE7, 0xC7} /* ç Ç */,
      {0xE1, 0xC1} /* á Á */,
      {0xE9, 0xC9} /* é É */,
      {0xFC, 0xDC} /* ü Ü */,
      {0x9A, 0x8A} /* š Š */,
      {0x9C, 0x8C} /* œ Œ */,
      {0xFF, 0x9F} /* ÿ Ÿ */,
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperChar(c.lower), c.upper) << int(c.lower);
    EXPECT_EQ(LowerChar(c.upper), c.lower) << int(c.upper);
  }
  // Signs and letters without a case counterpart stay as they are.
  for (unsigned char c :
       std::initializer_list<unsigned char>{'1', '_', 0xF7 /* ÷ */, 0xD7 /* × */, 0xDF /* ß */,
                                            0xBA /* º */, 0xAA /* ª */, 0x80 /* € */}) {
    EXPECT_EQ(UpperChar(c), c) << int(c);
    EXPECT_EQ(LowerChar(c), c) << int(c);
  }
  EXPECT_EQ(UCase("Espa\xF1"
                  "a, Fa\xE7"
                  "ana"),
            "ESPA\xD1"
            "A, FA\xC7"
            "ANA");
  EXPECT_EQ(LCase("N\xDA"
                  "MERO"),
            "n\xFA"
            "mero");
  EXPECT_TRUE(EqualsNoCase("cami\xF3n.JPG", "CAMI\xD3N.jpg"));
  EXPECT_FALSE(EqualsNoCase("a", "ab"));
}

TEST(CodepageTest, Utf8ToWindows1252) {
  struct Case {
    const char* utf8;
    std::string cp1252;
  } cases[] = {
      {"\xC3\xB1", "\xF1"},      // ñ
      {"\xE2\x82\xAC", "\x80"},  // €
      {"Ca\xC3\xA7"
       "a 1\xE2\x82\xAC",
       "Ca\xE7"
       "a 1\x80"},
      {"\xE6\x97\xA5", "?"},          // a character Windows-1252 lacks
      {"\xF0\x9F\x98\x80x", "?x"},    // four-byte character
      {"\xEF\xBB\xBFhola", "?hola"},  // byte-order mark: a character like any other
      {"a\xC3", "a?"},                // cut sequence at the end
      {"\xFF\xFE", "??"},             // bytes that never start a character
      {"\xC0\xAF", "??"},             // overlong form
      {"\xED\xA0\x80", "???"},        // surrogate
      {"l\xC3\xADnea\r\ndos\n", "l\xEDnea\r\ndos\n"},  // line breaks kept
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

TEST(CodepageTest, Windows1252ToUtf8AndBack) {
  EXPECT_EQ(Cp1252ToUtf8("\xF1\x80"), "\xC3\xB1\xE2\x82\xAC");
  // The five bytes without a character.
  EXPECT_EQ(Cp1252ToUtf8("a\x81\x8D\x8F\x90\x9D"
                         "b"),
            "a?????b");
  std::string all;
  for (int c = 1; c < 256; ++c)
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) all.push_back(char(c));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  std::string big(100000, '\xE9');  // larger than one conversion buffer
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(big)), big);
}

}  // namespace
}  // namespace platform
