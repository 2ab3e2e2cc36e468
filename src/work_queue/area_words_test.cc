// Areas read from the page OCR's words: which words are an area's, and when
// they settle its values or leave it to the mosaic.
#include "work_queue/area_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace {

PageWord Word(double x, double y, double w, double h, const std::string& text,
              int confidence = -1) {
  return {x, y, w, h, 0, text, confidence};
}

// An area of 1000 x 300 pixels at 100, 100, as the template puts it.
const AreaPlacement kUpright{100, 100, 1000, 300, 0};

TEST(WordsInAreaTest, WordsInsideMakeLinesTopToBottomLeftToRight) {
  const std::vector<PageWord> words = {
      Word(600, 150, 200, 40, "1.000,00"), Word(150, 152, 300, 40, "Base"),
      Word(150, 250, 200, 40, "Total"),    Word(500, 245, 200, 40, "1.210,00"),
      Word(1500, 150, 200, 40, "fuera"),   Word(150, 600, 200, 40, "debajo"),
      Word(300, 200, 30, 30, " "),
  };
  const WordsOfArea a = WordsInArea(words, kUpright, 1000, 300);
  EXPECT_EQ(a.lines, (std::vector<std::string>{"Base 1.000,00", "Total 1.210,00"}));
  EXPECT_EQ(a.words, 4);
  EXPECT_TRUE(a.cut_words.empty());
  EXPECT_EQ(a.least_confidence, -1);
}

TEST(WordsInAreaTest, AWordAcrossTheEdgeIsKeptWholeAndNamed) {
  // Half of «S.A.» lies right of the area; a sliver of «Av.» below it.
  // The engine was unsure of «Levante» (but not below the limit) and of
  // «Av.», which is not the area's.
  const std::vector<PageWord> words = {Word(150, 150, 300, 40, "Levante", kLeastSureConfidence),
                                       Word(1000, 150, 200, 40, "S.A.", kLeastSureConfidence - 1),
                                       Word(150, 395, 200, 100, "Av.", 40)};
  const WordsOfArea a = WordsInArea(words, kUpright, 1000, 300);
  EXPECT_EQ(a.lines, (std::vector<std::string>{"Levante S.A."}));
  EXPECT_EQ(a.cut_words, (std::vector<std::string>{"S.A."}));
  EXPECT_EQ(a.unsure_words, (std::vector<std::string>{"S.A."}));
  EXPECT_EQ(a.least_confidence, kLeastSureConfidence - 1);
}

TEST(WordsInAreaTest, AStraightenedAreaTakesTheWordsOfItsTurnedRectangle) {
  // The page turned by 2 degrees clockwise about the area's middle (600,
  // 250): the area's crop is turned back by -2 degrees. A word 400 px right
  // of the middle lies 14 px lower on the page, and still on the middle line.
  const double a = 2 * 3.14159265358979 / 180;
  const AreaPlacement turned{100 - 5, 100 - 17, 1010, 335, -2};
  const std::vector<PageWord> words = {
      Word(600 - 300 * std::cos(a) - 50, 250 - 300 * std::sin(a) - 20, 100, 40, "Total"),
      Word(600 + 400 * std::cos(a) - 50, 250 + 400 * std::sin(a) - 20, 100, 40, "1.210,00"),
      // Inside the upright box, outside the turned area: its top right corner.
      Word(1040, 86, 30, 20, "x"),
  };
  const WordsOfArea w = WordsInArea(words, turned, 1000, 300);
  EXPECT_EQ(w.lines, (std::vector<std::string>{"Total 1.210,00"}));
}

IndexEntry Index(const std::string& id, const std::string& format) {
  IndexEntry e;
  e.id = id;
  e.format = format;
  return e;
}

