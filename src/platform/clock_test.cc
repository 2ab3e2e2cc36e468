/*
 * Checks date-time text in both directions, date arithmetic across month and leap-year borders,
 * and the fake clock that stands in for real waiting. Expected values are written out by hand, so
 * formatting is pinned first and then used to compare parsed results.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace platform {
namespace {

TEST(ClockTest, DateTimeTextAndBack) {
  EXPECT_EQ(DateTimeText({2011, 1, 31, 9, 5, 7}), "31/01/2011 9:05:07");
  EXPECT_EQ(DateTimeText({2024, 12, 5, 23, 59, 0}), "5/12/2024 23:59:00");

  struct Case {
    const char* text;
    bool ok;
    LocalTime t;
  } cases[] = {
      {"31/01/2011 9:05:07", true, {2011, 1, 31, 9, 5, 7}},
      {"05/12/2024 09:05:07", true, {2024, 12, 5, 9, 5, 7}},
      {"5/1/2024", true, {2024, 1, 5, 0, 0, 0}},
      {"5/1/2024 7:08", true, {2024, 1, 5, 7, 8, 0}},
      {"29/02/2024 0:00:00", true, {2024, 2, 29, 0, 0, 0}},
      {"29/02/2023 0:00:00", false, {}},
      {"31/04/2024", false, {}},
      {"1/13/2024", false, {}},
      {"1/1/24", false, {}},
      {"1/1/2024 24:00:00", false, {}},
      {"1/1/2024 9:60", false, {}},
      {"1/1/2024 9:05:07x", false, {}},
      {"", false, {}},
      {"hoy", false, {}},
  };
  for (const Case& c : cases) {
    auto t = ParseDateTimeText(c.text);
    // Stops the test on a mismatch, so an empty optional is never dereferenced below.
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(DateTimeText(*t), DateTimeText(c.t)) << c.text;
  }
}

TEST(ClockTest, SecondsBetweenAndValidDates) {
  EXPECT_EQ(SecondsBetween({2011, 1, 31, 23, 59, 50}, {2011, 2, 1, 0, 0, 10}), 20);
  // 2024 has a 29 February between the two dates, hence two days; 2023 has one.
  EXPECT_EQ(SecondsBetween({2024, 2, 28, 0, 0, 0}, {2024, 3, 1, 0, 0, 0}), 2 * 86400);
  EXPECT_EQ(SecondsBetween({2023, 2, 28, 0, 0, 0}, {2023, 3, 1, 0, 0, 0}), 86400);
  EXPECT_EQ(SecondsBetween({2011, 1, 1, 0, 0, 10}, {2011, 1, 1, 0, 0, 0}), -10);
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  // 1900 is divisible by 100 but not by 400, so it is no leap year, unlike 2000.
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_FALSE(IsValidDate(2024, 0, 1));
  EXPECT_FALSE(IsValidDate(2024, 6, 31));
}

TEST(ClockTest, FakeClockMovesOnWithoutWaiting) {
  testing_util::FakeClock clock({2011, 12, 31, 23, 59, 59});
  // 600 ms alone do not change the second; the next 400 ms complete it, so the fake clock must
  // keep the remainder between sleeps.
  clock.SleepMs(600);
  EXPECT_EQ(DateTimeText(clock.Now()), "31/12/2011 23:59:59");
  clock.SleepMs(400);
  EXPECT_EQ(DateTimeText(clock.Now()), "1/01/2012 0:00:00");
  EXPECT_EQ(clock.sleeps(), (std::vector<int>{600, 400}));
}

}  // namespace
}  // namespace platform
