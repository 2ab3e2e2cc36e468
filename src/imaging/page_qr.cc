/*
 * Finds the QR codes on a document's pages and records each with its page, its pixel corners and
 * the resolution they were measured at. ReadDocumentQrCodes walks the page files and sends each
 * one down the PDF path, which draws page after page, or the image path, which decodes the file
 * once. Both paths end in AddCodes, so results stay in page order and look alike whatever the
 * source. Corners stay in pixels until QrBoxMm turns them into millimetres with the stored
 * resolution.
 */
#include "imaging/page_qr.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "config/page_formats.h"
#include "imaging/image_properties.h"
#include "imaging/magick.h"
#include "imaging/pdf_render.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "runtime/logs.h"
#include "templates/genidx.h"

namespace {

constexpr char kQrLabel[] = "QR";

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Unreadable symbols are kept too, with empty text but valid corners, so callers that count
// entries count them as well. `found` is taken by value so that its texts can be moved out.
void AddCodes(std::vector<PageQrCode>& out, std::vector<tax_qr::DecodedQr> found, int page,
              int pdf_page, double dpi_x, double dpi_y) {
  for (tax_qr::DecodedQr& q : found) {
    PageQrCode c;
    c.page = page;
    c.pdf_page = pdf_page;
    c.readable = q.readable;
    if (q.readable) c.text = std::move(q.text);
    c.corners = q.corners;
    c.dpi_x = dpi_x;
    c.dpi_y = dpi_y;
    out.push_back(std::move(c));
  }
}

void TraceCost(const std::string& doc, int page, size_t codes, int64_t ms,
               const std::string& more) {
  if (doc.empty()) return;
  AddTraceLine(kQrLabel, 0,
               doc + Es(", página ") + std::to_string(page) + ": " + std::to_string(codes) +
                   Es(" códigos QR en ") + std::to_string(ms) + " ms" + more);
}

// The codes of an image page, decoded for them as the area cut decodes it.
std::vector<PageQrCode> ImageQrCodes(const std::string& bytes, const std::string& format, int page,
                                     const std::string& doc) {
  const auto start = Clock::now();
  const magick::Page decoded(bytes, format);
  // Leaving here also skips the trace line, so a page without samples is not logged as looked at.
  if (!decoded.ok() || !decoded.from_samples()) return {};
  const ImageProperties props = ImagePropertiesOfBytes(bytes, format);
  std::vector<PageQrCode> out = DecodedPageQrCodes(decoded, props.dpi_x, props.dpi_y, page);
  TraceCost(doc, page, out.size(), MsSince(start), "");
  return out;
}

}  // namespace

std::vector<PageQrCode> DecodedPageQrCodes(const magick::Page& decoded, double dpi_x, double dpi_y,
                                           int page) {
  std::vector<PageQrCode> out;
  const unsigned char* data = nullptr;
  int width = 0, height = 0, components = 0;
  if (!decoded.ok() || !decoded.Samples(data, width, height, components)) return out;
  // The decoder is given the horizontal resolution only; dpi_y is just stored for QrBoxMm. The 0
  // marks an image page.
  AddCodes(out, tax_qr::DecodeQrCodes(data, width, height, components, dpi_x), page, 0, dpi_x,
           dpi_y);
  return out;
}

QrBox QrBoxMm(const PageQrCode& code) {
  QrBox box;
  if (code.dpi_x <= 0 || code.dpi_y <= 0) return box;
  // Starts from the first corner and widens over all four, so a turned symbol gets the upright
  // rectangle that holds it.
  int left = code.corners[0].x, right = left, top = code.corners[0].y, bottom = top;
  for (const tax_qr::QrPoint& p : code.corners) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // Pixels to millimetres: at 300 dpi a left edge at pixel 1890 gives 1890 * 25.4 / 300 = 160.02
  // mm. Each axis uses its own resolution, as the two may differ.
  box.x_mm = left * 25.4 / code.dpi_x;
  box.y_mm = top * 25.4 / code.dpi_y;
  box.w_mm = (right - left) * 25.4 / code.dpi_x;
  box.h_mm = (bottom - top) * 25.4 / code.dpi_y;
  return box;
}

std::vector<PageQrCode> PdfQrCodes(const std::string& bytes, int page, const std::string& doc) {
  std::vector<PageQrCode> out;
  const auto start = Clock::now();
  const pdf_render::PdfDocument pdf(bytes);
  // A PDF that could not be opened has 0 pages, so the loop does not run; one of 12 pages has its
  // first ten read.
  const int pages = std::min(pdf.pages(), kMostPdfQrPages);
  for (int i = 0; i < pages; ++i) {
    // The first page's time counts from before the PDF was opened, so the cost of opening shows in
    // its trace line.
    const auto page_start = i == 0 ? start : Clock::now();
    pdf_render::GreyPage drawn;
    // A page that cannot be drawn is passed over without a trace line, and the later ones are
    // still tried.
    if (!pdf.Draw(i, kPdfQrDpi, drawn)) continue;
    const int64_t draw_ms = MsSince(page_start);
    const size_t before = out.size();
    AddCodes(out,
             tax_qr::DecodeQrCodes(drawn.samples.data(), drawn.width, drawn.height, 1, drawn.dpi),
             page, i + 1, drawn.dpi, drawn.dpi);
    TraceCost(doc, page, out.size() - before, MsSince(page_start),
              Es(" (página ") + std::to_string(i + 1) + Es(" del PDF, dibujada en ") +
                  std::to_string(draw_ms) + " ms)");
  }
  return out;
}

std::vector<PageQrCode> ReadDocumentQrCodes(const DocumentRecord& g, bool pdf_only,
                                            const std::string& doc) {
  std::vector<PageQrCode> found;
  auto& fs = *platform::Plat().fs;
  for (size_t p = 0; p < g.pages.size(); ++p) {
    const std::string& path = g.pages[p];
    const std::string format = PageFormatOfName(path);
    const bool pdf = format == "PDF";
    if (path.empty() || (pdf_only && !pdf)) continue;
    try {
      if (!fs.FileExists(path) || !PageFileProblem(path).empty()) continue;
      const std::string bytes = fs.ReadAll(path);
      // Numbered by position in the record, so skipped files still count: with an empty first
      // path, the second file's codes carry page 2.
      const int page = static_cast<int>(p) + 1;
      // Collected apart from `found`, so a file that throws halfway adds none of its codes and the
      // loop goes on with the next file.
      std::vector<PageQrCode> codes =
          pdf ? PdfQrCodes(bytes, page, doc) : ImageQrCodes(bytes, format, page, doc);
      for (PageQrCode& c : codes) found.push_back(std::move(c));
    } catch (const std::exception&) {
      // A page that cannot be read has no codes; its reader reports it.
    }
  }
  return found;
}
