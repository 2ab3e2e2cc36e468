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

// Sleeps through the platform clock (running the periodic duty, below, as
// often as it asks).
void SleepMs(int ms);
// The same, ended early (true) when `wake_fd` (-1: none) becomes readable.
bool SleepMsOrWake(int ms, int wake_fd);

// A short duty that has to run every few moments whatever the server is busy
// with (the renewal of its claims, which also tells whether their database
// still answers). The message pump runs it, and so does every wait that may
// last longer than `every_ms` (a child process, a database answer), waking at
// least that often. It is never re-entered; the duty decides itself whether
// it is due. nullptr removes it.
void SetPeriodicDuty(void (*duty)(), int every_ms);
void RunPeriodicDuty();
// The longest that a wait may block between two runs of the duty, ms; 0 when
// there is none.
int PeriodicDutyMs();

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
