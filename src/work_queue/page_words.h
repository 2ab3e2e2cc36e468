// The words of a page that comes without page OCR (a document handed over
// in ".YAu"), for its registration before the area cut: the zones of the
// template's anchors read in the server's own process with the engine's
// recognizer, so that clients, states and the engine's folder stay as they
// are.
#pragma once

#include <string>

#include "imaging/registration.h"

// The reader for CutTemplateAreas: up to eight Tesseract instances in the
// template's language (`idioma`, its IDIOMA: "ES" Spanish, "CA" Catalan,
// else both), loaded at the first page that needs them; without the
// languages every page is cut as the template says, the trace log saying
// why.
PageWordsReader AnchorZoneReader(const std::string& idioma = "");
