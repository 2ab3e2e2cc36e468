// SIGINT, SIGTERM and SIGHUP set the stop flag, so that a headless server (or
// a service manager) stops it the way the stop button does.
#pragma once

#include <csignal>

#include <cstdint>

namespace platform {

// `flag` is set to 1 from the handler (it must live for the whole run).
void InstallStopSignals(volatile std::sig_atomic_t* flag);

// A descriptor that becomes readable once a stop signal has come, and stays
// so; -1 before InstallStopSignals. A wait that polls it beside its own
// descriptors ends at once on a stop signal.
int StopSignalFd();
// Empties it again (a stop that was taken back).
void DrainStopSignalFd();

}  // namespace platform
