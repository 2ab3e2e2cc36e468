// Helpers of the shell's tests: a clock that tests move by hand and that
// records the pauses asked of it, and a scoped platform record.
#pragma once

#include <ctime>
#include <vector>

#include "platform/clock.h"

namespace shell_testing {

// Time stands still until a test moves it; every pause is recorded (and
// moves the time on by its length, so waits still end).
class FakeClock : public platform::Clock {
 public:
  platform::LocalTime Now() override { return now; }
  void SleepMs(int ms) override {
    sleeps.push_back(ms);
    Advance(ms / 1000);
  }
  void Advance(int seconds) {
    std::tm t{};
    t.tm_year = now.year - 1900;
    t.tm_mon = now.month - 1;
    t.tm_mday = now.day;
    t.tm_hour = now.hour;
    t.tm_min = now.minute;
    t.tm_sec = now.second + seconds;
    time_t s = timegm(&t);
    gmtime_r(&s, &t);
    now = platform::LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                              t.tm_hour,        t.tm_min,     t.tm_sec};
  }
  platform::LocalTime now{2011, 1, 31, 9, 5, 7};
  std::vector<int> sleeps;
};

}  // namespace shell_testing
