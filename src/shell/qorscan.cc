#include "qorscan_ocr/engine.h"
#include "shell/main.h"

int main(int argc, char** argv) {
  // Pages handed over without page OCR are read in process for their
  // registration, on the loop's thread: Tesseract's OpenMP threads limited
  // to one, or each reading would spin a thread per CPU.
  qocr::EnsureOneOpenMpThread(argv);
  return Main(argc, argv);
}
