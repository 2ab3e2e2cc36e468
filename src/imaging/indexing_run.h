// The indexing run over a document's area texts: the texts are gathered into
// one, split again at the "FINAL AREA" markers into one piece per template
// area, each index is recognised in its area's piece, the index conditions
// decide what is written, and the index file is rewritten with the values.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recognition/exact_values.h"
#include "templates/genidx.h"

// The piece of text of the next area: the text of `rest` before its first
// marker ("@ FINAL AREA @" or "FINAL AREA"), or all of it without a marker.
std::string AreaPiece(const std::string& rest);
// `rest` after its first marker; unchanged without a marker, empty when the
// marker ends at its last or second-to-last character.
std::string AfterAreaPiece(const std::string& rest);

// Reads the value of index `I` in an area's piece of text (RecognizeIndexValue
// in the server; tests record the pieces).
using IndexReader = std::function<std::string(DocumentRecord&, int16_t&, std::string&)>;

// The company's supplier identifiers, asked for when a cross-check needs them.
using SupplierIds = std::function<std::vector<std::string>()>;

// OCRCORRIGE not 0: recognised values go through the cross-checks.
bool CrossChecksOn();

// The value of index m as the cross-checks settle it (the value itself when
// they settle nothing, or with OCRCORRIGE 0); each correction is a trace line
// naming the document `doc`, what was read and what is written.
std::string CrossChecked(const DocumentRecord& record, int16_t m, const std::string& value,
                         const std::string& doc, const SupplierIds& suppliers);

// EMI_NIF as the cross-checks left it (`value`): when empty, or failing the
// check, the template's VAL_ID1 if its area's text `area` holds it within
// two edits (a trace line says so); `value` otherwise, and with OCRCORRIGE 0.
std::string TemplateTaxIdOfArea(const DocumentRecord& record, int16_t m, const std::string& value,
                                const std::string& area, const std::string& doc);

// RecognizeIndexValue followed by the cross-checks, for document `doc`;
// the time the cross-checks take is added to `checking` when given.
IndexReader CrossCheckedReader(
    const std::string& doc,
    std::shared_ptr<std::chrono::steady_clock::duration> checking = nullptr);

// Sets VALOR of every index that reads from an area (HECHO marks those done),
// splitting `text` into the areas' pieces: each area of AreaTakesPiece takes
// one piece, in template order, and an index is valued by the first area that
// names it.
void RecognizeAreaTexts(DocumentRecord& record, const std::string& text, const IndexReader& read);

// The gathered area text of the document: the mosaic text, or, for every
// area that takes a piece, its text (empty for an area that was not cut for
// want of a page) followed by "@FINAL AREA@" (OCRNOMERGE 1). Throws when
// OCRNOMERGE is not a number.
std::string GatherAreaText(DocumentRecord& record, const std::string& idx_name);
// The same with the texts' names put after `prefix` in place of the OCR work
// folder (the probe reads copies of them).
std::string GatherAreaText(DocumentRecord& record, const std::string& idx_name,
                           const std::string& prefix);

// What the rewrite does with index m, as the index conditions decide it.
struct IndexDecision {
  bool applies = false;       // the index applies (ApplyIndexCondition)
  std::string caption;        // its caption
  std::string default_value;  // its default value
  std::string condition;      // the condition in force
  bool written = false;       // the index gets a line
  std::string written_value;  // the value after "=" on that line
};
IndexDecision DecideIndex(DocumentRecord& record, int16_t m);

// The new content of the index file: IDOCU, SUBDOC, the index lines decided
// by the index conditions, then the kept "#", "$" and ">" lines of `old`.
std::string IndexFileContent(DocumentRecord& record, const std::string& old);

// Puts the values that document `doc` states exactly (an e-invoice, a tax
// QR) into the indexes that its type's map names, over what OCR read there;
// each index where they differ is a trace line.
void FillExactValues(DocumentRecord& record, const recognition::ExactValues& values,
                     const std::string& doc);

// The values of document `doc` (its name in the OCR work folder) read from
// its gathered area text `text`, as the server writes them: each index
// recognised in its area's piece by `read` (CrossCheckedReader(doc) when
// empty), the values that `exact` states filled in over them (each one that
// differs is a trace line), then, with OCRCORRIGE not 0, the checks that
// values make sense (each a trace line). The one reading of values that the
// server, the probe and the template workbench share. Returns the exact
// values filled in.
std::vector<recognition::ExactFill> ReadIndexValues(DocumentRecord& record, const std::string& text,
                                                    const recognition::ExactValues* exact,
                                                    const std::string& doc,
                                                    const IndexReader& read = {});

// The whole run: the area texts recognised, then `exact` (when given) filled
// in over them. True when it went through (also when the index file cannot
// be read, which leaves it unchanged); false after a failure, reported under
// "Error_FG100_OCR_UN_IDX_vv:". The index file is replaced atomically, and
// only when `may_write` (if given) says so just before: otherwise it stays
// as it was and the result is false.
bool IndexDocumentAreas(DocumentRecord& record, const recognition::ExactValues* exact = nullptr,
                        const std::function<bool()>& may_write = {});
