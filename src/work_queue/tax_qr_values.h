// The tax QR code of a paper invoice (VERI*FACTU, TicketBAI): the issuer's
// tax identifier, the invoice's number, date and total, read from the code
// found on its pages as they are decoded for the area cut. Its values fill
// the indexes that the document type's [VALORES] map names, over what OCR
// read of the printed ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/area_cut.h"
#include "imaging/page_qr.h"
#include "recognition/exact_values.h"

// LEERQR not 0: the pages' QR codes are read.
bool TaxQrReadingOn();

// The first tax QR among `texts` as exact values; nullopt when there is none.
// A tax QR that fails its checks (tax identifier, date, amount) is passed
// over with a trace line naming document `doc`; other QR codes (payment
// codes, links) are passed over silently.
std::optional<recognition::ExactValues> TaxQrValues(const std::vector<PageQrText>& texts,
                                                    const std::string& doc);

// The texts of the codes that could be read, in their order.
std::vector<PageQrText> QrTextsOf(const std::vector<PageQrCode>& codes);

// Adds to `texts` those of the codes on the document's PDF pages, which the
// area cut does not decode (each drawn once by poppler, in process, with a
// "QR" trace line naming document `doc`), keeping the page order.
void AddPdfPageQrTexts(const DocumentRecord& record, const std::string& doc,
                       std::vector<PageQrText>& texts);

// The codes' texts kept for document `idx_name` in the OCR work folder until
// it is indexed (SaveQrTexts with none removes the file).
void SaveQrTexts(const std::string& idx_name, const std::vector<PageQrText>& texts);
std::vector<PageQrText> LoadQrTexts(const std::string& idx_name);
void DeleteQrTexts(const std::string& idx_name);
