#include "recognition/index_recognition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "recognition/invoice_sample.h"
#include "recognition/variants.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "testing/test_util.h"

namespace {

struct Index {
  const char* id;
  const char* vantes;
  const char* ntoken;
  const char* formato;
  const char* formato_tipo;
  const char* longitud_min;
};

std::string Fields(const IndexEntry& e) {
  return e.id + "|" + e.value + "|" + e.labels + "|" + e.token + "|" + e.format + "|" + e.layout +
         "|" + e.min_length + "|" + e.text_after + "|" + e.mode + "|" + std::to_string(e.mark);
}

class IndexRecognition : public ::testing::Test {
 protected:
  // A template record with one index at position 3.
  std::string Recognise(const Index& x, std::string text) {
    auto g = std::make_unique<DocumentRecord>();
    g->indexes.resize(4);
    IndexEntry& e = g->indexes[3];
    e.id = x.id, e.labels = x.vantes, e.token = x.ntoken, e.format = x.formato;
    e.layout = x.formato_tipo, e.min_length = x.longitud_min, e.value = "antes";
    const std::string before = Fields(e);
    const std::string textBefore = text;
    int16_t i = 3;
    const std::string value = RecognizeIndexValue(*g, i, text);
    EXPECT_EQ(Fields(g->indexes[3]), before) << "the template must be unchanged";
    EXPECT_EQ(text, textBefore);
    EXPECT_EQ(i, 3);
    return value;
  }
};

TEST_F(IndexRecognition, LabelsFormatsAndDefaults) {
  struct Case {
    Index index;
    const char* text;
    const char* expected;
  } cases[] = {
      {{"FECHA", "Fecha:", "", "DD/MM/YYYY", "YYYY/MM/DD", ""}, "Fecha: 12/01/2011", "2011/01/12"},
      // Format only: the first amount of three characters or more in the whole text.
      {{"TOTAL", "", "", "9.999,9", "", "3"}, "Ref 12 Total 1.234,56 EUR 7,00", "1234.56"},
      // Format only, date: the minimum length 8 drops the short date.
      {{"FECHA", "", "", "DD/MM/YYYY", "DD/MM/YYYY", ""},
       "Pedido 1/1/11 Fecha 12/01/2011",
       "12/01/2011"},
      {{"FECHA", "", "", "DD/MM/YY", "DD/MM/YYYY", ""},
       "Pedido 1/1/1 Fecha 12/01/11",
       "12/01/2011"},
      // Tax identifiers: minimum length 8, marks removed.
      {{"EMI_NIF", "CIF:", "", "NIF", "", ""}, "CIF: B-12.345.678", "B12345678"},
      {{"REC_NIF", "NIF:", "", "NIF", "", ""}, "NIF: A 0876 5432 x", "A08765432"},
      {{"OTRO_NIF", "CIF:", "", "NIF", "", ""}, "CIF: B-12.345.678", "B-12.345.678"},
      // A blank read before the check character is inside the identifier.
      {{"EMI_NIF", "CIF:", "", "NIF", "", ""}, "CIF: B5011122 8 Calle Mayor 3", "B50111228"},
      {{"EMI_NIF", "NIF:", "", "NIF", "", ""}, "NIF: 12345678 Z", "12345678Z"},
      {{"EMI_NIF", "CIF:", "", "NIF", "", ""}, "CIF: ES B50111228, Calle", "B50111228"},
      {{"EMI_NIF", "CIF:", "", "", "", ""}, "CIF: B5011122 8", "B50111228"},
      // Found with nothing readable after it: no value, never the marker.
      {{"TOTAL", "Total:", "", "99999", "", ""}, "Total: nada", ""},
      {{"TOTAL", "Total:", "2", "99999", "", ""}, "Total: 5 6 7", "6"},
      {{"TOTAL", "  ", "", "  ", "", ""}, "Total: 5", ""},
      {{"TOTAL", "Total:", "", "99999", "", ""}, "", ""},
      {{"TOTAL", "Total:", "", "9.999,9", "", ""}, "Tota| 1.234,56", "1234.56"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Recognise(c.index, c.text), c.expected)
        << c.index.vantes << " / " << c.index.formato << " [" << c.text << "]";
}

TEST_F(IndexRecognition, NoSearchWithoutLabelTokenOrFormat) {
  label_tries = 77;
  EXPECT_EQ(Recognise({"X", " ", " ", " ", "", ""}, "Total: 5"), "");
  EXPECT_EQ(label_tries, 0);
}

TEST_F(IndexRecognition, BudgetRunsOut) {
  EXPECT_EQ(Recognise({"EMI_NIF", "Referencia del pedido:", "", "NIF", "", ""},
                      recognition_sample::InvoiceText()),
            "");
  EXPECT_EQ(label_tries, kVariantesMax + 1);
  // Each index starts a fresh budget.
  EXPECT_EQ(Recognise({"TOTAL", "Total factura:", "", "9.999,9", "", "3"},
                      recognition_sample::InvoiceText()),
            "904.08");
  EXPECT_EQ(label_tries, 1);
}

TEST_F(IndexRecognition, PositionOutsideTheIndexesGivesNothing) {
  auto g = std::make_unique<DocumentRecord>();
  g->indexes.emplace_back().labels = "Total:";
  std::string text = "Total: 5";
  for (int16_t i : {-1, 101, 32000}) {
    int16_t pos = i;
    EXPECT_EQ(RecognizeIndexValue(*g, pos, text), "") << i;
  }
  int16_t zero = 0;
  EXPECT_EQ(RecognizeIndexValue(*g, zero, text), "5");
}

class OcrText : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_temp_ = server_state.temp_folder;
    saved_pid_ = server_state.pid;
    saved_noutf8_ = settings.engine_texts_not_utf8;
    server_state.temp_folder = tmp_.path();
    server_state.pid = 4242;
  }
  void TearDown() override {
    server_state.temp_folder = saved_temp_;
    server_state.pid = saved_pid_;
    settings.engine_texts_not_utf8 = saved_noutf8_;
  }
  testing_util::TempDir tmp_;
  std::string saved_temp_;
  int32_t saved_pid_ = 0;
  uint8_t saved_noutf8_ = 0;
};

