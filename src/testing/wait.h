// Waiting in tests for what another process or thread brings about: the
// condition is checked again and again up to a generous bound, never a fixed
// sleep, so that the suite holds on a loaded two-core machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace testing_util {

// The bound for things that come within moments on an idle machine (a file,
// a lock, a window, a process that ends): two minutes, as a loaded machine
// may be a hundred times slower than an idle one.
constexpr double kGenerousWait = 120;

// Checks `done()` every `step` until it holds or `seconds` have passed (then
// once more). The failure names what did not come and how long it was awaited:
//   ASSERT_TRUE(WaitUntil([&] { return Exists(p); }, "el texto de la página"));
template <typename F>
::testing::AssertionResult WaitUntil(
    F&& done, const std::string& what, double seconds = kGenerousWait,
    std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) {
      if (done()) break;
      char text[96];
      std::snprintf(text, sizeof text, "no ha llegado en %.1f s (límite %g s): ",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    seconds);
      return ::testing::AssertionFailure() << text << what;
    }
    std::this_thread::sleep_for(step);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_util
