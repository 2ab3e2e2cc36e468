// The program's entry point and the main loop.
#pragma once

#include <string>

// Main of the server: single instance, run mode from the argument, settings,
// the marker file, the progress window and the engine, then the main loop
// until the stop flag ends it. Returns the process exit code: 0 after the
// stop path or a second start, 1 after the failure path.
int Main(int argc, char** argv);

// The calls of one pass, in the order of the loop. Main uses the real stages
// and the OCR cycle; tests put recorders in their place.
struct MainLoopCalls {
  bool (*yao)();       // page OCR request stage
  bool (*yau)();       // template selection stage
  bool (*ocr_auto)();  // automatic OCR cycle
  bool (*yap)();       // page text assembly stage
  bool (*yav)();       // area indexing stage
};
MainLoopCalls& LoopCalls();

// The run mode of a command-line text: upper-cased; the text "TEST" exactly
// as typed gives "" (and `test_start` true: the fixed program folder).
std::string RunModeOf(const std::string& command_line, bool* test_start);

// One pass of the main loop for run mode `run_mode`, in this order:
//   1. stop flag set: return false;
//   2. "OCR"/"ALL" unless QORP is 1: page OCR request stage, wait step;
//   3. "OCR"/"ALL": template selection stage, wait step;
//   4. step message 60;
//   5. "OCRX"/"OCR"/"ALL": step message 70, OCR cycle, pump, 100 ms,
//      pump, step message 80, stop test;
//   6. ""/"ALL" unless QORP is 1: page text assembly stage, wait step;
//   7. ""/"ALL": area indexing stage, wait step;
//   8. pause: 100 ms in the window modes, 1000 ms in the others.
// The wait step pumps, sleeps 100 ms, pumps and tests the stop flag. Returns
// false as soon as a stop test finds the flag set (the stop path is due),
// true after a complete pass. A stage that throws is reported and the pass
// goes on: failures never stop the loop.
bool MainLoopPass(const std::string& run_mode);

// The stop path: step message 920, the window closed, the engine that the
// server started ended (with its descendants) if it still runs.
void StopPath(const std::string& run_mode);
