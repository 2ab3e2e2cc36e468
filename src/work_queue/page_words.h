// The words of a page that comes without page OCR (a document handed over
// in ".YAu"), for its registration before the area cut: the zones of the
// template's anchors read in the server's own process with the engine's
// recognizer, so that clients, states and the engine's folder stay as they
// are; and how long the page OCR's own word boxes of a page are kept.
#pragma once

#include <string>
#include <vector>

#include "imaging/registration.h"

// The reader for CutTemplateAreas: ZoneReaders() Tesseract instances in the
// template's language (`idioma`, its IDIOMA: "ES" Spanish, "CA" Catalan,
// else both), loaded at the first page that needs them and kept, reading
// side by side on the threads of the process's pool (ShareOut), which a
// page's reading never adds to once they are there; without the languages
// every page is cut as the template says, the trace log saying why.
PageWordsReader AnchorZoneReader(const std::string& idioma = "");

// Instances of each language that read a page's zones: as many as the
// engine has threads (`--threads N` in GS_OCRF, else one per processor the
// server may use), at most four. The reading shares the processors with the
// engine, and each instance reading at once keeps memory of its own (about
// 20 MB): more than four made the server's peak memory half as large again.
size_t ZoneReaders();

// The page OCR's word boxes of a document: the engine writes one file beside
// the text of each page copy in the OCR work folder (WordBoxesBesideImage),
// for the area cut of the same document on this server. They belong to one
// pass of the document and go when it leaves this server's hands.

// The document `base`'s page texts are joined (".YA1"); `copies` were its page
// copies. With several servers the copies' word boxes are deleted at once:
// any server may index the document. With one they stay for this server's
// area cut while the document waits in ".YA1" or ".YAu".
void KeepWordBoxesForIndexing(const std::string& base, const std::vector<std::string>& copies);

// A new pass of document `base` (its page OCR asked for again) or its end
// without an area cut: deletes the word boxes kept for it and those of
// `copies`.
void DropWordBoxes(const std::string& base, const std::vector<std::string>& copies);

// Deletes the word boxes kept for documents that are no longer in ".YA1" or
// ".YAu" (taken away by their client, or gone on without this server's area
// cut); looks at a bounded number of documents per call.
void SweepKeptWordBoxes();
