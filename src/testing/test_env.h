// Test helper: a program folder, TEMP folder, OCR work folder and work-queue
// folder in one temporary folder, set into the globals, with the project's
// separator image in the program folder. Header only.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/process_state.h"
#include "testing/test_util.h"

namespace test_env {

// The source tree: QORSCAN_SOURCE_DIR under ctest, else found from this file.
inline std::string SourceRoot() {
  if (std::getenv("QORSCAN_SOURCE_DIR")) return testing_util::SourceDir();
  std::string here = __FILE__;
  return here.substr(0, here.size() - std::string("src/testing/test_env.h").size());
}

struct Folders {
  testing_util::TempDir root;
  std::string app, temp, ocr, wq;
  platform::ScopedPlatform keep_platform;

  Folders() {
    ResetProcessState();
    app = root / "app/";
    temp = root / "temp/";
    ocr = root / "ocr/";
    wq = root / "wq/";
    std::string mk = "mkdir -p " + platform::ShellQuote(app) + " " + platform::ShellQuote(temp) +
                     " " + platform::ShellQuote(ocr + "TEST") + " " + platform::ShellQuote(wq);
    (void)std::system(mk.c_str());
    testing_util::WriteFile(app + "FINAREA.jpg",
                            testing_util::ReadFile(SourceRoot() + "data/FINAREA.jpg"));
    server_state.program_folder = app;
    server_state.temp_folder = temp;
    settings.ocr_folder = ocr;
    settings.work_queue_folder = wq;
    server_state.pid = 4242;
    settings.one_image_per_area = "0";
  }
  ~Folders() { ResetProcessState(); }
};

}  // namespace test_env
