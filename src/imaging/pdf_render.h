// The pages of a PDF drawn in process by poppler, in grey, for reading what
// is drawn on them (the tax QR code of an invoice printed to PDF or scanned
// into one): ImageMagick, under the program's policy, reads no PDF.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pdf_render {

// A drawn page: `height` rows of `width` grey samples, top to bottom, no
// padding, at `dpi` pixels per inch.
struct GreyPage {
  std::vector<unsigned char> samples;
  int width = 0, height = 0;
  double dpi = 0;
};

// One PDF, opened once for drawing any of its pages.
class PdfDocument {
 public:
  // The PDF in `bytes` (copied: poppler reads from them while the document
  // lives). !ok() for bytes that are no PDF or one protected by a password.
  explicit PdfDocument(std::string bytes);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool ok() const;
  int pages() const;
  // Draws page `index` (from 0) at `dpi`; false when there is no such page,
  // it would be larger than an A3 page at 600 ppi, or poppler cannot draw it.
  bool Draw(int index, double dpi, GreyPage& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pdf_render
