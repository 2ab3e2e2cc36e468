#include "platform/signals.h"

#include <signal.h>

#include <initializer_list>

namespace platform {

namespace {
volatile uint8_t* g_stop_flag = nullptr;

void OnStopSignal(int) {
  if (g_stop_flag) *g_stop_flag = 1;
}
}  // namespace

void InstallStopSignals(volatile uint8_t* flag) {
  g_stop_flag = flag;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace platform
