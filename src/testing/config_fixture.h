// A fresh program folder and TEMP folder for each test, settings and logs
// reset, and a fixed clock (31/01/2011 9:05:07).
#pragma once

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/fake_clock.h"
#include "testing/process_state.h"
#include "testing/test_util.h"

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    server_state.program_folder = tmp_.path();
    server_state.temp_folder = tmp_.path();
    platform::Plat().clock = &clock_;
  }
  void TearDown() override { ResetProcessState(); }

  std::string TraceLog() const { return testing_util::ReadFile(tmp_ / "qorscan.log"); }

  testing_util::TempDir tmp_;
  testing_util::FakeClock clock_;
  platform::ScopedPlatform saved_;
};
