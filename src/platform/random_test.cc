#include "platform/random.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(RandomTest, TokensAreHexadecimalAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string t = RandomHex(16);
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    EXPECT_TRUE(seen.insert(t).second) << t;
  }
  EXPECT_EQ(RandomHex(0), "");
}

}  // namespace
}  // namespace platform
