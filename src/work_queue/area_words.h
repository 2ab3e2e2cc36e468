// Area texts from the page OCR's own words: a document whose pages the
// engine has read (and whose word boxes it wrote beside their texts) need
// not have its areas cut and read again. Each area's text is made of the
// page's words inside the area, where the page's registration puts it; only
// the areas whose words leave their values uncertain (no words, a value read
// from a word of low confidence or from one that the area's edge cuts, a
// value that fails its check) are cut and read again, in a mosaic of their
// own, and the whole mosaic when the values together do not bear out.
// OCRPALABRA not 0.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/registration.h"
#include "templates/genidx.h"

// OCRPALABRA not 0: areas are read from the page OCR's words where these
// settle them.
bool AreasFromPageWordsOn();

// Below this confidence (Tesseract's, 0 to 100) a word is not sure enough
// for a value read from it: its area is read again in the mosaic. Measured
// on the scan-quality corpus: the highest limit that costs no field (at 60
// and 80 the mosaic misread values that the unsure page words had right).
constexpr int kLeastSureConfidence = 45;

// The page's words that fall inside an area placed at `place` (page pixels;
// its crop turned by place.straighten), `width` x `height` pixels itself:
// its lines top to bottom, each its words left to right with one blank
// between them. A word that the area's edge cuts is in its text whole (the
// page read it whole) and is named in `cut_words`; a word of confidence
// below kLeastSureConfidence is named in `unsure_words`; words of blanks
// alone are left out.
struct WordsOfArea {
  std::vector<std::string> lines;  // Windows-1252
  int words = 0;
  std::vector<std::string> cut_words;     // partly inside, partly outside
  std::vector<std::string> unsure_words;  // below kLeastSureConfidence
  int least_confidence = -1;              // of its words; -1 when not known (word
                                          // boxes of an earlier engine)
};
WordsOfArea WordsInArea(const std::vector<PageWord>& words, const AreaPlacement& place,
                        double width, double height);

// A value read for an index in an area's words.
struct AreaValue {
  std::string id, value;        // Windows-1252
  bool holds = false;           // HeldValue gives it
  bool on_cut_word = false;     // OnCutWord of the area's cut words
  bool on_unsure_word = false;  // RestsOnWord of the area's unsure words
};

// What is known of one area when deciding whether its words settle it.
struct AreaEvidence {
  bool page_words = false;  // its page has the page OCR's word boxes
  bool turned = false;      // ALIGN 1: its text runs across the page
  WordsOfArea words;
  std::vector<AreaValue> values;  // of the indexes reading from it
};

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

// True when `value` is read from one of `words`: the word's letters and
// digits (three or more) are part of the value's («1.210,00» of «1210.00»,
// «Levante» of «Suministros Levante S.L.»), the value's are part of the
// word's beside letters alone («CIF:B12345674», not «210.00» of
// «1.210,00»), or each of the word's runs of letters and digits
// is one of the value's (a date written in another order, a rate «21%»).
bool RestsOnWord(const std::string& value, const std::vector<std::string>& words);

// For a document whose pages have the page OCR's word boxes, with areas to
// read in mosaic mode, what its pages' words settle:
// - every area's values (kNone): the document's area text is written where
//   the engine writes the mosaic's (the same format: the area texts, each
//   followed by a marker line), so that the area indexing reads it as it
//   reads the engine's;
// - some areas' values (kSome): the areas still to read are in `to_read`
//   and the others' texts are kept beside the mosaic's in the OCR work
//   folder (PageWordTextsPath), for JoinPageWordTexts once the engine has
//   read a mosaic of the areas to read alone (the others left out, their
//   places kept);
// - none, or values that do not agree with each other (kWhole): the whole
//   mosaic is cut, nothing is written.
// Each decision is a trace line under "OCRPALABRA".
struct PageWordsDecision {
  enum class Mosaic { kWhole, kSome, kNone };
  Mosaic mosaic = Mosaic::kWhole;
  std::vector<int> to_read;   // kSome: areas (by index in record.areas) to read
  std::vector<int> left_out;  // kSome: the areas whose texts the words give
};
PageWordsDecision AreaTextFromPageWords(const DocumentRecord& record);

// The file of the texts that the page words gave the document `idx_name`'s
// areas, beside the mosaic's text in the OCR work folder: its first line
// "#PALABRAS_MOSAICO" and the numbers of the areas that the mosaic reads,
// then the area text as for kNone.
std::string PageWordTextsPath(const std::string& idx_name);

// Once the mosaic's text has arrived: when the document has page word texts
// (kSome), the mosaic's text is rewritten with each area's piece from the
// page words, except those of the areas the mosaic read, and the page word
// texts are deleted. The area indexing then reads it as a whole mosaic's.
void JoinPageWordTexts(const DocumentRecord& record, const std::string& idx_name);
