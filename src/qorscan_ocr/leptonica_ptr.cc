#include "qorscan_ocr/leptonica_ptr.h"

#include <leptonica/allheaders.h>

namespace qocr {

void LeptonicaDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }
void LeptonicaDeleter::operator()(Box* box) const { boxDestroy(&box); }
void LeptonicaDeleter::operator()(Boxa* boxes) const { boxaDestroy(&boxes); }
void LeptonicaDeleter::operator()(Numa* numbers) const { numaDestroy(&numbers); }

}  // namespace qocr
