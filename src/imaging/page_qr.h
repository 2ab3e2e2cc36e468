// The QR codes of a document's pages with where they lie on the page, for
// the tools that show them (qorscan-probe, the template workbench) and for
// the pages that the area cut does not decode: a PDF page is drawn by
// poppler, in process, once for all its codes; any other page is decoded
// once from its 8-bit samples.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tax_qr/qr_decode.h"

struct DocumentRecord;
namespace magick {
class Page;
}

struct PageQrCode {
  int page = 0;      // 1 = the document's first page (its file)
  int pdf_page = 0;  // the page within a PDF file, from 1; 0 for an image page
  std::string text;  // the code's content, as read; "" when it could not be read
  bool readable = false;
  // The symbol's corners in the page's pixels (top left, top right, bottom
  // right, bottom left as the symbol is drawn) and the page's resolution
  // (for a PDF page, the one it was drawn at).
  std::array<tax_qr::QrPoint, 4> corners{};
  double dpi_x = 0, dpi_y = 0;
};

// The rectangle around a code's corners, in millimetres from the page's top
// left corner; all 0 when the page's resolution is unknown.
struct QrBox {
  double x_mm = 0, y_mm = 0, w_mm = 0, h_mm = 0;
};
QrBox QrBoxMm(const PageQrCode& code);

// The resolution a PDF page is drawn at for its codes: the OCR engine's.
inline constexpr double kPdfQrDpi = 300;
// The most pages of one PDF file that are looked at for codes.
inline constexpr int kMostPdfQrPages = 10;

// The codes on every page of the document, page by page. With `pdf_only`,
// only the pages that are PDF files (those the area cut cannot decode).
// With `doc` (the document's base name) not empty, each page that was looked
// at gets a "QR" trace line with its count of codes and its cost.
std::vector<PageQrCode> ReadDocumentQrCodes(const DocumentRecord& record, bool pdf_only = false,
                                            const std::string& doc = "");

// The codes of a page decoded for the area cut (from its 8-bit samples; a
// page that ImageMagick read whole has none and gives none), at the page's
// resolution; `page` the document's page it is.
std::vector<PageQrCode> DecodedPageQrCodes(const magick::Page& decoded, double dpi_x, double dpi_y,
                                           int page);

// The codes of one PDF file's bytes, `page` the document's page it is.
std::vector<PageQrCode> PdfQrCodes(const std::string& bytes, int page, const std::string& doc = "");
