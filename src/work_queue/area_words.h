// Area texts from the page OCR's own words: a document whose pages the
// engine has read (and whose word boxes it wrote beside their texts) need
// not have its areas cut and read again. Each area's text is made of the
// page's words inside the area, where the page's registration puts it, and
// the mosaic is cut only when some area's words leave its values uncertain
// (no words, a word of low confidence, a value read from a word that the
// area's edge cuts, a value that fails its check or that the values together
// do not bear out). OCRPALABRA not 0.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/registration.h"
#include "templates/genidx.h"

// OCRPALABRA not 0: areas are read from the page OCR's words where these
// settle them.
bool AreasFromPageWordsOn();

// The page's words that fall inside an area placed at `place` (page pixels;
// its crop turned by place.straighten), `width` x `height` pixels itself:
// its lines top to bottom, each its words left to right with one blank
// between them. A word that the area's edge cuts is in its text whole (the
// page read it whole) and is named in `cut_words`; words of blanks alone
// are left out. `confidence`, when given, holds how sure the engine was of
// each word (0 to 100, in the order of `words`).
struct WordsOfArea {
  std::vector<std::string> lines;  // Windows-1252
  int words = 0;
  std::vector<std::string> cut_words;  // partly inside, partly outside
  int least_confidence = -1;           // of its words; -1 when not known (the
                                       // engine's word boxes do not say yet)
};
WordsOfArea WordsInArea(const std::vector<PageWord>& words, const AreaPlacement& place,
                        double width, double height, const std::vector<int>& confidence = {});

// A value read for an index in an area's words.
struct AreaValue {
  std::string id, value;     // Windows-1252
  bool holds = false;        // HeldValue gives it
  bool on_cut_word = false;  // OnCutWord
};

// What is known of one area when deciding whether its words settle it.
struct AreaEvidence {
  bool page_words = false;  // its page has the page OCR's word boxes
  bool turned = false;      // ALIGN 1: its text runs across the page
  WordsOfArea words;
  std::vector<AreaValue> values;  // of the indexes reading from it
};

// Below this confidence a word is read again in the mosaic.
constexpr int kLeastSureConfidence = 80;

// Why the area is still to be cut and read in the mosaic (Spanish,
// Windows-1252), or "" when its words settle it.
std::string WhyReadAgain(const AreaEvidence& e);

// `value`, read for index `ind` in an area's text `piece`, as the indexing
// writes it, when it holds: not empty; a tax identifier that passes its
// check character (the supplier's, EMI_NIF, the template's own identifier
// `template_id` when it has one, which the cross-checks put in place of one
// that fails when the area holds it); an amount with one decimal mark; a
// date of digits, or whose month name the cross-checks settle. Nothing when
// it does not hold.
std::optional<std::string> HeldValue(const IndexEntry& ind, const std::string& value,
                                     const std::string& piece, const std::string& template_id);

// True when `value` comes from one of `cut_words` (some run of two or more
// of its letters and digits is one of theirs, or holds one of theirs): the
// crop would have cut it, and the mosaic may read it otherwise.
bool OnCutWord(const std::string& value, const std::vector<std::string>& cut_words);

// For a document whose pages have the page OCR's word boxes, with areas to
// read in mosaic mode: when every area's words settle its values, writes the
// document's area text where the engine writes the mosaic's (the same
// format: the area texts, each followed by a marker line), so that the area
// indexing reads it as it reads the engine's, and answers true; false, with
// nothing written, when the mosaic is to be cut. Each decision is a trace
// line under "OCRPALABRA".
bool AreaTextFromPageWords(const DocumentRecord& record);
