// Per-index recognition and reading of OCR text files: the two entry points
// of the field recognition that the indexing run over a document's areas uses.
#pragma once

#include <cstdint>
#include <string>

#include "templates/genidx.h"

// Value of index `I` (0..100) of the template in the area text `text` ("" when
// none): its label and variants are searched with a fresh budget of tries,
// defaults filled in for the minimum length, and tax identifiers cleaned of
// " ._-/\|". The template, `I` and the text are unchanged on return.
std::string RecognizeIndexValue(DocumentRecord& record, int16_t& I, std::string& text);

// Text of an OCR text file, each line ended by a blank and CR LF, with one
// blank and CR LF more at the end; tabs and NUL become five blanks, "_" and
// "~" one. When settings.engine_texts_not_utf8 is 0 the file is first converted from UTF-8 in
// place, its raw copy left as <TEMP>/QORPLENK_<pid>.txt.
std::string ReadOcrTextFile(std::string& path);
