// Dates that are no dates and amounts that do not agree are said; an amount
// whose decimal mark OCR lost, or a rate whose percent sign it read as
// digits, is read again when that alone makes the amounts agree, and
// nothing else is changed.
#include "recognition/sensible_values.h"

#include <gtest/gtest.h>

#include "platform/messages.h"

namespace recognition {
namespace {

IndexEntry Index(const char* id, const char* type, const char* layout, const char* value) {
  IndexEntry e;
  e.id = id;
  e.type = type;
  e.layout = layout;
  e.value = value;
  return e;
}

const std::vector<std::pair<std::string, std::string>> kMap = {
    {"base1", "BASE"}, {"tipo1", "TIPO"}, {"cuota1", "CUOTA"}, {"total", "TOTAL"}};

TEST(SensibleValues, DatesMustBeRealDatesNearToday) {
  struct Case {
    const char* value;
    const char* layout;
    const char* problem;  // "" = none
  } cases[] = {
      {"2026/12/17", "YYYY/MM/DD", ""},
      {"17/12/2026", "DD/MM/YYYY", ""},
      {"17122026", "DDMMYYYY", ""},
      {"2017/74/18", "YYYY/MM/DD", "el mes 74 no existe"},
      {"201/09/20", "YYYY/MM/DD", "el año no tiene cuatro cifras"},
      {"2026/02/30", "YYYY/MM/DD", "el día 30 no existe en su mes"},
      {"1926/02/03", "YYYY/MM/DD", "el año 1926 está lejos de hoy"},
      {"2026-02-03", "YYYY/MM/DD", "no tiene la forma de su disposición"},
  };
  for (const Case& c : cases) {
    DocumentRecord g;
    g.indexes = {Index("FECHA", "F", c.layout, c.value)};
    const auto notes = MakeValuesSensible(g, {}, 2026);
    if (!*c.problem) {
      EXPECT_TRUE(notes.empty()) << c.value;
      continue;
    }
    ASSERT_EQ(notes.size(), 1u) << c.value;
    EXPECT_NE(notes[0].text.find(Es(c.problem)), std::string::npos) << notes[0].text;
    EXPECT_EQ(g.indexes[0].value, c.value);  // written as read
  }
}

TEST(SensibleValues, AnAmountWithoutItsDecimalMarkIsReadAgainWhenThatAloneAgrees) {
  struct Case {
    const char *base, *rate, *vat, *total;
    const char* written_total;  // the total written
    const char* written_base;
    bool said;                           // a trace note
    const char* written_rate = nullptr;  // the rate written, when not as read
  } cases[] = {
      {"1000.00", "21", "210.00", "1210.00", "1210.00", "1000.00", false},  // all agree
      {"7.19", "21", "1.51", "870", "8.70", "7.19", true},                  // the total lost it
      {"719", "21", "1.51", "8.70", "8.70", "7.19", true},                  // the base lost it
      {"1000.00", "21", "210.00", "9309", "9309", "1000.00", true},         // no reading agrees
      {"1000.00", "21", "210.00", "1200.00", "1200.00", "1000.00", true},   // said, kept
      // A receipt's «21%» read «214», «219»; «10%» read «1096».
      {"40.99", "214", "8.61", "49.60", "49.60", "40.99", true, "21"},
      {"40.99", "219", "8.61", "49.60", "49.60", "40.99", true, "21"},
      {"15.82", "1096", "1.58", "17.40", "17.40", "15.82", true, "10"},
      {"40.99", "214", "9.61", "50.60", "50.60", "40.99", true, "214"},  // no reading agrees
      {"40.99", "99", "8.61", "49.60", "49.60", "40.99", true, "99"},    // a rate up to 100 stays
  };
  for (const Case& c : cases) {
    DocumentRecord g;
    g.indexes = {Index("BASE", "N", "2", c.base), Index("TIPO", "N", "2", c.rate),
                 Index("CUOTA", "N", "2", c.vat), Index("TOTAL", "N", "2", c.total)};
    const auto notes = MakeValuesSensible(g, kMap, 2026);
    EXPECT_EQ(g.indexes[3].value, c.written_total) << c.total;
    EXPECT_EQ(g.indexes[0].value, c.written_base) << c.base;
    EXPECT_EQ(g.indexes[1].value, c.written_rate ? c.written_rate : c.rate) << c.rate;
    EXPECT_EQ(notes.empty(), !c.said) << c.total;
  }
  // Without the map's roles nothing is compared.
  DocumentRecord g;
  g.indexes = {Index("BASE", "N", "2", "1000.00"), Index("TOTAL", "N", "2", "5")};
  EXPECT_TRUE(MakeValuesSensible(g, {}, 2026).empty());
}

// An amount or a rate that OCR misread in its digits, as the rough and
// office pages of the scan-quality corpus have them, is read again within
// OCR's confusions when a single reading makes the amounts agree; readings
// that leave more than one way out, or none, are written as read.
TEST(SensibleValues, AMisreadDigitIsReadAgainWhenOneReadingAloneAgrees) {
  struct Case {
    const char *base, *rate, *vat, *total;
    const char *written_base, *written_rate, *written_vat, *written_total;
  } cases[] = {
      {"1930.73", "21", "321.45", "1852.18", "1530.73", "21", "321.45", "1852.18"},    // 5 as 9
      {"7891.33", "21", "1658.48", "9556.01", "7897.53", "21", "1658.48", "9556.01"},  // two
      {"424.55", "21", "89.16", "13.71", "424.55", "21", "89.16", "513.71"},           // first lost
      {"424.55", "21", "89.16", "14.1", "424.55", "21", "89.16", "14.1"},              // too far
      {"5875.43", "21", "1233.84", "1109.27", "5875.43", "21", "1233.84", "7109.27"},  // 7 as 1
      {"8641.69", "21", "1814.75", "0456.44", "8641.69", "21", "1814.75", "10456.44"},  // first
      {"1530.73", "214", "321.45", "1852.18", "1530.73", "21", "321.45", "1852.18"},    // «%»
      {"1530.73", "2", "321.45", "1852.18", "1530.73", "21", "321.45", "1852.18"},
      {"864.84", "2196", "181.62", "1046.46", "864.84", "21", "181.62", "1046.46"},
      {"330.73", "", "321.45", "1852.18", "1530.73", "", "321.45", "1852.18"},        // first, 5
      {"7897.33", "2", "1658.48", "9556.01", "7897.53", "21", "1658.48", "9556.01"},  // both
      {"1000.00", "21", "210.00", "1200.00", "1000.00", "21", "210.00", "1200.00"},   // none
      {"424.55", "21", "89.16", "313.741", "424.55", "21", "89.16", "313.741"},       // 3 decimals
      {"1000.00", "21", "210.00", "1210.00", "1000.00", "21", "210.00", "1210.00"},   // right
  };
  for (const Case& c : cases) {
    DocumentRecord g;
    g.indexes = {Index("BASE", "N", "2", c.base), Index("TIPO", "N", "2", c.rate),
                 Index("CUOTA", "N", "2", c.vat), Index("TOTAL", "N", "2", c.total)};
    const auto notes = MakeValuesSensible(g, kMap, 2026);
    SCOPED_TRACE(std::string(c.base) + " " + c.rate + " " + c.vat + " " + c.total);
    EXPECT_EQ(g.indexes[0].value, c.written_base);
    EXPECT_EQ(g.indexes[1].value, c.written_rate);
    EXPECT_EQ(g.indexes[2].value, c.written_vat);
    EXPECT_EQ(g.indexes[3].value, c.written_total);
  }
}

}  // namespace
}  // namespace recognition
