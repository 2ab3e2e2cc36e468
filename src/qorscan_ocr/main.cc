// qorscan-ocr: the hot-folder OCR engine that the server starts (setting
// GS_OCRF). Without arguments it watches GS_OCRDIR + OCRSESION + "_QORSCAN/"
// from the environment that the server exports.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/exchange_names.h"
#include "platform/process.h"
#include "qorscan_ocr/engine.h"

namespace {

std::atomic<bool> g_stop{false};

void OnStopSignal(int) { g_stop.store(true); }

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

// True when another process holds a lock on the file (the server's lock on
// its marker file).
bool LockedByOther(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool locked = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return locked;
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
void StopFollowing() {
  fprintf(stderr, "qorscan-ocr: el servidor que arrancó el motor ya no está; el motor termina\n");
  g_stop.store(true);
}

void FollowServer() {
  const char* dir = getenv("GS_OCRDIR");
  const char* mode = getenv("OCRMODO");
  if (dir == nullptr || *dir == '\0') return;
  if (mode != nullptr && strtol(mode, nullptr, 10) != 0) return;

  const char* named = getenv(kServerPidVariable);
  const long server = named != nullptr ? strtol(named, nullptr, 10) : 0;
  if (server > 0) {
    platform::ProcessRunner& runner = platform::RealProcessRunner();
    if (!runner.IsRunning(server)) {
      StopFollowing();
      return;
    }
    std::thread([server] {
      platform::ProcessRunner& r = platform::RealProcessRunner();
      while (!g_stop.load()) {
        if (r.Wait(server, 500, -1) == platform::ProcessRunner::WaitEnd::kEnded) StopFollowing();
      }
    }).detach();
    return;
  }

  std::string marker = dir;
  if (marker.back() != '/' && marker.back() != '\\') marker += '/';
  marker += "ocr.ctl";
  if (!LockedByOther(marker)) return;  // not started by a running server
  std::thread([marker] {
    while (!g_stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (!LockedByOther(marker)) StopFollowing();
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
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

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  FollowServer();
  if (g_stop.load()) return 0;  // its server is already gone
  return qocr::RunEngine(opt, g_stop);
}
