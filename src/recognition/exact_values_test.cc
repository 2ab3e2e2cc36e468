// Exact values (an e-invoice's, a tax QR's) go into the indexes that the
// document type names, in each index's stored form, and say where they
// differ from what OCR read.
#include "recognition/exact_values.h"

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "platform/profile.h"
#include "testing/test_util.h"

namespace recognition {
namespace {

IndexEntry Index(const char* id, const char* type, const char* layout, const char* format = "") {
  IndexEntry e;
  e.id = id;
  e.type = type;
  e.layout = layout;
  e.format = format;
  return e;
}

TEST(ExactValues, EachIndexStoresTheValueInItsOwnForm) {
  struct Case {
    IndexEntry index;
    const char* name;
    const char* value;
    const char* stored;
  } cases[] = {
      {Index("FECHA", "F", "YYYY/MM/DD"), "fecha", "07/03/2026", "2026/03/07"},
      {Index("FECHA", "F", "DDMMYYYY"), "fecha", "07/03/2026", "07032026"},
      {Index("FECHA", "F", "DD/MM/YYYY"), "fecha", "31/12/2025", "31/12/2025"},
      {Index("TOTAL", "N", "2"), "total", "241.4", "241.40"},
      {Index("TOTAL", "N", "2"), "total", "-12", "-12.00"},
      {Index("TOTAL", "N", "2"), "total", "1210.005", "1210.005"},  // never rounded
      {Index("TOTAL", "N", "0"), "total", "1210", "1210"},
      {Index("PORIVA1", "N", ""), "tipo1", "21.00", "21.00"},
      {Index("EMI_NIF", "X", ""), "nif_emisor", "ES B-12.345.678", "B12345678"},
      {Index("OTRO_NIF", "X", "", "NIF"), "nif_cliente", "a58818501", "A58818501"},
      {Index("NUMFAC", "X", ""), "numserie", "A-2026/0012", "A-2026/0012"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StoredExactValue(c.index, c.name, c.value), c.stored) << c.index.id << " " << c.value;
  EXPECT_TRUE(SameStoredValue(Index("TOTAL", "N", "2"), "241.4", "241.40"));
  EXPECT_FALSE(SameStoredValue(Index("TOTAL", "N", "2"), "241.4", "214.40"));
  EXPECT_FALSE(SameStoredValue(Index("NUMFAC", "X", ""), "12", "12.0"));
}

TEST(ExactValues, TheTypeFileNamesTheIndexesElseTheUsualNamesDo) {
  testing_util::TempDir tmp;
  const std::string with = tmp / "CON.INI";
  testing_util::WriteFile(with,
                          "[GENERAL]\r\nAPP_ID=1\r\n[VALORES]\r\nNIF_EMISOR=CIF\r\n"
                          "total = IMPORTE\r\nfecha=\r\n");
  const std::string without = tmp / "SIN.INI";
  testing_util::WriteFile(without, "[GENERAL]\r\nAPP_ID=1\r\n");
  platform::ClearProfileCache();
  using Map = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ExactIndexMap(with), (Map{{"nif_emisor", "CIF"}, {"total", "IMPORTE"}}));
  const Map defaults = ExactIndexMap(without);
  EXPECT_EQ(defaults, ExactIndexMap(tmp / "FALTA.INI"));
  EXPECT_NE(std::find(defaults.begin(), defaults.end(), Map::value_type{"total", "TOTAL"}),
            defaults.end());
}

TEST(ExactValues, FillsWhatTheMapNamesAndTellsWhereOcrReadOtherwise) {
  DocumentRecord g;
  g.indexes = {Index("EMI_NIF", "X", ""), Index("FECHA", "F", "YYYY/MM/DD"),
               Index("TOTAL", "N", "2"), Index("NUMFAC", "X", ""), Index("OTRO", "X", "")};
  g.indexes[1].value = "2026/03/07";  // OCR read the date right
  g.indexes[2].value = "2414.00";     // and the total wrong
  g.indexes[3].value = "@QORNULL@";   // and found the number's label, no value
  g.indexes[4].value = "sin tocar";
  g.indexes.push_back(Index("TOTAL", "N", "2"));
  g.indexes.back().mark = -1;  // left out of indexing: takes nothing
  ExactValues qr{Es("el código QR tributario"),
                 "",
                 {{"nif_emisor", "B12345678"},
                  {"fecha", "07/03/2026"},
                  {"total", "241.4"},
                  {"numserie", "A-12"},
                  {"moneda", "EUR"}}};
  const auto fills = ApplyExactValues(g, qr, ExactIndexMap(""));
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_EQ(g.indexes[0].value, "B12345678");
  EXPECT_EQ(g.indexes[1].value, "2026/03/07");
  EXPECT_EQ(g.indexes[2].value, "241.40");
  EXPECT_EQ(g.indexes[3].value, "A-12");
  EXPECT_EQ(g.indexes[4].value, "sin tocar");
  EXPECT_EQ(g.indexes[5].value, "");
  int differing = 0;
  for (const ExactFill& f : fills) differing += f.differs;
  EXPECT_EQ(differing, 1);
  EXPECT_EQ(DisagreementText(fills[2], "doc1", qr.source),
            Es("Documento doc1: TOTAL leído «2414.00», el código QR tributario dice «241.40»; se "
               "escribe este último"));
}

}  // namespace
}  // namespace recognition