TEST(HeldValueTest, ValuesHoldOnlyAsTheIndexingWritesThem) {
  const struct {
    const char* id;
    const char* format;
    const char* value;
    const char* piece;
    const char* template_id;
    const char* held;  // nullptr: does not hold
  } cases[] = {
      {"EMI_NIF", "NIF", "B12345674", "", "", "B12345674"},           // passes its check
      {"EMI_NIF", "NIF", "B12345678", "", "", nullptr},               // fails it
      {"EMI_NIF", "NIF", "", "", "", nullptr},                        // nothing read
      {"EMI_NIF", "NIF", "B08765432", "", "B08765432", "B08765432"},  // the template's own
      {"EMI_NIF", "NIF", "B12345674", "", "B08765432", nullptr},      // not the template's
      // Fails its check, and the area holds the template's identifier.
      {"EMI_NIF", "NIF", "B0876543", "CIF: B-08.765.432 \r\n", "B08765432", "B08765432"},
      {"CLI_NIF", "NIF", "A87654323", "", "", "A87654323"},
      {"CLI_NIF", "NIF", "A87654321", "", "", nullptr},
      {"TOTAL", "9.999,9", "1210.00", "", "", "1210.00"},
      {"TOTAL", "9.999,9", "9.556.01", "", "", nullptr},  // two decimal marks
      {"TOTAL", "9.999,9", "", "", "", nullptr},
      {"FECHA", "DD/MM/YYYY", "2026/12/17", "", "", "2026/12/17"},
      {"FECHA", "DD/MM/YYYY", "2026/1Z/17", "", "", nullptr},
      {"FECHA", "DD de mmm de YYYY", "2026/marc/10", "", "", "2026/03/10"},
      {"FECHA", "DD de mmm de YYYY", "2026/qqq/10", "", "", nullptr},
      {"NUMFAC", "X", "FV-2026/375", "", "", "FV-2026/375"},
      {"NUMFAC", "X", "", "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " «" + c.value + "»");
    const std::optional<std::string> held =
        HeldValue(Index(c.id, c.format), c.value, c.piece, c.template_id);
    if (c.held == nullptr) {
      EXPECT_FALSE(held.has_value()) << *held;
    } else {
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(*held, c.held);
    }
  }
}

TEST(OnCutWordTest, AValueTakenFromACutWord) {
  const struct {
    const char* value;
    std::vector<std::string> cut;
    bool on;
  } cases[] = {
      {"B08765432", {"S.A."}, false},
      {"B08765432", {"B-08.765.432"}, true},
      {"1210.00", {"1.210,00"}, true},
      {"2026/12/17", {"17/12/2026"}, true},  // its year is the word's
      {"FV-2026/375", {"375"}, true},        // the value's last part
      {"FV-2026/375", {"S"}, false},         // one letter says nothing
      {"1210.00", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(OnCutWord(c.value, c.cut), c.on);
  }
}

TEST(RestsOnWordTest, AValueReadFromAWord) {
  const struct {
    const char* value;
    std::vector<std::string> words;
    bool rests;
  } cases[] = {
      {"1210.00", {"1.210,00"}, true},
      {"1000.00", {"1.210,00"}, false},  // other digits, though «00» and «10» are in both
      {"B12345674", {"CIF:B-12.345.674"}, true},
      {"210.00", {"1.210,00"}, false},  // the tax of a total 1210.00
      {"Suministros Levante S.L.", {"Levante"}, true},
      {"2026/12/17", {"17/12/2026"}, true},
      {"21", {"21%"}, true},
      {"21", {"Total"}, false},
      {"21", {"2"}, false},
      {"", {"1.210,00"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RestsOnWord(c.value, c.words), c.rests);
  }
}

TEST(WhyReadAgainTest, OnlyValuesThatHoldOnWholeSureWordsSettleAnArea) {
  const auto evidence = [](int words, bool holds, bool on_cut, bool on_unsure = false) {
    AreaEvidence e;
    e.page_words = true;
    e.words.words = words;
    e.values.push_back({"TOTAL", "1210.00", holds, on_cut, on_unsure});
    return e;
  };
  AreaEvidence no_page_words = evidence(3, true, false);
  no_page_words.page_words = false;
  AreaEvidence turned = evidence(3, true, false);
  turned.turned = true;
  // An unsure word that the value does not rest on (a label) settles nothing.
  AreaEvidence unsure_label = evidence(3, true, false);
  unsure_label.words.unsure_words = {"Tota1"};
  unsure_label.words.least_confidence = 41;
  const struct {
    const char* name;
    AreaEvidence e;
    std::string why;  // "" = no re-read
  } cases[] = {
      {"sure words", evidence(3, true, false), ""},
      {"an unsure word beside the value", unsure_label, ""},
      {"value on an unsure word", evidence(3, true, false, true),
       "TOTAL «1210.00» en una palabra de confianza baja"},
      {"failed check", evidence(3, false, false), "valor sin confirmar: TOTAL «1210.00»"},
      {"value on a cut word", evidence(3, true, true),
       "TOTAL «1210.00» en una palabra cortada por el borde del área"},
      {"no words in the area", evidence(0, true, false), "ninguna palabra en el área"},
      {"no word boxes", no_page_words, "sin palabras de la página"},
      {"turned area", turned, "área girada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WhyReadAgain(c.e), Es(c.why));
  }
}

}  // namespace
