// Cutting a document's template areas out of its page images with
// ImageMagick's convert, for the OCR engine: one image per area (OCRNOMERGE 1)
// or one mosaic of all areas, each followed by a separator image that the OCR
// reads as "FINAL AREA", so that one OCR run serves the whole document and the
// indexing run can split its text again at the markers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/image_properties.h"
#include "imaging/registration.h"
#include "templates/genidx.h"

// Page number of area k: PAG when above 0; counted from the end otherwise
// (-1 = last page); a result of 0 or below means the last page. 0 for an area
// without page (PAG -9999).
int AreaPageNumber(const DocumentRecord& record, int k);

// True when some index with MARCA 0 or above reads from area k (names compared
// with exact case).
bool AreaHasIndex(const DocumentRecord& record, int k);

// True when area k has a piece of the document's area text: a named area with
// a page number, read by some index, and the first such area of its name (a
// later area of the same name finds its indexes done). The cut gives every
// such area its place in the text, and the indexing run takes one piece for
// each of them, so the two always agree on which piece is whose.
bool AreaTakesPiece(const DocumentRecord& record, int k);

// The area selection shared by cutting, readiness and the indexing run: an
// area that takes a piece (above) and whose page entry is not empty, so that
// it is cut out of that page; `page_image` receives that page's path. Throws
// RuntimeError for a page number beyond the page list.
bool AreaSelected(const DocumentRecord& record, int k, std::string* page_image = nullptr);

// True when some area is selected, that is, the cut hands the OCR something to
// read for the document; false when no area of the template lies on a page
// of the document or feeds an index.
bool AnyAreaSelected(const DocumentRecord& record);

// Name under which a document's files appear in the OCR work folder: the index
// file's name without its ".idx" («a.1» for «a.1.idx»). False when the path
// cannot be split.
bool AreaDocName(const std::string& path_idx, std::string& name);

// OCRNOMERGE read as a number (1 = one image per area). Throws RuntimeError
// naming the setting when it is not a number.
int OcrNoMergeMode();

// Whole part of v after rounding it to 15 significant digits, toward zero
// (59.0551... gives 59, 29.999999999999996 gives 30).
int64_t WholePart15(double v);

// An area's box on its page, in pixels, as it is cut (before turning).
struct AreaRect {
  int64_t x = 0, y = 0, w = 0, h = 0;
  bool rotate = false;  // ALIGN 1: turned 90 degrees after the cut
  // Page registration: the crop turned by this many degrees and cut to
  // out_w x out_h about its middle (0: as cut).
  double straighten = 0;
  int64_t out_w = 0, out_h = 0;
};

// The box of area `a` on a page of the given properties: template
// millimetres into pixels, halves rounded to even.
AreaRect AreaPixelBox(const TemplateArea& a, const ImageProperties& page);

// Cuts the selected areas of the document, each page read, measured and
// decoded once for all its areas, in process (one image per area: the same
// library and the same operations as convert's "-crop" and "-rotate 90", so
// the same files; a mosaic: its pixels as convert's "-page" and "-mosaic"
// lay them out, in grey, composed from the pages' 8-bit samples and encoded
// once, the separators' rows said in its comment for the engine). With
// OCRALINEA not 0, a page without word boxes from the page OCR is read for
// them by `reader` when there is one. True when the run went through (also
// when no area was cut); false after a failure, reported under
// "Error_FG100_OCR_UN_IDX_v:".
// With `qr_texts`, every page of the document is also decoded (once, the
// same decoding that its areas are cut from) and the texts of the QR codes
// found on it are appended, page by page.
struct PageQrText {
  int page;          // 1 = the document's first page
  std::string text;  // the code's content, as read (UTF-8 or whatever it holds)
};
// The areas `left_out` (by index in record.areas) keep their room in a
// mosaic, white: their texts come from elsewhere (the page OCR's words), and
// only the others are read, each where and as the whole mosaic has it.
using AreasLeftOut = std::vector<int>;
bool CutTemplateAreas(DocumentRecord& record, const PageWordsReader& reader = {},
                      std::vector<PageQrText>* qr_texts = nullptr,
                      const AreasLeftOut& left_out = {});

// The QR codes of every page of the document, each page decoded for them
// alone (a document whose areas are not cut).
std::vector<PageQrText> ReadDocumentQrTexts(const DocumentRecord& record);

// The last step of a mosaic cut, left to the caller so that the mosaics of
// several documents can be made at once: `make` composes and encodes the
// mosaic (it touches nothing shared and may run on any thread); `deliver`,
// on the thread of the cut, writes it into the OCR work folder and deletes
// the pages' word boxes (false after a failure, reported as the cut reports
// it).
struct MosaicStep {
  std::function<std::string()> make;
  std::function<bool(const std::string& jpeg)> deliver;
};

// CutTemplateAreas, but a mosaic to make is not made: `step` gets it (an
// empty `make` when the run made no mosaic, its files all delivered).
bool CutTemplateAreas(DocumentRecord& record, MosaicStep& step, const PageWordsReader& reader = {},
                      std::vector<PageQrText>* qr_texts = nullptr,
                      const AreasLeftOut& left_out = {});
