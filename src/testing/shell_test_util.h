// Helpers of the shell's tests: a clock that tests move by hand and that
// records the pauses asked of it, ENTORNO.INI lines and the output of a
// command line (waits: testing/wait.h).
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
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

// One ENTORNO.INI line: the key in columns 1 to 10, the value from column 11.
inline std::string Entry(const std::string& key, const std::string& value) {
  std::string k = key;
  k.resize(10, ' ');
  return k + value + "\r\n";
}

// Standard output of a command line run by the shell.
inline std::string CommandOutput(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return std::string();
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace shell_testing
