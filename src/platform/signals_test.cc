#include "platform/signals.h"

#include <poll.h>
#include <signal.h>

#include <atomic>

#include <gtest/gtest.h>

namespace platform {
namespace {

// A stop signal that comes before its handler is set is neither lost nor
// fatal: held back, it sets the flag as soon as the handler is there.
TEST(StopSignalsTest, ASignalHeldBackReachesTheHandlerOnceItIsSet) {
  static std::atomic<bool> stop{false};  // the handler keeps it for the run
  HoldStopSignals();
  ASSERT_EQ(raise(SIGTERM), 0);  // held: this test goes on
  EXPECT_FALSE(stop.load());
  InstallStopSignals(&stop);
  EXPECT_TRUE(stop.load());
  pollfd p{StopSignalFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);  // waits that poll the descriptor end too
  DrainStopSignalFd();
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

}  // namespace
}  // namespace platform
