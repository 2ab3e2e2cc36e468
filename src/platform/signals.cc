#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <initializer_list>

namespace platform {

namespace {
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

volatile std::sig_atomic_t* g_stop_flag = nullptr;
std::atomic<bool>* g_stop_atomic = nullptr;
int g_wake[2] = {-1, -1};  // self-pipe: the handler writes, waits poll the read end

void OnStopSignal(int) {
  if (g_stop_flag) *g_stop_flag = 1;
  if (g_stop_atomic) g_stop_atomic->store(true);
  if (g_wake[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    (void)!write(g_wake[1], &byte, 1);  // a full pipe is readable already
    errno = saved;
  }
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

void SetStopHandler() {
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}
}  // namespace

int StopSignalFd() { return g_wake[0]; }

void DrainStopSignalFd() {
  char buf[64];
  while (g_wake[0] >= 0 && read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

void HoldStopSignals() {
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void InstallStopSignals(volatile std::sig_atomic_t* flag) {
  g_stop_flag = flag;
  SetStopHandler();
}

void InstallStopSignals(std::atomic<bool>* flag) {
  g_stop_atomic = flag;
  SetStopHandler();
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
