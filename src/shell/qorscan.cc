#include "platform/signals.h"
#include "qorscan_ocr/engine.h"
#include "shell/main.h"

int main(int argc, char** argv) {
  // A stop signal that comes while the server starts (through the restart
  // below) waits for its handler, and then stops the server at its first
  // look, instead of ending it midway.
  platform::HoldStopSignals();
  // Pages handed over without page OCR are read in process for their
  // registration, on the loop's thread: Tesseract's OpenMP threads limited
  // to one, or each reading would spin a thread per CPU.
  qocr::EnsureOneOpenMpThread(argv);
  return Main(argc, argv);
}
