#include "templates/genidx.h"

std::array<IDOCU_DEF, kMaxIdocus + 1> IDOCUS;
int16_t nIDOCUS = -1;
