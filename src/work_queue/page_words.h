// The words of a page that comes without page OCR (a document handed over
// in ".YAu"), for its registration before the area cut: the zones of the
// template's anchors read in the server's own process with the engine's
// recognizer, so that clients, states and the engine's folder stay as they
// are.
#pragma once

#include "imaging/registration.h"

// The reader for FG100_OCR_UN_IDX_v: one Tesseract instance (Spanish and
// Catalan), loaded at the first page it reads; without the languages every
// page is cut as the template says, the trace log saying why.
PageWordsReader AnchorZoneReader();
