// Time of reading a 100-line e-invoice of each format (parse, limits,
// values, Windows-1252) and of its text. Exits non-zero when a read takes
// more than 5 ms or reads nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "einvoice/einvoice.h"
#include "einvoice/einvoice_samples.h"

namespace {

using namespace einvoice_samples;

const std::string& Xml(int format) {
  static const Sample s = LargeInvoice(100);
  static const std::string xml[] = {FacturaeXml(s, "3.2.2", true), UblXml(s, false),
                                    CiiXml(s, "380")};
  return xml[format];
}

const char* const kNames[] = {"Facturae 3.2.2", "UBL 2.1", "CII"};

void BM_Read(benchmark::State& state) {
  const std::string& xml = Xml(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    einvoice::ReadResult r = einvoice::ReadEInvoice(xml);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_Read)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_ReadAndText(benchmark::State& state) {
  const std::string& xml = Xml(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    einvoice::ReadResult r = einvoice::ReadEInvoice(xml);
    std::string text = einvoice::EInvoiceText(*r.invoice);
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ReadAndText)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  bool ok = true;
  for (int f = 0; f < 3; ++f) {
    const int runs = 50;
    const auto t0 = std::chrono::steady_clock::now();
    bool read = true;
    for (int i = 0; i < runs; ++i)
      read = read && einvoice::ReadEInvoice(Xml(f)).invoice.has_value();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
        runs;
    std::printf("%s, 100 líneas: %.3f ms por lectura%s\n", kNames[f], ms,
                read ? "" : " (NO SE LEYÓ)");
    ok = ok && read && ms <= 5.0;
  }
  return ok ? 0 : 1;
}
