#include "ocr_engine/ocr_cycle.h"

// Not built yet: the cycle does nothing.
bool FPBL_1100_REVISA_OCR_AUTO() { return true; }
