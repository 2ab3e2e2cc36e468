// qorscan-ocr: the hot-folder OCR engine that the server starts (setting
// GS_OCRF). Without arguments it watches GS_OCRDIR + OCRSESION + "_QORSCAN/"
// from the environment that the server exports.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qorscan_ocr/engine.h"

namespace {

std::atomic<bool> g_stop{false};

void OnStopSignal(int) { g_stop.store(true); }

// Tesseract's OpenMP threads must be limited to one per instance before the
// OpenMP runtime starts, which happens when the program is loaded: so the
// engine starts itself again with the limit in its environment.
void EnsureOneOpenMpThread(char** argv) {
  const char* v = getenv("OMP_THREAD_LIMIT");
  if (v != nullptr && strcmp(v, "1") == 0) return;
  setenv("OMP_THREAD_LIMIT", "1", 1);
  execv("/proc/self/exe", argv);
  fprintf(stderr, "qorscan-ocr: no se pudo reiniciar con OMP_THREAD_LIMIT=1: %s\n",
          strerror(errno));
}

// Each worker's Tesseract allocates and frees tens of megabytes per page. Kept
// in the heap instead of being given back to the system after every page,
// that memory is not faulted in again, and the threads do not stall each
// other on the process's shared address space (fewer page faults, less
// system time with one thread per core).
void KeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  mallopt(M_TOP_PAD, 64 * 1024 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  EnsureOneOpenMpThread(argv);
  KeepFreedMemory();

  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      printf(
          "Uso: qorscan-ocr [--dir CARPETA] [--lang spa+cat] [--threads N] [--once] [--log "
          "ARCHIVO]\n"
          "Sin opciones vigila GS_OCRDIR + OCRSESION + \"_QORSCAN/\" y escribe <base>.txt junto a "
          "cada <base>.jpg o <base>.pdf.\n");
      return 0;
    }
  }
  qocr::EngineOptions opt;
  std::string error;
  if (!qocr::ParseOptions(args, opt, error)) {
    fprintf(stderr, "qorscan-ocr: %s\n", error.c_str());
    return 2;
  }

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  return qocr::RunEngine(opt, g_stop);
}
