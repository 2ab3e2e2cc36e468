#include "runtime/ui.h"

#include "platform/environment.h"
#include "platform/platform.h"
#include "runtime/globals.h"

void StepMsg(const std::string& text) {
  if (platform::GetEnv("XTEST") != "1") return;
  platform::Plat().desktop->ShowMessage(text, kAppTitle);
}

void PumpMessages() { platform::Plat().desktop->PumpMessages(); }

void SleepMs(int ms) { platform::Plat().clock->SleepMs(ms); }

HourglassScope::HourglassScope() : saved_(platform::Plat().desktop->MousePointer()) {
  platform::Plat().desktop->SetMousePointer(platform::kPointerHourglass);
}

HourglassScope::~HourglassScope() { platform::Plat().desktop->SetMousePointer(saved_); }

void HourglassScope::Default() {
  platform::Plat().desktop->SetMousePointer(platform::kPointerDefault);
}
