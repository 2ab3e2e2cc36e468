// The word boxes of chosen zones of a page, for the registration of a page
// that the page OCR did not read.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "qorscan_ocr/recognizer.h"

namespace qocr {

namespace {

// A JPEG is decoded at half size (libjpeg scales while decoding) when that
// leaves at least this resolution.
constexpr int kLeastDpi = 150;
constexpr double kMaxPixels = 150e6;  // as for any image the engine reads
// The skew is measured on the binarised page at about 150 dpi (a sweep at
// half that), up to this many degrees either way.
constexpr double kSkewRange = 3.0;
constexpr float kSkewConfidence = 2.0f;  // below this the rows of ink do not settle it

bool StopRequested(void* cancel_this, int) {
  return static_cast<const std::atomic<bool>*>(cancel_this)->load(std::memory_order_relaxed);
}

}  // namespace

ZonePage::~ZonePage() { pixDestroy(&pix_); }

bool ZonePage::Decode(const std::string& image, int dpi, bool full, std::string& why) {
  pixDestroy(&pix_);
  reduction_ = 1;
  const auto* data = reinterpret_cast<const l_uint8*>(image.data());
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (image.empty() || pixReadHeaderMem(data, image.size(), &format, &w, &h, &bps, &spp, &cmap) ||
      !(w > 0 && h > 0 && static_cast<double>(w) * h <= kMaxPixels)) {
    why = "la página no es una imagen legible";
    return false;
  }
  reduction_ = !full && format == IFF_JFIF_JPEG && dpi / 2 >= kLeastDpi ? 2 : 1;
  pix_ = reduction_ > 1 ? pixReadMemJpeg(data, image.size(), 0, reduction_, nullptr, 0)
                        : pixReadMem(data, image.size());
  if (pix_ == nullptr) {
    why = "la página no es una imagen legible";
    return false;
  }
  dpi_ = std::max(1, EffectiveDpi(dpi) / reduction_);
  return true;
}

bool ZonePage::MeasureSkew(double& angle) const {
  if (pix_ == nullptr) return false;
  Pix* ink = pixConvertTo1(pix_, 128);
  if (ink == nullptr) return false;
  // Leptonica's reductions are powers of two: the search at 150 dpi or
  // more, the sweep at half that.
  const int search = dpi_ >= 300 ? 2 : 1;
  l_float32 deskew = 0, conf = 0;
  const bool found = pixFindSkewSweepAndSearch(ink, &deskew, &conf, search * 2, search, kSkewRange,
                                               1.0f, 0.01f) == 0;
  pixDestroy(&ink);
  if (!found || conf < kSkewConfidence) return false;
  // Leptonica gives the turn that straightens the page.
  angle = -deskew;
  return true;
}

ReadResult Recognizer::ReadZoneWords(const ZonePage& page, const std::vector<Zone>& zones,
                                     const std::atomic<bool>& cancel, std::vector<WordBox>& words) {
  words.clear();
  const int reduction = page.reduction();
  api_->SetPageSegMode(tesseract::PSM_AUTO);
  int line = 0;
  for (const Zone& z : zones) {
    BOX* box = boxCreate(z.x / reduction, z.y / reduction, z.w / reduction, z.h / reduction);
    Pix* part = box ? pixClipRectangle(page.pix(), box, nullptr) : nullptr;
    boxDestroy(&box);
    if (part == nullptr) continue;
    pixSetResolution(part, page.dpi(), page.dpi());
    api_->SetImage(part);
    api_->SetSourceResolution(page.dpi());
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &StopRequested;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(&cancel);
    const bool recognised = api_->Recognize(&monitor) == 0 && !cancel.load();
    if (recognised) {
      std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
      int last = line - 1;
      if (it) {
        do {
          if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) last = line++;
          std::unique_ptr<char[]> t(it->GetUTF8Text(tesseract::RIL_WORD));
          int l, tp, r, b;
          if (!t || !it->BoundingBox(tesseract::RIL_WORD, &l, &tp, &r, &b)) continue;
          words.push_back({z.x + l * reduction, z.y + tp * reduction, (r - l) * reduction,
                           (b - tp) * reduction, last, t.get()});
        } while (it->Next(tesseract::RIL_WORD));
      }
    }
    api_->Clear();
    pixDestroy(&part);
    if (cancel.load()) return ReadResult::kCancelled;
  }
  return ReadResult::kText;
}

}  // namespace qocr
