// qorscan-ocr: the hot-folder OCR engine that the server starts (setting
// GS_OCRF). Without arguments it watches GS_OCRDIR + OCRSESION + "_QORSCAN/"
// from the environment that the server exports.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/exchange_names.h"
#include "platform/environment.h"
#include "platform/plain_files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "qorscan_ocr/engine.h"

namespace {

// Set by SIGTERM, SIGINT or SIGHUP, or when the server that started the
// engine is gone.
std::atomic<bool> g_stop{false};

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

// An engine that a server started and manages (OCRMODO 0) ends with that
// server, and the next server starts an engine of its own; without this,
// every crash of the server would leave one more engine working on the hot
// folder. The server names itself in kServerPidVariable: the engine follows
// that process, so that neither a server killed while the engine was still
// starting nor a new server that has already taken the OCR work folder's lock
// keeps it alive. Without the variable (an engine started by an older
// server), the lock on "ocr.ctl" that the server holds for its whole run
// tells: once it is free the server is gone.
void SayTheServerIsGone() {
  fprintf(stderr, "qorscan-ocr: el servidor que arrancó el motor ya no está; el motor termina\n");
}

void StopFollowing() {
  SayTheServerIsGone();
  g_stop.store(true);
}

// False when the server is gone already.
bool FollowServer() {
  const std::string dir = platform::GetEnv("GS_OCRDIR");
  if (dir.empty()) return true;
  if (strtol(platform::GetEnv("OCRMODO").c_str(), nullptr, 10) != 0) return true;

  const long server = strtol(platform::GetEnv(kServerPidVariable).c_str(), nullptr, 10);
  if (server > 0) {
    platform::ProcessRunner& runner = platform::RealProcessRunner();
    if (!runner.IsRunning(server)) {
      SayTheServerIsGone();
      return false;
    }
    std::thread([server] {
      platform::ProcessRunner& r = platform::RealProcessRunner();
      while (!g_stop.load()) {
        if (r.Wait(server, 500, -1) == platform::ProcessRunner::WaitEnd::kEnded) StopFollowing();
      }
    }).detach();
    return true;
  }

  std::string marker = dir;
  if (marker.back() != '/' && marker.back() != '\\') marker += '/';
  marker += "ocr.ctl";
  if (!platform::LockedByOther(marker)) return true;  // not started by a running server
  std::thread([marker] {
    while (!g_stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (!platform::LockedByOther(marker)) StopFollowing();
    }
  }).detach();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A stop signal that comes while the engine starts (through the restart
  // below) waits for the handler instead of ending the engine midway.
  platform::HoldStopSignals();
  qocr::EnsureOneOpenMpThread(argv);
  KeepFreedMemory();

  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      printf(
          "Uso: qorscan-ocr [--dir CARPETA] [--lang spa+cat] [--threads N] [--poll MS] [--once] "
          "[--log ARCHIVO]\n"
          "Sin opciones vigila GS_OCRDIR + OCRSESION + \"_QORSCAN/\" y escribe <base>.txt junto a "
          "cada <base>.jpg o <base>.pdf. Mira la carpeta en cuanto llega una imagen y, como "
          "mucho, cada MS milisegundos (100 si no se dice; las carpetas de red no avisan).\n");
      return 0;
    }
  }
  qocr::EngineOptions opt;
  std::string error;
  if (!qocr::ParseOptions(args, opt, error)) {
    fprintf(stderr, "qorscan-ocr: %s\n", error.c_str());
    return 2;
  }

  platform::InstallStopSignals(&g_stop);
  platform::IgnoreBrokenPipe();

  if (!FollowServer()) return 0;  // its server is already gone
  // A stop that has come already ends the engine once it has cleared a dead
  // engine's leftovers.
  return qocr::RunEngine(opt, g_stop);
}
