// The one record through which the server reaches the operating system.
// Main fills it with the real implementations; tests swap in fakes
// (a recording runner, a fake desktop, an error-injecting file system).
#pragma once

#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace platform {

struct Platform {
  FileSystem* fs;
  Clock* clock;
  ProcessRunner* runner;
  Desktop* desktop;
};

// Starts with the real file system, clock and runner and the headless desktop.
Platform& Plat();

// Restores the record for its scope (tests).
class ScopedPlatform {
 public:
  ScopedPlatform() : saved_(Plat()) {}
  ~ScopedPlatform() { Plat() = saved_; }

 private:
  Platform saved_;
};

}  // namespace platform
