#include "recognition/cross_checks.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace recognition {
namespace {

TEST(CrossChecks, TemplateIdentifierFoundInItsArea) {
  struct Case {
    const char* text;
    const char* template_id;
    const char* found;
  } cases[] = {
      {"Calle de Alcala 300 \r\nCIE A-28.456.788. \r\n", "A28456788", "A28456788"},
      {"NF. \r\nB1834567B \r\n", "B18345678", "B18345678"},  // one edit
      {"CI B-50.111 222 \r\n", "B50111222", "B50111222"},    // a blank inside
      {"CIF-8-50.111,222 \r\n", "B50111222", "B50111222"},   // the label glued to it
      // Not settled: the customer's identifier, words apart, nothing there.
      {"Cliente NIF: B99999999 \r\n", "B18345678", ""},
      {"CIP A 284586 BE \r\n", "A28456788", ""},
      {"CIF: B-50.111 \r\n222 \r\n", "B50111222", ""},  // not across lines
      {"Papereria Montseny S.L. \r\n", "B08765432", ""},
      {"B18345678", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TemplateTaxIdInArea(c.text, c.template_id), c.found) << c.text;
}

TEST(CrossChecks, EditDistanceStopsAboveItsLimit) {
  EXPECT_EQ(EditDistance("24356781B", "2435681B", 2), 1);
  EXPECT_EQ(EditDistance("B18345678", "B1B345G78", 2), 2);
  EXPECT_EQ(EditDistance("B18345678", "8183A5G7", 2), 3);
  EXPECT_EQ(EditDistance("", "ABC", 5), 3);
}

TEST(CrossChecks, TaxIdentifierSettledByTemplateOrOneSupplier) {
  const std::vector<std::string> db = {"B18345678", "24356781B", "A28456788", "A46123456"};
  int asked = 0;
  auto suppliers = [&] {
    ++asked;
    return db;
  };
  struct Case {
    const char* read;
    const char* template_id;
    const char* settled;
    TaxIdSource source;
  } cases[] = {
      {"2435681B", "24356781B", "24356781B", TaxIdSource::kTemplate},   // a digit lost
      {"B1834567B", "B18345678", "B18345678", TaxIdSource::kTemplate},  // one changed
      {"A4612345", "A46123456", "A46123456",
       TaxIdSource::kTemplate},  // the template's own fails too
      {"2435678lB", "B18345678", "24356781B",
       TaxIdSource::kSupplier},  // another supplier's document
      // Not corrected: a read that passes is another identifier.
      {"B18345686", "B18345678", "", TaxIdSource::kNone},
      {"24356781B", "24356781B", "", TaxIdSource::kNone},
      // Not corrected: three edits from everything.
      {"B1B3A5G7B", "", "", TaxIdSource::kNone},
      // Not corrected: failing suppliers do not count («A46123456» fails).
      {"A46l23456", "", "", TaxIdSource::kNone},
      {"", "B18345678", "", TaxIdSource::kNone},
  };
  for (const Case& c : cases) {
    TaxIdSource source = TaxIdSource::kTemplate;
    EXPECT_EQ(SettledTaxId(c.read, c.template_id, suppliers, &source), c.settled) << c.read;
    EXPECT_EQ(source, c.source) << c.read;
  }
  asked = 0;
  SettledTaxId("2435681B", "24356781B", suppliers);
  EXPECT_EQ(asked, 0);  // the template settled it: no database question
}

// A correction never makes a value worse: a valid identifier, however it is
// written, is never replaced, and a read that one OCR confusion makes into
// another valid identifier is not corrected into one two edits away. Checked
// on generated DNI and CIF numbers.
TEST(CrossChecks, CorrectionsNeverReplaceAValidIdentifier) {
  const char* kDni = "TRWAGMYFPDXBNJZSQVHLCKE";
  auto dni = [&](unsigned n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08u%c", n % 100000000u, kDni[(n % 100000000u) % 23]);
    return std::string(buf);
  };
  auto cif = [](char letter, unsigned n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%07u", n % 10000000u);
    int sum = 0;
    for (int i = 0; i < 7; ++i) {
      int d = digits[i] - '0';
      if (i % 2 == 0) {
        d *= 2;
        d = d / 10 + d % 10;
      }
      sum += d;
    }
    return std::string(1, letter) + digits + std::to_string((10 - sum % 10) % 10);
  };
  auto none = [] { return std::vector<std::string>{}; };
  unsigned seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  int corrected = 0, near_misses = 0;
  for (int k = 0; k < 3000; ++k) {
    const std::string valid = k % 2 ? dni(next()) : cif("ABGH"[k % 4], next());
    ASSERT_TRUE(TaxIdPasses(valid)) << valid;
    // A template identifier one edit away from it.
    std::string own1 = valid;
    own1[5] = own1[5] == '9' ? '0' : static_cast<char>(own1[5] + 1);
    const std::string check = valid.substr(valid.size() - 1);
    const std::string body = valid.substr(0, valid.size() - 1);
    for (const std::string& written :
         {valid, "ES" + valid, "es " + valid, body + " " + check, valid + ",", valid + ":",
          valid + ";", valid + ")", "(" + valid + ")", "es" + valid}) {
      EXPECT_EQ(SettledTaxId(written, own1, none), "") << written << " " << own1;
    }
    // One OCR confusion from `valid` («8» read «B», «0» read «O»...), two
    // edits from the template's: not made into the template's.
    std::string read = valid;
    const char from = read[3];
    read[3] = from == '8' ? 'B' : from == '0' ? 'O' : from == '1' ? 'I' : from == '5' ? 'S' : 0;
    if (!read[3] || TaxIdPasses(read)) continue;
    ++near_misses;
    ASSERT_EQ(EditDistance(read, own1, 3), 2);
    const std::string settled = SettledTaxId(read, own1, none);
    EXPECT_NE(settled, own1) << read << " is one confusion from " << valid;
    corrected += !settled.empty();
  }
  EXPECT_GT(near_misses, 100);
  EXPECT_EQ(corrected, 0);
}

TEST(CrossChecks, TwoSuppliersWithinReachSettleNothing) {
  auto suppliers = [] { return std::vector<std::string>{"B18345678", "B18345670"}; };
  ASSERT_TRUE(TaxIdPasses("B18345670") == false);  // «B18345670» fails, so only one counts
  EXPECT_EQ(SettledTaxId("B1834567", "", suppliers), "B18345678");
  auto two = [] { return std::vector<std::string>{"B18345678", "B18345637"}; };
  EXPECT_EQ(SettledTaxId("B1834567", "", two), "");
}

TEST(CrossChecks, AmountWithOneReadingOnly) {
  struct Case {
    const char* value;
    const char* settled;
  } cases[] = {
      {"1.000.13", "1000.13"},
      {"1.234.567.8", "1234567.8"},
      {"-2.450.00", "-2450.00"},
      {"1,000.13", "1000.13"},
      {"1'000'13", "1000.13"},
      {"1000.13", ""},       // one mark: nothing to settle
      {"1.000.130", ""},     // three digits after the last mark: thousands or decimals
      {"1.00.13", ""},       // a group of two inside
      {"12345.000.13", ""},  // a first group too long
      {"1.000.", ""},
      {"1.0A0.13", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SettledAmount(c.value), c.settled) << c.value;
}

TEST(CrossChecks, MonthNamesAsOcrMisreadsThem) {
  struct Case {
    const char* name;
    const char* month;
  } cases[] = {
      {"marc", "03"},
      {"MARG", "03"},
      {"rnarzo", "03"},
      {"rnar\xE7", "03"},
      {"desembr", "12"},
      {"N0VIEMBRE", "11"},
      {"jul1ol", "07"},
      {"setiembre", "09"},
      {"septiembre", "09"},
      {"gener", "01"},
      // Not corrected: short forms only when exact, words that are no month.
      {"mag", ""},
      {"de", ""},
      {"Sept", ""},
      {"set.", ""},
      {"martes", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SettledMonth(c.name), c.month) << c.name;
}

}  // namespace
}  // namespace recognition
