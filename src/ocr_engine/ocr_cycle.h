// The automatic OCR cycle: one pass of the unattended OCR service.
#pragma once

bool FPBL_1100_REVISA_OCR_AUTO();
