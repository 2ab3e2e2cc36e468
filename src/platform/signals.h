// SIGINT, SIGTERM and SIGHUP set the stop flag, so that a headless server (or
// a service manager) stops it the way the stop button does, and the OCR
// engine ends cleanly.
#pragma once

#include <atomic>
#include <csignal>

#include <cstdint>

namespace platform {

// Holds the stop signals back: one that comes from now on waits, neither lost
// nor fatal, until InstallStopSignals sets the handler. For the first
// statement of a program that must end cleanly however early it is stopped,
// before it starts any thread; the hold lasts across a restart of the
// program in its own process (RestartSelf).
void HoldStopSignals();

// `flag` is set to 1 (or true) from the handler; it must live for the whole
// run. The stop signals are let through from then on, and one held back
// since HoldStopSignals reaches the handler at once.
void InstallStopSignals(volatile std::sig_atomic_t* flag);
void InstallStopSignals(std::atomic<bool>* flag);

// A write to a pipe whose reader has gone fails (EPIPE) instead of ending the
// program.
void IgnoreBrokenPipe();

// A descriptor that becomes readable once a stop signal has come, and stays
// so; -1 before InstallStopSignals. A wait that polls it beside its own
// descriptors ends at once on a stop signal.
int StopSignalFd();
// Empties it again (a stop that was taken back).
void DrainStopSignalFd();

}  // namespace platform
