// The automatic OCR cycle: one pass of the unattended OCR service. It keeps
// the engine running, hands a batch of waiting images to the hot folder and
// polls, answering the engine's windows, collecting finished texts and
// handing over more images, until the hot folder is empty, the stages have
// texts to use, or the server is told to stop.
#pragma once

#include <string_view>

// One pass; called by the main loop in the modes "OCRX", "OCR" and "ALL".
// While it polls, the hot folder is refilled up to settings.engine_batch_size images
// whenever the engine has read some; the pass returns while the engine still
// reads as soon as texts have come back (the hot folder topped up first), so
// that the stages use the texts and make more work meanwhile.
bool RunOcrCycle();

// What the pass does between its polls, for the stages to call between their
// documents: takes back the finished texts and fills the hot folder up to
// settings.engine_batch_size images when images wait. Nothing without a hot folder.
void ExchangeWithEngine();

// True when `command` (a GS_OCRF command line) runs our own engine
// (qorscan-ocr, by any path, quoted or after "exec") as one simple command
// (no list, pipe or substitution; output may be redirected), which is
// started with its stop signals held.
bool CommandRunsOurEngine(std::string_view command);

// Engine start: empties <TEMP>/FineReader10/ of its files, then starts the
// command line settings.engine_command without waiting; its task id goes to
// server_state.engine_task.
void StartOcrEngine();
