// Time of one index's variant search over a 2 KB invoice text: a label that
// is absent (the whole budget of tries is spent) by the server's search and by
// a plain search that looks for every variant in the whole text, and a label
// found at the first level. Exits non-zero when the two searches disagree on
// the value or on the number of tries, or when the server's search is not at
// least five times faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "recognition/invoice_sample.h"
#include "recognition/variants.h"
#include "recognition/variants_plain.h"

namespace {

struct Case {
  std::string ntoken, minlen, format, layout, text, labels;
};

Case Absent() {
  return {"", "3", "9.999,9", "", recognition_sample::InvoiceText(), "Referencia del pedido:"};
}
Case Found() {
  return {"", "3", "9.999,9", "", recognition_sample::InvoiceText(), "Total factura:"};
}

struct Result {
  bool ok;
  std::string value;
  int32_t tries;
};

Result Server(Case c) {
  std::string value;
  label_tries = 0;
  const bool ok =
      SearchLabelAlternatives(c.ntoken, c.minlen, c.format, c.layout, value, c.text, c.labels);
  return {ok, value, label_tries};
}

Result Plain(const Case& c) {
  plain_variants::Args a{c.ntoken, c.minlen, c.format, c.layout, c.text, "", 0};
  const bool ok = plain_variants::Search(a, c.labels);
  return {ok, a.value, a.tries};
}

void BM_AbsentLabel_Server(benchmark::State& state) {
  const Case c = Absent();
  for (auto _ : state) benchmark::DoNotOptimize(Server(c));
}
void BM_AbsentLabel_Plain(benchmark::State& state) {
  const Case c = Absent();
  for (auto _ : state) benchmark::DoNotOptimize(Plain(c));
}
void BM_FoundAtLevel1_Server(benchmark::State& state) {
  const Case c = Found();
  for (auto _ : state) benchmark::DoNotOptimize(Server(c));
}
BENCHMARK(BM_AbsentLabel_Server)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbsentLabel_Plain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FoundAtLevel1_Server)->Unit(benchmark::kMicrosecond);

template <typename F>
double SecondsPerRun(F&& f, int runs) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < runs; ++k) benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

bool Same(const char* what, const Result& a, const Result& b) {
  const bool same = a.ok == b.ok && a.value == b.value && a.tries == b.tries;
  std::printf(
      "%s: servidor ok=%d valor=\"%s\" intentos=%d | simple ok=%d valor=\"%s\" intentos=%d%s\n",
      what, a.ok, a.value.c_str(), a.tries, b.ok, b.value.c_str(), b.tries,
      same ? "" : "  <-- NO COINCIDEN");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const Case absent = Absent(), found = Found();
  const Result sa = Server(absent), pa = Plain(absent);
  const Result sf = Server(found), pf = Plain(found);
  bool ok = Same("Etiqueta ausente", sa, pa);
  ok = Same("Etiqueta hallada en el nivel 1", sf, pf) && ok;
  if (sa.ok || sa.tries != kVariantesMax + 1) {
    std::printf("La etiqueta ausente no agota el presupuesto de intentos\n");
    ok = false;
  }
  const double server = SecondsPerRun([&] { return Server(absent); }, 10);
  const double plain = SecondsPerRun([&] { return Plain(absent); }, 2);
  const double level1 = SecondsPerRun([&] { return Server(found); }, 2000);
  const double speedup = plain / server;
  std::printf(
      "Etiqueta ausente (presupuesto agotado): servidor %.2f ms, búsqueda simple %.2f ms, "
      "aceleración %.1fx\n",
      server * 1e3, plain * 1e3, speedup);
  std::printf("Índice típico hallado en el nivel 1: %.2f us\n", level1 * 1e6);
  if (speedup < 5) {
    std::printf("La búsqueda del servidor no es al menos 5 veces más rápida\n");
    ok = false;
  }
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
