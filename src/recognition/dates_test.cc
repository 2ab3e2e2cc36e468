#include "recognition/dates.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "recognition/value_formats.h"
#include "testing/fake_clock.h"

namespace {

TEST(DateReaders, ReadAndComposeByFormatAndLayout) {
  struct Case {
    const char* format;
    const char* layout;
    const char* text;  // the text after the label
    const char* expected;
  } cases[] = {
      {"DD/MM/YYYY", "YYYY/MM/DD", "12/01/2011", "2011/01/12"},
      {"DD/MM/YYYY", "DD/MM/YYYY", "12/01/2011", "12/01/2011"},
      {"DD/MM/YYYY", "DDMMYYYY", "12/01/2011", "12012011"},
      {"DD/MM/YYYY", "YYYYMMDD", "12/01/2011", "20110112"},
      {"DD/MM/YYYY", "otra", "12/01/2011", "2011/01/12"},
      {"DD/MM/YYYY", "DD/MM/YYYY", "1/2/2011", "01/2/2011"},
      {"DD/MM/YYYY", "DD/MM/YYYY", "12-01-2011", "12/01/2011"},
      {"DD/MM/YYYY", "DD/MM/YYYY", "120120115", "12/01/2011"},
      {"DD/MM/YYYY", "DD/MM/YYYY", "Fecha: 7 / 3 / 2011", "07/3/2011"},
      {"DD/MM/YY", "DD/MM/YYYY", "12/01/2011", "12/01/2020"},
      {"YY/MM/DD", "YYYY/MM/DD", "11/01/12", "2011/01/12"},
      {"YYYY/MM/DD", "DD/MM/YYYY", "2011-01-12", "12/01/2011"},
      {"YYYY/MM/DD", "DD/MM/YYYY", "2011/1/5", "05/1/2011"},
      {"YYYY/MM/DD", "DD/MM/YYYY", "2011/1/5 9", "59/1/2011"},  // noise joins the day
      {"DD/mmm/YYYY", "DD/MM/YYYY", "12-ENE-2011", "12/01/2011"},
      {"DD/mmm/YYYY", "DD/MM/YYYY", "12/Ene./2011", "12/01/2011"},
      {"DD/mmm/YYYY", "DD/MM/YYYY", "12/01/2011", "12/01/2011"},
      {"DD/mmm/YYYY", "DD/MM/YYYY", "12/Sept/2011", "12/Sept/2011"},
      {"DD/mmm/YYYY", "DD/MM/YYYY", "12/set./2011", "12/set./2011"},
      {"DD/mmm/YY", "DD/MM/YYYY", "5/ene/11", "05/01/2011"},
      {"DD mmm YYYY", "DD/MM/YYYY", "3 MAR\xC7 2011 Barcelona", "03/03/2011"},
      {"DD mmm YYYY", "DD/MM/YYYY", "3 mar\xE7 2011", "03/03/2011"},
      {"DD mmm YYYY", "DD/MM/YYYY", "03MAR2011", "03/03/2011"},
      {"DD mmm YYYY", "DD/MM/YYYY", "3MAR2011", "3M/AR/2011"},
      {"DD mmm YY", "DD/MM/YYYY", "3 mar 11", "03/03/2011"},
      {"DD mmm YY", "DD/MM/YYYY", "3 mar 2011", "03/03/202011"},
      {"DD de mmm de YYYY", "DD/MM/YYYY", "15 de desembre de 2011", "15/12/2011"},
      {"DD de mmm de YYYY", "DD/MM/YYYY", "1 d'octubre de 2011", "01/10/2011"},
      {"DD de mmm de YYYY", "DD/MM/YYYY", "15 de enero de 20 11", "15/01/2011"},
      {"DD de mmm de YYYY", "DD/MM/YYYY", "15 DE DICIEMBRE DE 2011 x", "15/12/2011"},
      {"DD de mmm de YY", "DD/MM/YYYY", "2 de febrer de 11", "02/02/2011"},
      // No date after the label: still a value.
      {"DD/MM/YYYY", "DD/MM/YYYY", "", "00//"},
      {"DD/MM/YY", "DD/MM/YYYY", "sin fecha", "00//20"},
      {"DD de mmm de YYYY", "DD/MM/YYYY", "de", "00//"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ReadValueAtStart("", "", c.format, c.layout, text, "Fecha:"), c.expected)
        << c.format << " / " << c.layout << " [" << c.text << "]";
  }
}

TEST(DateReaders, MonthTableInCatalanAndSpanish) {
  const char* rows[12][4] = {
      {"GENER", "ENERO", "ENE.", "ENE"},        {"FEBRER", "FEBRERO", "FEB.", "FEB"},
      {"MAR\xC7", "MARZO", "MAR.", "MAR"},      {"ABRIL", "ABRIL", "ABR.", "ABR"},
      {"MAIG", "MAYO", "MAY.", "MAY"},          {"JUNY", "JUNIO", "JUN.", "JUN"},
      {"JULIOL", "JULIO", "JUL.", "JUL"},       {"AGOST", "AGOSTO", "AGO.", "AGO"},
      {"SETEMBRE", "SETIEMBRE", "SEP.", "SEP"}, {"OCTUBRE", "OCTUBRE", "OCT.", "OCT"},
      {"NOVEMBRE", "NOVIEMBRE", "NOV.", "NOV"}, {"DESEMBRE", "DICIEMBRE", "DIC.", "DIC"},
  };
  for (int m = 0; m < 12; ++m) {
    char number[3] = {static_cast<char>('0' + (m + 1) / 10), static_cast<char>('0' + (m + 1) % 10),
                      0};
    for (const char* name : rows[m]) {
      EXPECT_EQ(recognition::MonthNumber(name), number) << name;
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(ch == '\xC7' ? '\xE7' : std::tolower(ch));
      EXPECT_EQ(recognition::MonthNumber(lower), number) << lower;
    }
  }
  EXPECT_EQ(recognition::MonthNumber("Ene"), "01");
  EXPECT_EQ(recognition::MonthNumber("Sept"), "Sept");
  EXPECT_EQ(recognition::MonthNumber("ENE ."), "ENE .");
}

TEST(DateToken, AcceptsRealDatesAndRejectsImpossibleOnes) {
  platform::ScopedPlatform scoped;
  testing_util::FakeClock clock({2011, 6, 15, 10, 0, 0});
  platform::Plat().clock = &clock;
  struct Case {
    const char* token;
    bool valid;
  } cases[] = {
      {"12/01/2011", true},  {"1/2/2011", true},    {"29/02/2012", true},   {"29/02/2011", false},
      {"31/04/2011", false}, {"31/02/2011", false}, {"00/01/2011", false},  {"12/13/2011", false},
      {"12/00/2011", false}, {"32/01/2011", false}, {"2011/01/12", true},   {"2011/02/30", false},
      {"12/01/11", true},    {"12/01/99", true},    {"12/01/201", false},   {"12/01/0000", false},
      {"12/01", true},       {"29/02", false},      {"31/12", true},        {"12", false},
      {"12//2011", false},   {"/12/01", false},     {"12/01/2011/", false}, {"123/01/2011", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(recognition::IsValidDateToken(c.token), c.valid) << c.token;
}

}  // namespace
