#include "work_queue/stages.h"

// Not built yet: the stage does nothing.
bool FPBL_0100_REVISA_YAv() { return true; }
