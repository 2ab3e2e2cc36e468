/*
 * Opens a PDF held in memory and renders single pages into tightly packed 8-bit grey samples.
 * Loading, rendering and closing take one process-wide mutex, so documents on different threads
 * wait for one another; the copy of the finished pixels runs outside it. A failed or locked open
 * leaves a null document, which the other methods treat as having no pages.
 */
#include "imaging/pdf_render.h"

#include <cstring>
#include <mutex>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

namespace pdf_render {

namespace {

// The most pixels a drawn page may have: an A3 page at 600 ppi.
constexpr double kMostPixels = 7016.0 * 9921.0;

// poppler keeps process-wide state (fonts, its global parameters): one
// document is opened, drawn or closed at a time.
std::mutex& PopplerMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

struct PdfDocument::Impl {
  // Declared before `doc` so that it is destroyed after it: the document reads from this buffer.
  std::string bytes;
  std::unique_ptr<poppler::document> doc;
};

PdfDocument::PdfDocument(std::string bytes) : impl_(std::make_unique<Impl>()) {
  impl_->bytes = std::move(bytes);
  if (impl_->bytes.empty()) return;
  std::lock_guard<std::mutex> lock(PopplerMutex());
  impl_->doc.reset(poppler::document::load_from_raw_data(impl_->bytes.data(),
                                                         static_cast<int>(impl_->bytes.size())));
  if (impl_->doc && impl_->doc->is_locked()) impl_->doc.reset();
}

PdfDocument::~PdfDocument() {
  std::lock_guard<std::mutex> lock(PopplerMutex());
  // Closed here by hand because members are destroyed after the body ends, when the lock is
  // already released.
  impl_->doc.reset();
}

bool PdfDocument::ok() const { return impl_->doc != nullptr; }

int PdfDocument::pages() const { return impl_->doc ? impl_->doc->pages() : 0; }

bool PdfDocument::Draw(int index, double dpi, GreyPage& out) const {
  // Cleared first, so a failed call leaves an empty page and not the previous one.
  out = GreyPage();
  if (!impl_->doc || index < 0 || index >= impl_->doc->pages() || dpi <= 0) return false;
  poppler::image img;
  {
    std::lock_guard<std::mutex> lock(PopplerMutex());
    std::unique_ptr<poppler::page> page(impl_->doc->create_page(index));
    if (!page) return false;
    const poppler::rectf box = page->page_rect();
    // Page sizes are in points, 72 to the inch: A4 (595 x 842) at 300 dpi is about 2479 x 3508,
    // 8.7 million pixels against a limit of 69.6 million. Checked before rendering, so an
    // oversized page never gets its bitmap.
    if (box.width() / 72.0 * dpi * (box.height() / 72.0 * dpi) > kMostPixels) return false;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    img = renderer.render_page(page.get(), dpi, dpi);
  }
  if (!img.is_valid() || img.format() != poppler::image::format_gray8) return false;
  out.width = img.width();
  out.height = img.height();
  out.dpi = dpi;
  // poppler pads its rows; the samples are handed on without padding.
  out.samples.resize(static_cast<size_t>(out.width) * out.height);
  const char* rows = img.const_data();
  // Source and target step differently: with a width of 2479 and rows of 2480 bytes, row 1 is read
  // from offset 2480 and written at 2479.
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.samples.data() + static_cast<size_t>(y) * out.width,
                rows + static_cast<size_t>(y) * img.bytes_per_row(), out.width);
  return true;
}

}  // namespace pdf_render
