#include "testing/wait.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using testing_util::WaitUntil;

TEST(WaitUntilTest, ConditionThatComesLaterEndsTheWait) {
  std::atomic<bool> flag{false};
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    flag = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return flag.load(); }, "la señal del hilo"));
  later.join();
}

// A condition that never comes ends the wait at its bound with a message that
// says what was awaited and for how long, instead of hanging the suite.
TEST(WaitUntilTest, ConditionThatNeverComesFailsWithAClearMessage) {
  const auto start = std::chrono::steady_clock::now();
  ::testing::AssertionResult r = WaitUntil([] { return false; }, "el fichero doc.YA2", 0.3);
  EXPECT_FALSE(r);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_NE(std::string(r.message()).find("el fichero doc.YA2"), std::string::npos) << r.message();
  EXPECT_NE(std::string(r.message()).find("límite 0.3 s"), std::string::npos) << r.message();
  // As a test sees it: the assertion fails with that message.
  EXPECT_FATAL_FAILURE(ASSERT_TRUE(WaitUntil([] { return false; }, "el fichero doc.YA2", 0.1)),
                       "no ha llegado en");
}

// Every test process works in a TEMP folder of its own, never in the
// machine's: what the code under test logs there goes away with the test.
TEST(PrivateTempTest, TestsRunInATempFolderOfTheirOwn) {
  const char* temp = std::getenv("TEMP");
  const char* tmpdir = std::getenv("TMPDIR");
  ASSERT_NE(temp, nullptr);
  ASSERT_NE(tmpdir, nullptr);
  EXPECT_STREQ(temp, tmpdir);
  EXPECT_NE(std::string(temp).find("qorscan-test-temp."), std::string::npos) << temp;
  EXPECT_TRUE(std::filesystem::is_directory(temp)) << temp;
}

}  // namespace
