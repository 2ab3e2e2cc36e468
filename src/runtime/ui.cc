#include "runtime/ui.h"

#include "platform/environment.h"
#include "platform/platform.h"
#include "runtime/globals.h"

void StepMsg(const std::string& text) {
  if (platform::GetEnv("XTEST") != "1") return;
  platform::Plat().desktop->ShowMessage(text, kAppTitle);
}

namespace {

struct PeriodicDuty {
  void (*duty)() = nullptr;
  int every_ms = 0;
  bool running = false;
};

PeriodicDuty& Duty() {
  static PeriodicDuty d;
  return d;
}

}  // namespace

void PumpMessages() {
  platform::Plat().desktop->PumpMessages();
  RunPeriodicDuty();
}

void SetPeriodicDuty(void (*duty)(), int every_ms) {
  Duty().duty = duty;
  Duty().every_ms = duty ? every_ms : 0;
}

void RunPeriodicDuty() {
  PeriodicDuty& d = Duty();
  if (d.duty == nullptr || d.running) return;
  d.running = true;
  try {
    d.duty();
  } catch (...) {
    // The duty reports its own failures; the wait that ran it goes on.
  }
  d.running = false;
}

int PeriodicDutyMs() { return Duty().every_ms; }

void SleepMs(int ms) {
  // A periodic duty is run between slices of a longer sleep.
  const int slice = PeriodicDutyMs();
  for (; slice > 0 && ms > slice; ms -= slice) {
    platform::Plat().clock->SleepMs(slice);
    RunPeriodicDuty();
  }
  platform::Plat().clock->SleepMs(ms);
}

bool SleepMsOrWake(int ms, int wake_fd) {
  platform::Clock& clock = *platform::Plat().clock;
  const int slice = PeriodicDutyMs();
  for (; slice > 0 && ms > slice; ms -= slice) {
    if (clock.SleepOrWake(slice, wake_fd)) return true;
    RunPeriodicDuty();
  }
  return clock.SleepOrWake(ms, wake_fd);
}

HourglassScope::HourglassScope() : saved_(platform::Plat().desktop->MousePointer()) {
  platform::Plat().desktop->SetMousePointer(platform::kPointerHourglass);
}

HourglassScope::~HourglassScope() { platform::Plat().desktop->SetMousePointer(saved_); }

void HourglassScope::Default() {
  platform::Plat().desktop->SetMousePointer(platform::kPointerDefault);
}
