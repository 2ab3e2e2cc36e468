#include "recognition/cross_checks.h"

#include <gtest/gtest.h>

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
