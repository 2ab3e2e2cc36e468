/*
 * Pins the number conversions with tables of inputs and expected results. The first two tests hold
 * the prefix readers apart: both stop at the first character they cannot use, but only Val joins
 * digits across blanks and takes exponents. The others cover rounding with its field limits, and
 * the Spanish form read and written.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace platform {
namespace {

// A prefixed number that fits 16 bits is read as signed, so &HFFFF gives -1 while &H10000 gives
// 65536. An exponent letter without digits is dropped: 1e+ gives 1.
TEST(NumbersTest, ValReadsTheNumericPrefix) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12abc", 12},      {"  7", 7},    {"1 2 3", 123},   {"\t\n 4\t5", 45},
      {"-3.5", -3.5},     {"+2", 2},     {"1,5", 1},       {".5", 0.5},
      {"2.5e2", 250},     {"1E-1", 0.1}, {"3d2", 300},     {"1e", 1},
      {"1e+", 1},         {"&HFF", 255}, {"&hff", 255},    {"&HFFFF", -1},
      {"&H10000", 65536}, {"&O17", 15},  {"&O177777", -1}, {"&X1", 0},
      {"abc", 0},         {"", 0},       {"-", 0},         {".", 0},
      {"0300", 300},      {"02", 2},     {"1.2.3", 1.2},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
}

TEST(NumbersTest, LeadingNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"  12.5.3", 12.5}, {"-.5", -0.5}, {"1e5", 1}, {" \t+3x", 3}, {"1 2", 1}, {"", 0},
      {"x1", 0},          {"-", 0},      {"007", 7}, {"3,5", 3},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
}

TEST(NumbersTest, RoundingHalvesToEvenAndRanges) {
  struct Case {
    double in, out;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0},
               {1.5, 2}, {2.4, 2}, {2.6, 3},   {-0.4, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundHalfEven(c.in), c.out) << c.in;

  EXPECT_EQ(ToByte(254.5), 254);
  EXPECT_EQ(ToByte(255.4), 255);
  EXPECT_EQ(ToByte(-0.5), 0);
  EXPECT_EQ(ToInt16(-32768.5), -32768);
  EXPECT_EQ(ToInt16(32766.5), 32766);
  // The range is judged after rounding: 255.5 goes to the even 256 and -0.6 to -1, both outside a
  // byte, while 255.4 and -0.5 still fit.
  for (double bad : {256.0, 255.5, -0.6, 300.0}) EXPECT_THROW(ToByte(bad), RuntimeError) << bad;
  for (double bad : {32767.5, -32769.0, 1e10}) EXPECT_THROW(ToInt16(bad), RuntimeError) << bad;
  // EXPECT_THROW looks at the type only, so the text is compared here.
  try {
    ToByte(300);
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Desbordamiento");
  }
}

// A point before the comma is a thousands mark even without three digits behind it, so 1.5 reads
// as 15.
TEST(NumbersTest, SpanishNumberForm) {
  struct Case {
    const char* text;
    bool numeric;
    double value;
  } cases[] = {
      {"1.234,56", true, 1234.56},
      {" -3 ", true, -3},
      {"1,5e2", true, 150},
      {"+0,25", true, 0.25},
      {",5", true, 0.5},
      {"5,", true, 5},
      {"1.5", true, 15},
      {"1.234.567", true, 1234567},
      {"", false, 0},
      {"  ", false, 0},
      {"abc", false, 0},
      {"1,2,3", false, 0},
      {"1e", false, 0},
      {",", false, 0},
      {"-", false, 0},
      {"12a", false, 0},
      {"1,5.3", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNumericEs(c.text), c.numeric) << c.text;
    if (c.numeric) {
      EXPECT_DOUBLE_EQ(CDblEs(c.text), c.value) << c.text;
    } else {
      EXPECT_THROW(CDblEs(c.text), RuntimeError) << c.text;
    }
  }
}

// The sum 0.1 + 0.2 is stored as slightly more than 0.3, so its row demands rounding.
TEST(NumbersTest, NumberTexts) {
  struct Case {
    double v;
    const char* text;
    const char* sql;
  } cases[] = {
      {3, "3", "3"},
      {2.5, "2,5", "2.5"},
      {-0.25, "-0,25", "-0.25"},
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {1e20, "1E+20", "1E+20"},
      {0.1 + 0.2, "0,3", "0.3"},
      {1234567, "1234567", "1234567"},
      {21.0 / 100, "0,21", "0.21"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.v), c.text) << c.v;
    EXPECT_EQ(SqlNumber(c.v), c.sql) << c.v;
  }
}

}  // namespace
}  // namespace platform
