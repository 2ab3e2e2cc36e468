#include "runtime/child_process.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>

#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "runtime/ui.h"

namespace {

// Bound of RunAndWait when the setting is missing or not positive, seconds.
constexpr int kDefaultRunWaitMax = 600;
// Longest wait between two turns of a shown window's messages, ms.
constexpr int64_t kWindowSliceMs = 100;

// A task id as the process id it names: the value rounded (halves to even)
// into a 32-bit number; -1 when it names no process (-1, 0, out of range).
int64_t PidOf(double task_id) {
  if (!std::isfinite(task_id)) return -1;
  double r = platform::RoundHalfEven(task_id);
  if (r < 1 || r > 2147483647.0) return -1;
  return static_cast<int64_t>(r);
}

}  // namespace

double RunAndWait(const std::string& command, int16_t& window_style) {
  constexpr char kStopLabel[] = "RUN_WAIT";
  constexpr char kTimeoutLabel[] = "Error_RUN_WAIT";
  (void)window_style;  // child programs run without a window
  HourglassScope hourglass;
  platform::ProcessRunner& runner = *platform::Plat().runner;
  int64_t pid = 0;
  try {
    // A server that is stopping starts nothing more.
    if (server_state.stop_requested) return 0;
    pid = runner.Start(command);
    if (pid == 0) return 0;
    const int limit =
        settings.child_wait_seconds > 0 ? settings.child_wait_seconds : kDefaultRunWaitMax;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    // The wait wakes when the child ends or a stop signal comes; with a
    // window on screen, or a periodic duty, also often enough to keep them
    // going (PumpMessages runs both).
    const bool window = platform::Plat().desktop->HasDisplay();
    while (true) {
      PumpMessages();
      if (server_state.stop_requested) {
        // SIGTERM or the stop button: the child's whole group goes with the server.
        runner.KillTree(pid);
        AddTraceLine(kStopLabel, 1, "Parada pedida: se detiene el proceso " + std::to_string(pid));
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // A hung tool must not hold the server for ever: end it with its
        // descendants; the caller judges the work by the files it left.
        runner.KillTree(pid);
        ReportError("El proceso " + std::to_string(pid) + " no ha terminado en " +
                        std::to_string(limit) +
                        " segundos y se ha detenido: " + MaskSecrets(command),
                    kFailureStyle, kTimeoutLabel);
        break;
      }
      int64_t slice = window ? std::min<int64_t>(left.count(), kWindowSliceMs) : left.count();
      if (PeriodicDutyMs() > 0) slice = std::min<int64_t>(slice, PeriodicDutyMs());
      const auto end = runner.Wait(pid, static_cast<int>(std::min<int64_t>(slice, INT32_MAX)),
                                   platform::StopSignalFd());
      if (end == platform::ProcessRunner::WaitEnd::kEnded) break;
      // A signal whose stop was already taken back (a test's reset).
      if (end == platform::ProcessRunner::WaitEnd::kWoken && !server_state.stop_requested)
        platform::DrainStopSignalFd();
    }
  } catch (const std::exception&) {
    // Nothing is reported; the caller judges the work by its files.
  }
  return static_cast<double>(pid);
}

double StartProcess(const std::string& command, bool hold_stop_signals) {
  constexpr char kLabel[] = "Error_RUN_START";
  return RunReported(kLabel, 0, [&] {
    platform::ProcessRunner& runner = *platform::Plat().runner;
    return static_cast<double>(hold_stop_signals ? runner.StartWithStopSignalsHeld(command)
                                                 : runner.Start(command));
  });
}

bool CheckEngineProcess(double& task_id) {
  constexpr char kLabel[] = "Error_RUN_PID:";
  HourglassScope hourglass;
  return RunReported(kLabel, false, {.cleanup = [&] { task_id = -1; }}, [&] {
    platform::Platform& plat = platform::Plat();
    int64_t pid = PidOf(task_id);
    if (pid < 0 || !plat.runner->IsRunning(pid)) {
      // The engine is gone: its age stamp goes with it, so that the next
      // engine is not ended early for the age of this one.
      task_id = -1;
      server_state.engine_seen_since.clear();
      return false;
    }
    platform::LocalTime now = plat.clock->Now();
    std::optional<platform::LocalTime> since =
        platform::ParseDateTimeText(server_state.engine_seen_since);
    if (!since) {
      server_state.engine_seen_since = platform::DateTimeText(now);
      return true;
    }
    if (static_cast<double>(platform::SecondsBetween(*since, now)) <
        platform::Val(settings.engine_max_age))
      return true;
    KillProcessTree(task_id);
    server_state.engine_seen_since.clear();
    task_id = -1;
    return false;
  });
}

bool KillProcessTree(double& task_id) {
  try {
    int64_t pid = PidOf(task_id);
    // Never a signal to -1 or 0: those would reach every process or our own group.
    if (pid > 0) platform::Plat().runner->KillTree(pid);
    SleepMs(5000);
    return true;
  } catch (const std::exception&) {
    // Not reported: every caller ignores the result and goes on as if the
    // engine had ended.
    return false;
  }
}
