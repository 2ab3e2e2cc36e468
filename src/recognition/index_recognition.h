// Per-index recognition and reading of OCR text files.
#pragma once

#include <cstdint>
#include <string>

#include "templates/genidx.h"

// Value of index `I` of the template in the area text `text` ("" when none).
// The template is unchanged on return.
std::string FG810_OCR_UN_INDICE(GENIDX& W_GENIDX, int16_t& I, std::string& text);

// Text of an OCR text file, each line ended by a blank and CR LF; converts the
// file from UTF-8 first when PBL_OCR_NOUTF8 is 0.
std::string FG888_LEE_FOCR(std::string& path);
