// The cost of finding the QR codes of one A4 page, with and without a tax
// QR, at the resolutions clients scan at. The pages are rendered and decoded
// once; only DecodeQrCodes is timed. With QORSCAN_QR_PAGINAS naming a folder
// of scanned pages (for example the scan-quality corpus), each of its
// subfolders of JPEG pages is timed too, one decoding of every page per
// iteration, and reported per page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tax_qr/qr_decode.h"
#include "testing/qr_pages.h"
#include "testing/test_util.h"

namespace {

constexpr char kVerifactu[] =
    "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K&numserie="
    "12345678%26G33&fecha=01-09-2024&importe=241.4";

const qr_pages::Samples& Page(int dpi, bool with_qr) {
  static std::map<std::pair<int, bool>, qr_pages::Samples> pages;
  qr_pages::Samples& s = pages[{dpi, with_qr}];
  if (s.data.empty()) {
    testing_util::TempDir dir;
    qr_pages::Page page;
    page.dpi = dpi;
    page.quality = 75;
    page.texts = {{60, 25, "FACTURA 12345678/G33", 16},
                  {20, 80, "Fecha: 01/09/2024   Cliente: Talleres Garcia S.A.", 11},
                  {20, 100, "1  Paquete de folios A4 80 g          12,50", 11},
                  {120, 250, "Total factura: 241,40 EUR", 12}};
    if (with_qr) page.codes = {{kVerifactu, 15, 15}};
    if (!qr_pages::MakePage(dir / "page.jpg", dir.path(), page) ||
        !qr_pages::ReadJpeg(dir / "page.jpg", s))
      std::fprintf(stderr, "no se pudo preparar la p\xC3\xA1gina de %d ppp\n", dpi);
  }
  return s;
}

void BM_DecodeQrCodes(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const bool with_qr = state.range(1) != 0;
  const qr_pages::Samples& s = Page(dpi, with_qr);
  size_t found = 0;
  for (auto _ : state) {
    const auto codes = tax_qr::DecodeQrCodes(s.data.data(), s.width, s.height, s.components, dpi);
    found = codes.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["qr"] = static_cast<double>(found);
}
BENCHMARK(BM_DecodeQrCodes)
    ->ArgNames({"ppp", "qr"})
    ->Args({300, 1})
    ->Args({300, 0})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Unit(benchmark::kMillisecond);

// Every JPEG page of each subfolder of QORSCAN_QR_PAGINAS, decoded once per
// iteration at the page's own resolution.
void DecodeScannedPages(benchmark::State& state, const std::vector<qr_pages::Samples>* pages) {
  size_t read = 0;
  for (auto _ : state) {
    read = 0;
    for (const qr_pages::Samples& s : *pages) {
      for (const tax_qr::DecodedQr& qr : tax_qr::DecodeQrCodes(
               s.data.data(), s.width, s.height, s.components, s.dpi > 0 ? s.dpi : 300))
        read += qr.readable;
    }
    benchmark::DoNotOptimize(read);
  }
  // Seconds per page (shown with an SI prefix: 7.5m is 7.5 ms).
  state.counters["por_pagina"] =
      benchmark::Counter(static_cast<double>(pages->size()) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["paginas"] = static_cast<double>(pages->size());
  state.counters["qr_leidos"] = static_cast<double>(read);
}

const bool kScannedPagesRegistered = [] {
  const char* root = std::getenv("QORSCAN_QR_PAGINAS");
  if (!root || !*root) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> folders;
  for (const fs::directory_entry& e : fs::directory_iterator(root, ec))
    if (e.is_directory()) folders.push_back(e.path());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    auto* pages = new std::vector<qr_pages::Samples>;  // lives as long as the benchmark
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".jpg") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      qr_pages::Samples s;
      if (qr_pages::ReadJpeg(f.string(), s)) pages->push_back(std::move(s));
    }
    if (pages->empty()) continue;
    benchmark::RegisterBenchmark(("BM_DecodeScannedPages/" + folder.filename().string()).c_str(),
                                 DecodeScannedPages, pages)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
