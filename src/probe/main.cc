/*
 * Runs ProbeMain once EnsureOneOpenMpThread has been given the arguments.
 */
#include "probe/probe.h"
#include "qorscan_ocr/engine.h"

int main(int argc, char** argv) {
  qocr::EnsureOneOpenMpThread(argv);
  return ProbeMain(argc, argv);
}
