// Areas read from the page OCR's own words, end to end with the project's
// engine: rendered invoices go through page OCR, the client hands them on
// for indexing, and each is indexed once from its pages' words and once
// from the mosaic of its areas, with the same values; a document whose
// words do not settle a value (one that fails its check, one read from a
// word the engine was unsure of) has a mosaic of that area alone cut and
// read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop_fake.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "runtime/settings.h"
#include "testing/queue_installation.h"
#include "testing/test_env.h"
#include "testing/test_invoices.h"
#include "work_queue/stages.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

bool EngineBuilt() { return Exists(testing_util::BuildDir() + "qorscan-ocr"); }

// Two suppliers whose identifiers pass their check, one whose printed
// identifier does not (its index's value is not settled by the words).
const char* const kSubdocs[] = {"B12345674_1", "A87654323_1", "B12345678_1"};

struct Documents {
  const char* base;
  const char* subdoc;
  test_invoices::Invoice invoice;
  double down_mm;  // the page scanned that much low
};

std::vector<Documents> Invoices() {
  test_invoices::Invoice levante;
  levante.cif_printed = "B-12.345.674";
  const test_invoices::Invoice sur = test_invoices::SurInvoice("A 87654323");
  test_invoices::Invoice failing;  // B-12.345.678 fails its check character
  return {{"levante", kSubdocs[0], levante, 0},
          {"sur", kSubdocs[1], sur, 4},
          {"mal", kSubdocs[2], failing, 0},
          {"dudosa", kSubdocs[0], levante, 0}};
}

// The engine's word boxes of document "dudosa" say it was unsure of the
// total's word.
void MakeTotalUnsure(const std::string& ocr, const std::string& total) {
  const std::vector<std::string> files = platform::Plat().fs->List(ocr + "dudosa*.pal");
  ASSERT_EQ(files.size(), 1u);
  const std::string path = ocr + files[0];
  std::istringstream in(ReadFile(path));
  std::string out;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    const size_t word = line.find(" " + total + " ");
    if (word != std::string::npos) {
      line = line.substr(0, word + total.size() + 2) + "30";
      found = true;
    }
    out += line + "\n";
  }
  EXPECT_TRUE(found) << ReadFile(path);
  WriteFile(path, out);
}

struct Installation : test_env::QueueInstallation {
  Installation()
      : QueueInstallation({{"B12345674", "Suministros Levante", "A"},
                           {"A87654323", "Papeleria Sur", "B"},
                           {"B12345678", "Suministros Mal", "B"}}) {
    test_invoices::WriteInvoiceType(app);
    for (const char* s : kSubdocs) test_invoices::WriteSupplierTemplate(app, s);
    settings.one_image_per_area = "0";
  }
};

// What each document's index file says after page OCR and indexing, with
// OCRPALABRA `from_words`; `mosaics` gets the documents whose mosaic was cut,
// `log` the server's log.
std::map<std::string, std::string> IndexAll(const char* from_words,
                                            std::vector<std::string>& mosaics, std::string& log) {
  Installation in;
  settings.areas_from_page_words = from_words;
  for (const Documents& d : Invoices()) {
    const std::string page = std::string(d.base) + "_p1.jpg";
    EXPECT_TRUE(test_invoices::WriteInvoicePage(in.wq + page, d.invoice, d.down_mm));
    test_invoices::WriteIndexFile(in.wq + d.base + ".idx", {page}, "FAC", d.subdoc);
    WriteFile(in.wq + std::string(d.base) + ".YAo", "");
  }
  RunPageOcrRequestStage();
  EXPECT_TRUE(in.RunEngine());
  RunPageTextAssemblyStage();
  MakeTotalUnsure(in.ocr, "1.210,00");
  // The client hands each document on for indexing.
  for (const Documents& d : Invoices()) {
    const std::string base = in.wq + d.base;
    EXPECT_TRUE(Exists(base + ".YA1")) << d.base << "\n" << in.Log();
    std::rename((base + ".YA1").c_str(), (base + ".YAu").c_str());
  }
  RunTemplateSelectionStage();
  for (const Documents& d : Invoices()) {
    EXPECT_TRUE(Exists(in.wq + d.base + ".YAv")) << d.base << "\n" << in.Log();
    // Without a mosaic, the server has written the area text itself.
    if (Exists(in.ocr + d.base + "_AREA.jpg")) {
      mosaics.push_back(d.base);
    } else {
      EXPECT_TRUE(Exists(in.ocr + d.base + "_AREA.txt")) << d.base;
    }
  }
  EXPECT_TRUE(in.RunEngine());
  RunAreaIndexingStage();
  std::map<std::string, std::string> idx;
  for (const Documents& d : Invoices()) {
    EXPECT_FALSE(Exists(in.wq + d.base + ".YAv")) << d.base << "\n" << in.Log();
    idx[d.base] = ReadFile(in.wq + d.base + ".idx");
  }
  // Nothing of the areas or the page words stays behind.
  EXPECT_TRUE(platform::Plat().fs->List(in.ocr + "*_AREA*").empty());
  EXPECT_TRUE(platform::Plat().fs->List(in.ocr + "*.pal").empty());
  EXPECT_TRUE(platform::Plat().fs->List(in.ocr + "*.palabras").empty());
  log = in.Log();
  return idx;
}

TEST(AreaWordsEndToEnd, PageWordsGiveTheValuesOfTheMosaic) {
  if (!EngineBuilt()) GTEST_SKIP() << "build/qorscan-ocr is not built";
  std::vector<std::string> cut_without, cut_with;
  std::string log_without, log;
  const std::map<std::string, std::string> mosaic = IndexAll("0", cut_without, log_without);
  const std::map<std::string, std::string> words = IndexAll("1", cut_with, log);
  EXPECT_EQ(cut_without, (std::vector<std::string>{"levante", "sur", "mal", "dudosa"}));
  // Only the areas that the words do not settle are cut and read again: the
  // identifier that fails its check, the amounts of the unsure total.
  EXPECT_EQ(cut_with, (std::vector<std::string>{"mal", "dudosa"}));
  for (const char* partial :
       {"mal: se recorta un mosaico de 1 de 3 áreas (área A_CIF: valor sin confirmar",
        "dudosa: se recorta un mosaico de 1 de 3 áreas (área A_IMPORTES: TOTAL «1210.00» en una "
        "palabra de confianza baja"})
    EXPECT_NE(log.find(Es(partial)), std::string::npos) << partial << "\n" << log;
  // The same index file, line for line, whether the areas were read from
  // the words, from a mosaic of some of them, or from the whole mosaic.
  for (const auto& [base, idx] : mosaic) {
    SCOPED_TRACE(base);
    EXPECT_EQ(words.at(base), idx);
  }
  using test_invoices::Value;
  EXPECT_EQ(Value(words.at("levante"), "EMI_NIF"), "B12345674");
  EXPECT_EQ(Value(words.at("levante"), "TOTAL"), "1210.00");
  EXPECT_EQ(Value(words.at("sur"), "FECHA"), "2026/02/03");
  EXPECT_EQ(Value(words.at("sur"), "BASE"), "250.50");
  EXPECT_EQ(Value(words.at("sur"), "TOTAL"), "303.11");
}

}  // namespace
