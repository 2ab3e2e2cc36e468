// One pass of a stage's queue scan over a work-queue folder of 1,000 and of
// 10,000 state files (each with its index file). Prints both figures and
// their ratio; the scan should grow about linearly with the folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "runtime/settings.h"
#include "testing/test_util.h"
#include "work_queue/queue.h"

namespace {

std::map<int64_t, std::unique_ptr<testing_util::TempDir>>& Folders() {
  static std::map<int64_t, std::unique_ptr<testing_util::TempDir>> folders;
  return folders;
}

const std::string& FolderWith(int64_t n) {
  auto& f = Folders()[n];
  if (!f) {
    f = std::make_unique<testing_util::TempDir>();
    for (int64_t i = 0; i < n; ++i) {
      std::string b = f->path() + "FACTURA_" + std::to_string(i);
      testing_util::WriteFile(b + ".YAv", "");
      testing_util::WriteFile(b + ".idx", "");
    }
  }
  return f->path();
}

void BM_QueueScanPass(benchmark::State& state) {
  PBL_PATH_SCAN2PDF = FolderWith(state.range(0));
  int64_t handled = 0;
  for (auto _ : state) {
    QueueScanResult r = ScanQueue(".YAv", "Error_FPBL_0100_REVISA_YAv", [](const QueueDoc& d) {
      benchmark::DoNotOptimize(d.base.size());
      return true;
    });
    handled = r.handled;
  }
  if (handled != state.range(0)) state.SkipWithError("no se han tratado todos los documentos");
  state.counters["documentos"] = static_cast<double>(handled);
}
BENCHMARK(BM_QueueScanPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The console report, keeping the time per pass of each folder size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      if (name.find("/10000") != std::string::npos)
        t10000 = r.GetAdjustedRealTime();
      else if (name.find("/1000") != std::string::npos)
        t1000 = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double t1000 = 0, t10000 = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.t1000 > 0 && reporter.t10000 > 0) {
    double ratio = reporter.t10000 / reporter.t1000;
    std::printf(
        "Pasada de la cola: 1.000 archivos de estado %.3f ms, 10.000 archivos %.3f ms, "
        "razón %.2f (límite 12)\n",
        reporter.t1000, reporter.t10000, ratio);
    Folders().clear();
    return ratio <= 12.0 ? 0 : 1;
  }
  Folders().clear();
  return 0;
}
