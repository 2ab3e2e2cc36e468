// The progress window "QORScan - Procesando ...": shows that the server is
// working, carries the stop button and the "Test" check box, and its timer
// keeps it in front while the OCR engine works. It exists only when there is
// a display; without one nothing is shown and the stop signals take the
// stop button's part.
#pragma once

#include <cstdint>

#include "runtime/progress_window.h"

// Makes ShowProgressWindow create the window when first shown and show it (it does
// not wait); without a display nothing happens. Main calls it at start-up.
void InstallProgressWindow();
// Closes the window as the server does on its stop and failure paths; the
// close event runs (and sets the stop flag) when the window is open.
void CloseProgressWindow();
bool ProgressWindowVisible();

// The window's events, also run by tests without a display.
void OnProgressWindowClosed();       // any close: server_state.stop_requested = 1, window hidden
void OnStopButton();                 // stop button: server_state.stop_requested = 1, then the close
void OnTestBoxClicked(bool ticked);  // server_state.test_box_ticked = the box's value
void OnProgressTimerTick();          // one tick (rule in progress_form.cc)
int16_t& ProgressTimerTicks();       // the tick counter, 0 at the start

// Interval of Timer1, milliseconds.
constexpr int kTimer1IntervalMs = 1000;
