// Case-insensitive lookups in a folder of many files: the names are asked in
// another case than they have on disk, so every lookup takes the folder-table
// path. Also the wildcard listing of such a folder and exact-name lookups.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "platform/file_system.h"

namespace {

// Times name lookups and a wildcard listing through the real file system, against a throwaway
// folder of empty files. Every benchmark builds its own folder before the timed loop and removes
// it on return, so neither cost is measured. Creation and lookup share one name function, which
// keeps the hits real hits.
struct Folder {
  std::string dir;
  int n;
  explicit Folder(int count) : n(count) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/qs_fs_bench_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    for (int i = 0; i < n; ++i) {
      FILE* f = fopen((dir + Name(i)).c_str(), "w");
      if (f) fclose(f);
    }
  }
  ~Folder() { std::filesystem::remove_all(dir); }
  static std::string Name(int i) { return "doc_" + std::to_string(i) + ".YAo"; }
};

void BM_LookupOtherCase(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  platform::FileSystem& fs = platform::RealFileSystem();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fs.FileExists(folder.dir + platform::UCase(Folder::Name(i))));
    // 7919 shares no factor with 1000 or 20000, so each name is asked once before any repeats;
    // with 1000 files the order starts 0, 919, 838.
    i = (i + 7919) % folder.n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupOtherCase)->Arg(1000)->Arg(20000);

void BM_LookupMissing(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  platform::FileSystem& fs = platform::RealFileSystem();
  int i = 0;
  for (auto _ : state) {
    // The counter needs no wrap: only .YAo files exist, so doc_0.txt is as absent as
    // doc_20000.txt.
    benchmark::DoNotOptimize(fs.FileExists(folder.dir + "doc_" + std::to_string(i++) + ".txt"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupMissing)->Arg(20000);

void BM_LookupExact(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  platform::FileSystem& fs = platform::RealFileSystem();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fs.FileExists(folder.dir + Folder::Name(i)));
    i = (i + 7919) % folder.n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupExact)->Arg(20000);

void BM_List(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  platform::FileSystem& fs = platform::RealFileSystem();
  // One iteration returns all 20000 names, since *.yao matches .YAo without regard to case.
  for (auto _ : state) benchmark::DoNotOptimize(fs.List(folder.dir + "*.yao"));
}
BENCHMARK(BM_List)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
