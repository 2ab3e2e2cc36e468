/*
 * Calls EnsureOneOpenMpThread before WorkbenchMain, whose result becomes the exit code.
 */
#include "qorscan_ocr/engine.h"
#include "workbench/workbench.h"

int main(int argc, char** argv) {
  qocr::EnsureOneOpenMpThread(argv);
  return WorkbenchMain(argc, argv);
}
