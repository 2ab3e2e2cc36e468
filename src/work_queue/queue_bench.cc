// One pass of a stage's queue scan over a work-queue folder of 1,000 and of
// 10,000 state files (each with its index file), the folder changed before
// each pass so that it is read. Prints both figures and their ratio; the
// scan should grow about linearly with the folder. And a pass over an
// unchanged queue of 10,000 documents, which reads no folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/platform.h"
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

// A change of the folder's names between passes (a file renamed back and
// forth), untimed, so that each pass reads the folder as after a change.
void ChangeFolder(const std::string& folder) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string a = folder + "cambio.tmp", b = folder + "cambio2.tmp";
  if (fs.FileExists(a))
    fs.Rename(a, b);
  else if (fs.FileExists(b))
    fs.Rename(b, a);
  else
    testing_util::WriteFile(a, "");
}

void BM_QueueScanPass(benchmark::State& state) {
  settings.work_queue_folder = FolderWith(state.range(0));
  int64_t handled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ChangeFolder(settings.work_queue_folder);
    state.ResumeTiming();
    QueueScanResult r = ScanQueue(".YAv", "Error_FPBL_0100_REVISA_YAv", [](const QueueDoc& d) {
      benchmark::DoNotOptimize(d.base.size());
      return true;
    });
    handled = r.handled;
  }
  if (handled != state.range(0)) state.SkipWithError("no se han tratado todos los documentos");
  state.counters["documentos"] = static_cast<double>(handled);
}
// Both folder sizes, each figure the fastest of several repetitions: a pass
// on a busy machine is only ever slowed down, and the kernel's folder
// reading alone varies by a third from one run to the next.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
void BothSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)
      ->Arg(10000)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(7)
      ->ComputeStatistics("min", Fastest)
      ->ReportAggregatesOnly(true);
}
BENCHMARK(BM_QueueScanPass)->Apply(BothSizes);

// A stage's pass over a queue that has not changed since the last pass
// and holds none of its documents (10,000 waiting in another state): what
// an idle server's loop costs a stage.
void BM_IdleQueuePass(benchmark::State& state) {
  settings.work_queue_folder = FolderWith(state.range(0));
  for (auto _ : state) {
    QueueScanResult r =
        ScanQueue(".YAo", "Error_FPBL_0100_REVISA_YAo", [](const QueueDoc&) { return true; });
    benchmark::DoNotOptimize(r.listed);
  }
}
BENCHMARK(BM_IdleQueuePass)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The folder listing alone, the part of the pass that the kernel does.
void BM_FolderListing(benchmark::State& state) {
  const std::string folder = FolderWith(state.range(0));
  platform::NameList names;
  for (auto _ : state) {
    platform::Plat().fs->ListInto(folder + "*", names);
    benchmark::DoNotOptimize(names.size());
  }
}
BENCHMARK(BM_FolderListing)->Apply(BothSizes);

// The console report, keeping the fastest pass of each benchmark and size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      if (name.size() < 4 || name.compare(name.size() - 4, 4, "_min") != 0) continue;
      const bool scan = name.find("QueueScanPass") != std::string::npos;
      if (name.find("/10000") != std::string::npos)
        (scan ? t10000 : list10000) = r.GetAdjustedRealTime();
      else if (name.find("/1000") != std::string::npos)
        (scan ? t1000 : list1000) = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double t1000 = 0, t10000 = 0, list1000 = 0, list10000 = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of both sizes take turns in a random order, so that a
  // spell of load from elsewhere does not fall on one size alone.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.t1000 > 0 && reporter.t10000 > 0) {
    double ratio = reporter.t10000 / reporter.t1000;
    std::printf(
        "Pasada de la cola: 1.000 archivos de estado %.3f ms, 10.000 archivos %.3f ms, "
        "razón %.2f (límite 12)\n",
        reporter.t1000, reporter.t10000, ratio);
    if (reporter.list1000 > 0 && reporter.list10000 > 0) {
      std::printf("Solo el listado de la carpeta: %.3f ms y %.3f ms, razón %.2f\n",
                  reporter.list1000, reporter.list10000, reporter.list10000 / reporter.list1000);
      // What the pass adds to the kernel's listing, per document: the same
      // at both sizes when the server's own part grows linearly.
      std::printf("Lo que añade la pasada al listado: %.0f ns y %.0f ns por documento\n",
                  (reporter.t1000 - reporter.list1000) * 1e6 / 1000,
                  (reporter.t10000 - reporter.list10000) * 1e6 / 10000);
    }
    Folders().clear();
    return ratio <= 12.0 ? 0 : 1;
  }
  Folders().clear();
  return 0;
}
