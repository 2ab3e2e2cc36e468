// Documents whose page is an electronic invoice (an XML e-invoice, or a PDF
// with one attached) are not read by OCR: their text is a rendering of the
// invoice and their index values come from it, through the document type's
// map of exact values.
#pragma once

#include <optional>
#include <string>

#include "einvoice/einvoice.h"
#include "recognition/exact_values.h"
#include "templates/genidx.h"

struct DocumentEInvoice {
  enum class Found { kNone, kRead, kRefused };
  Found found = Found::kNone;
  std::optional<einvoice::EInvoice> invoice;
  std::string reason;  // kRefused: why (Spanish)
  std::string page;    // the page that holds it (or was refused)
  bool pdf = false;    // the page is a PDF (its image may still be cut)
};

// The first page of `record` that is an e-invoice. Image pages (JPEG, TIFF,
// PNG by their names) are not opened; a PDF is one only when it carries an
// e-invoice; any other page is one when it is XML, and refused (with its
// reason) when it is XML that is no readable e-invoice or too large.
DocumentEInvoice FindEInvoice(const DocumentRecord& record);

// The invoice's values as exact values.
recognition::ExactValues EInvoiceExactValues(const einvoice::EInvoice& invoice);

// The trace text saying that document `base` is an e-invoice, its format and
// whether it carries a signature (never verified).
std::string EInvoiceNote(const std::string& base, const einvoice::EInvoice& invoice);

struct QueueDoc;

// Indexes document `doc` (in state `from`) from its e-invoice `einv`: the
// supplier template of the issuer's tax identifier when the index file names
// none, the exact values filled in, the index conditions applied, the index
// file rewritten, and the answer by the supplier's level (".YA3" for "A",
// else ".YA2"). False when the document waits (the central database cannot
// be reached, a failure, reported under `label`).
bool IndexFromEInvoice(DocumentRecord& record, const QueueDoc& doc, const char* from,
                       const DocumentEInvoice& einv, const char* label);

// The document text of an e-invoice: its rendering with CR LF line ends.
std::string EInvoiceDocumentText(const einvoice::EInvoice& invoice);
