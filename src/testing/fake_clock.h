// A clock for tests: Now() gives the time set by the test, SleepMs moves it
// on at once instead of waiting, and every sleep is recorded.
#pragma once

#include <vector>

#include "platform/clock.h"

namespace testing_util {

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(platform::LocalTime start = {2011, 1, 31, 9, 5, 7}) : now_(start) {}

  platform::LocalTime Now() override { return now_; }
  void SleepMs(int ms) override {
    sleeps_.push_back(ms);
    pending_ms_ += ms;
    Advance(static_cast<int>(pending_ms_ / 1000));
    pending_ms_ %= 1000;
  }

  void Set(const platform::LocalTime& t) { now_ = t; }
  // Moves the clock on by whole seconds (days, months and years roll over).
  void Advance(int seconds) {
    for (int i = 0; i < seconds; ++i) Tick();
  }
  const std::vector<int>& sleeps() const { return sleeps_; }

 private:
  void Tick() {
    if (++now_.second < 60) return;
    now_.second = 0;
    if (++now_.minute < 60) return;
    now_.minute = 0;
    if (++now_.hour < 24) return;
    now_.hour = 0;
    if (platform::IsValidDate(now_.year, now_.month, now_.day + 1)) {
      ++now_.day;
      return;
    }
    now_.day = 1;
    if (++now_.month <= 12) return;
    now_.month = 1;
    ++now_.year;
  }

  platform::LocalTime now_;
  std::vector<int> sleeps_;
  long long pending_ms_ = 0;
};

}  // namespace testing_util
