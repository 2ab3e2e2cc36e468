// SIGINT, SIGTERM and SIGHUP set the stop flag, so that a headless server (or
// a service manager) stops it the way the stop button does.
#pragma once

#include <cstdint>

namespace platform {

// `flag` is set to 1 from the handler (it must live for the whole run).
void InstallStopSignals(volatile uint8_t* flag);

}  // namespace platform
