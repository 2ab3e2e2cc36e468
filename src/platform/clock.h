// Local date and time, and the waits of the polling loop. The clock is an
// interface so that tests can move time on without waiting (engine age limit).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct LocalTime {
  int year = 0, month = 0, day = 0;      // 4-digit year, 1..12, 1..31
  int hour = 0, minute = 0, second = 0;  // 24-hour clock
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  virtual void SleepMs(int ms) = 0;
  // Sleeps `ms`, or less when `wake_fd` (-1: none) becomes readable first
  // (a FolderWatch's descriptor); true when it was woken.
  virtual bool SleepOrWake(int ms, int /*wake_fd*/) {
    SleepMs(ms);
    return false;
  }
  // The same with several descriptors (-1 among them: none): the place in
  // `fds` of one that became readable, or -1 when the whole time passed.
  virtual int SleepOrWakeAny(int ms, std::span<const int> fds) {
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i] >= 0) return SleepOrWake(ms, fds[i]) ? static_cast<int>(i) : -1;
    SleepMs(ms);
    return -1;
  }
};

// The real local clock and nanosleep.
Clock& SystemClock();

// The workstation's default date-time text, Spanish form "D/MM/YYYY H:MM:SS"
// (for example 31/01/2011 9:05:07): day and hour without a leading zero.
std::string DateTimeText(const LocalTime& t);
// Reads a text of that form back (also with leading zeros); nullopt when the
// text is not a valid date-time.
std::optional<LocalTime> ParseDateTimeText(std::string_view s);

// Whole seconds from a to b (b later gives a positive number).
int64_t SecondsBetween(const LocalTime& a, const LocalTime& b);

// True when the date exists (leap years included).
bool IsValidDate(int year, int month, int day);

}  // namespace platform
