// A small program folder and work-queue folder for the template tests:
// server_state.program_folder and server_state.temp_folder point into a fresh temporary folder, the
// document-type table is empty, and Put() writes fixture files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/genidx.h"
#include "testing/process_state.h"
#include "testing/test_util.h"

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    app = tmp / "app/";
    wq = tmp / "wq/";
    server_state.program_folder = app;
    server_state.temp_folder = tmp / "temp/";
    std::filesystem::create_directories(app);
    std::filesystem::create_directories(wq);
    std::filesystem::create_directories(server_state.temp_folder);
    platform::SetEnv("TEMP", server_state.temp_folder);  // where the trace log goes
  }
  void TearDown() override { ResetProcessState(); }

  // Writes `data` at tmp/rel, creating its folders.
  std::string Put(const std::string& rel, const std::string& data) {
    const std::string path = tmp / rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_util::WriteFile(path, data);
    return path;
  }

  // Everything reported through ReportError so far (the trace log).
  std::string Reports() { return testing_util::ReadFile(server_state.temp_folder + "qorscan.log"); }

  // The platform record as it was before the test, put back after it: a
  // test that swaps in a fake runner or file system leaves nothing dangling.
  platform::ScopedPlatform saved_platform;
  testing_util::TempDir tmp;
  std::string app, wq;
};
