#include "platform/clock.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

class RealClock : public Clock {
 public:
  LocalTime Now() override {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
  }

  void SleepMs(int ms) override {
    if (ms <= 0) return;
    struct timespec req {
      // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second or
      // nanosleep rejects it.
      ms / 1000, (ms % 1000) * 1000000L
    }, rem{};
    // A stop signal ends the wait early; the caller then sees the stop flag.
    nanosleep(&req, &rem);
  }

  bool SleepOrWake(int ms, int wake_fd) override {
    if (wake_fd < 0) {
      SleepMs(ms);
      return false;
    }
    if (ms <= 0) return false;
    pollfd p{wake_fd, POLLIN, 0};
    // A stop signal ends the wait early, as above.
    return poll(&p, 1, ms) > 0;
  }

  int SleepOrWakeAny(int ms, std::span<const int> fds) override {
    pollfd p[4];
    int n = 0;
    int place[4];
    for (size_t i = 0; i < fds.size() && n < 4; ++i) {
      if (fds[i] < 0) continue;
      p[n] = pollfd{fds[i], POLLIN, 0};
      place[n++] = static_cast<int>(i);
    }
    if (n == 0) {
      SleepMs(ms);
      return -1;
    }
    if (ms <= 0 || poll(p, static_cast<nfds_t>(n), ms) <= 0) return -1;
    for (int k = 0; k < n; ++k)
      if (p[k].revents != 0) return place[k];
    return -1;
  }
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day falls last and needs no special case. 29/02/2024
  // becomes year 2023 with era 5, yoe 23, doy 365 and doe 8765, which gives day 19782.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t SecondsOf(const LocalTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// Reads 1..max_digits digits at s[i]; -1 when there are none.
int ReadNum(std::string_view s, size_t& i, size_t max_digits) {
  size_t start = i;
  int v = 0;
  // The digit limit also keeps v from overflowing; i stops at the first character not consumed,
  // where the caller checks the separator.
  while (i < s.size() && i - start < max_digits && s[i] >= '0' && s[i] <= '9')
    v = v * 10 + (s[i++] - '0');
  return i == start ? -1 : v;
}

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

std::string DateTimeText(const LocalTime& t) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%d/%02d/%04d %d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
           t.second);
  return buf;
}

std::optional<LocalTime> ParseDateTimeText(std::string_view s) {
  // "D/MM/YYYY H:MM:SS"; leading zeros optional; a date without a time
  // means midnight.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  LocalTime t;
  t.day = ReadNum(s, i, 2);
  // The bounds test must come before s[i++], which both checks the separator and steps past it.
  if (t.day < 0 || i >= s.size() || s[i++] != '/') return std::nullopt;
  t.month = ReadNum(s, i, 2);
  if (t.month < 0 || i >= s.size() || s[i++] != '/') return std::nullopt;
  size_t ys = i;
  t.year = ReadNum(s, i, 4);
  // Exactly four digits are required, so "1/1/24" is refused rather than read as year 24.
  if (t.year < 0 || i - ys != 4) return std::nullopt;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size()) {
    t.hour = ReadNum(s, i, 2);
    if (t.hour < 0 || i >= s.size() || s[i++] != ':') return std::nullopt;
    t.minute = ReadNum(s, i, 2);
    if (t.minute < 0) return std::nullopt;
    t.second = 0;
    if (i < s.size() && s[i] == ':') {
      ++i;
      t.second = ReadNum(s, i, 2);
      if (t.second < 0) return std::nullopt;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i != s.size()) return std::nullopt;
  }
  if (!IsValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

int64_t SecondsBetween(const LocalTime& a, const LocalTime& b) {
  return SecondsOf(b) - SecondsOf(a);
}

bool IsValidDate(int year, int month, int day) {
  // The month is checked before it indexes kDays.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max;
}

}  // namespace platform
