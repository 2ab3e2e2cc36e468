// Documents indexed from what they state exactly (an e-invoice, the tax QR
// of a document without areas to read) rather than from area texts.
#pragma once

#include <optional>
#include <string>

#include "imaging/page_qr.h"
#include "recognition/exact_values.h"
#include "templates/genidx.h"

struct QueueDoc;

// What the document states exactly, for the tools: its e-invoice's values,
// else those of the tax QR on its pages (each page decoded for it, a PDF
// page drawn by poppler); nullopt when it states nothing. `qr_codes` gets
// every QR code found, with its place (none when the e-invoice speaks or QR
// reading is off).
std::optional<recognition::ExactValues> DocumentExactValues(
    const DocumentRecord& record, std::vector<PageQrCode>* qr_codes = nullptr);

// When the index file names no supplier template, the issuer's own (the one
// that the program folder holds for `tax_id`), whose reading rules then
// apply; true when one was taken.
bool UseIssuerTemplate(DocumentRecord& record, const std::string& tax_id);

// Indexes document `doc` (in state `from`) from `values`: filled into the
// indexes of the type's map, the index conditions applied, the index file
// rewritten, and the answer by the supplier's level (".YA3" for "A", else
// ".YA2"); the level of the template's supplier, or of the first plan row of
// `tax_id` without a template. False when the document waits (the central
// database cannot be reached, a failure), reported under `label`.
bool IndexFromExactValues(DocumentRecord& record, const QueueDoc& doc, const char* from,
                          const recognition::ExactValues& values, const std::string& tax_id,
                          const char* label);
