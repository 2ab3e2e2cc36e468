// A private folder for fuzz targets that read files: the program folder, the
// TEMP folder (trace log) and a work-queue folder below one temporary folder,
// made once per process. Between inputs the process environment is put back
// as it was, since the settings loader exports every line it reads.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

extern char** environ;

namespace fuzzfix {

struct Folders {
  std::string root, app, temp, wq;
  std::set<std::string> env;  // the environment at start, as NAME=VALUE

  Folders() {
    char tmpl[] = "/tmp/qorscan-fuzz-XXXXXX";
    root = mkdtemp(tmpl);
    root += "/";
    app = root + "app/";
    temp = root + "temp/";
    wq = root + "wq/";
    for (const std::string& d : {app, temp, wq}) std::filesystem::create_directories(d);
    for (char** e = environ; *e != nullptr; ++e) env.insert(*e);
  }
  ~Folders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Settings and logs as at start-up, pointing into the private folders.
  void Reset() {
    ResetSettings();
    ResetServerState();
    ResetLogs();
    server_state.program_folder = app;
    server_state.temp_folder = temp;
    // The trace log would grow without end over millions of inputs.
    std::error_code ec;
    if (std::filesystem::file_size(temp + "qorscan.log", ec) > (1u << 20)) {
      std::filesystem::remove(temp + "qorscan.log", ec);
    }
  }

  // Removes variables that an input added and restores changed ones.
  void RestoreEnv() {
    std::set<std::string> names;
    for (char** e = environ; *e != nullptr; ++e) {
      if (env.count(*e) == 0) {
        std::string kv = *e;
        names.insert(kv.substr(0, kv.find('=')));
      }
    }
    for (const std::string& n : names) unsetenv(n.c_str());
    for (const std::string& kv : env) {
      const size_t eq = kv.find('=');
      setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
  }
};

inline Folders& Get() {
  static Folders f;
  return f;
}

inline void WriteFile(const std::string& path, const char* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(data, static_cast<std::streamsize>(size));
}

}  // namespace fuzzfix
