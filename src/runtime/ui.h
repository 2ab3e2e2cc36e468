// The few desktop services that every subsystem uses: step messages, the
// message pump, the polling pauses and the hourglass pointer.
#pragma once

#include <string>

// When the environment variable XTEST equals "1", shows `text` in a modal
// information box titled with the program's title and waits until it is
// closed (headless: a line on standard error). Otherwise nothing.
void StepMsg(const std::string& text);

// Runs pending window events (the progress window's buttons and timer).
void PumpMessages();

// Sleeps through the platform clock.
void SleepMs(int ms);

// Remembers the mouse pointer, shows the hourglass, and puts the remembered
// pointer back when it goes out of scope (also after a failure).
class HourglassScope {
 public:
  HourglassScope();
  ~HourglassScope();
  HourglassScope(const HourglassScope&) = delete;
  HourglassScope& operator=(const HourglassScope&) = delete;
  // Sets the default pointer (before a question or a failure report).
  void Default();

 private:
  int saved_;
};
