#include "qorscan_ocr/engine.h"
#include "shell/main.h"

int main(int argc, char** argv) {
  // Pages handed over without page OCR are read in process for their
  // registration: Tesseract's OpenMP threads limited to one, as the server
  // is one thread.
  qocr::EnsureOneOpenMpThread(argv);
  return Main(argc, argv);
}
