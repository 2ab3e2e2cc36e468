// The server's own cost of cutting a document's areas into one mosaic: page
// read, decoded and cut, the mosaic composed and encoded (the CPU time of
// the thread that cuts, per document). The documents come from a list that
// src/imaging/mosaic_figures.sh writes (QORSCAN_BENCH_DOCS), one a line:
//
//   name|page.jpg[;page2.jpg]|PAG,MX,MY,MW,MH,ALIGN[;PAG,MX,...]
//
// With QORSCAN_BENCH_MOSAICS=FOLDER each document's mosaic is also left
// there as <name>_AREA.jpg, for the engine to read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/area_cut.h"
#include "testing/test_env.h"
#include "testing/test_util.h"

namespace {

struct BenchDoc {
  std::string name;
  std::unique_ptr<DocumentRecord> record;
};

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

std::vector<BenchDoc> Docs(const std::string& idx_folder) {
  std::vector<BenchDoc> docs;
  const char* list = std::getenv("QORSCAN_BENCH_DOCS");
  if (!list) return docs;
  std::stringstream in(testing_util::ReadFile(list));
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Split(line, '|');
    if (f.size() != 3) continue;
    BenchDoc d{f[0], std::make_unique<DocumentRecord>()};
    DocumentRecord& g = *d.record;
    g.index_path = idx_folder + d.name + ".idx";
    for (const std::string& p : Split(f[1], ';')) g.pages.push_back(p);
    int k = 0;
    for (const std::string& a : Split(f[2], ';')) {
      const std::vector<std::string> v = Split(a, ',');
      if (v.size() != 6) continue;
      TemplateArea& t = g.areas.emplace_back();
      t.name = "A" + std::to_string(k++);
      t.page = static_cast<int16_t>(std::atoi(v[0].c_str()));
      t.left = std::atof(v[1].c_str());
      t.top = std::atof(v[2].c_str());
      t.width = std::atof(v[3].c_str());
      t.height = std::atof(v[4].c_str());
      t.turn = static_cast<int16_t>(std::atoi(v[5].c_str()));
      IndexEntry& i = g.indexes.emplace_back();
      i.id = "I_" + t.name;
      i.area = t.name;
      i.mark = 0;
    }
    docs.push_back(std::move(d));
  }
  return docs;
}

void BM_CutMosaic(benchmark::State& state) {
  test_env::Folders f;
  settings.register_pages = "0";
  std::vector<BenchDoc> docs = Docs(f.wq);
  if (docs.empty()) {
    state.SkipWithError("sin documentos: QORSCAN_BENCH_DOCS (src/imaging/mosaic_figures.sh)");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    if (!CutTemplateAreas(*docs[i % docs.size()].record)) state.SkipWithError("corte fallido");
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(i));
  if (const char* out = std::getenv("QORSCAN_BENCH_MOSAICS")) {
    for (BenchDoc& d : docs) {
      if (!CutTemplateAreas(*d.record)) continue;
      testing_util::WriteFile(std::string(out) + "/" + d.name + "_AREA.jpg",
                              testing_util::ReadFile(f.ocr + d.name + "_AREA.jpg"));
    }
  }
}
BENCHMARK(BM_CutMosaic)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