TEST_F(OcrText, LinesEndWithABlankAndCrLf) {
  settings.engine_texts_not_utf8 = 1;
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {"A_B\r\nC\tD\r\n", "A B \r\nC     D \r\n \r\n"},
      {std::string("x\0y~z", 5), "x     y z \r\n \r\n"},
      {"a\nb\rc", "a \r\nb \r\nc \r\n \r\n"},
      {"  sangr\xED"
       "a  \r\n\r\n",
       "sangr\xED"
       "a   \r\n \r\n \r\n"},
      {"", " \r\n"},
  };
  for (const auto& c : cases) {
    std::string path = tmp_ / "area.txt";
    testing_util::WriteFile(path, c.content);
    EXPECT_EQ(ReadOcrTextFile(path), c.expected) << c.content;
  }
  std::string missing = tmp_ / "falta.txt";
  EXPECT_EQ(ReadOcrTextFile(missing), " \r\n");
}

TEST_F(OcrText, Utf8FileIsConvertedAndTheRawCopyKept) {
  settings.engine_texts_not_utf8 = 0;
  std::string path = tmp_ / "area.txt";
  const std::string raw = "A\xC3\xB1o \xE2\x82\xAC 5\r\n";  // "Año € 5" in UTF-8
  testing_util::WriteFile(path, raw);
  testing_util::WriteFile(tmp_ / "QORPLENK_4242.txt", "viejo");
  const std::string text = ReadOcrTextFile(path);
  EXPECT_EQ(text.substr(0, 10), "A\xF1o \x80 5 \r\n");
  EXPECT_EQ(text.substr(text.size() - 3), " \r\n");
  EXPECT_EQ(testing_util::ReadFile(path).substr(0, 7), "A\xF1o \x80 5");
  EXPECT_EQ(testing_util::ReadFile(tmp_ / "QORPLENK_4242.txt"), raw);

  // Nothing to convert: the failure gives the text read so far, none.
  std::string missing = tmp_ / "falta.txt";
  EXPECT_EQ(ReadOcrTextFile(missing), "");
}

}  // namespace
