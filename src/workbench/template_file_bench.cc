// Rewriting a template with many index sections: the time grows with the
// template's size, not with its square (the fitted complexity is printed).
#include <benchmark/benchmark.h>

#include <string>

#include "workbench/template_file.h"

namespace {

void BM_ComposeManyIndexes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string old = "[ID]\r\nVAL_ID1=A46123456\r\n";
  EditableTemplate m;
  for (int i = 0; i < count; ++i) {
    const std::string id = "I" + std::to_string(i);
    old += "[" + id + "]\r\nAREA=VIEJA\r\n";
    m.indexes.push_back({id, "NUEVA", "Total", "9.999,9", "", "", ""});
  }
  std::string out, error;
  for (auto _ : state) {
    if (!ComposeTemplate(old, m, out, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_ComposeManyIndexes)
    ->RangeMultiplier(2)
    ->Range(1000, 16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
