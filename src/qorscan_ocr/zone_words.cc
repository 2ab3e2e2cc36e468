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

#include "platform/process.h"
#include "qorscan_ocr/leptonica_ptr.h"
#include "qorscan_ocr/recognizer.h"
#include "runtime/share_out.h"

namespace qocr {

namespace {

// A JPEG is decoded at half size (libjpeg scales while decoding) when that
// leaves at least this resolution.
constexpr int kLeastDpi = 150;
constexpr double kMaxPixels = 150e6;  // as for any image the engine reads
// The skew is measured on the binarised page at about 150 dpi (a sweep at
// half that), up to this many degrees either way.
constexpr double kSkewRange = 3.0;
constexpr double kSweepStep = 0.5, kFineStep = 0.05;  // degrees
// Below this ratio of the sweep's best score to its worst the rows of ink
// do not settle the skew.
constexpr double kSkewConfidence = 2.0;

// Threads that go through a page at once: four, no more than the processors
// the process may use.
size_t SideBySide() { return static_cast<size_t>(std::clamp(platform::UsableCpus(), 1, 4)); }

bool StopRequested(void* cancel_this, int) {
  return static_cast<const std::atomic<bool>*>(cancel_this)->load(std::memory_order_relaxed);
}

}  // namespace

bool ZonePage::Decode(const std::string& image, int dpi, bool full, std::string& why) {
  pix_.reset();
  ink_.reset();
  reduction_ = 1;
  const auto* data = reinterpret_cast<const l_uint8*>(image.data());
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (image.empty() || pixReadHeaderMem(data, image.size(), &format, &w, &h, &bps, &spp, &cmap) ||
      !(w > 0 && h > 0 && static_cast<double>(w) * h <= kMaxPixels)) {
    why = "la página no es una imagen legible";
    return false;
  }
  reduction_ = !full && format == IFF_JFIF_JPEG && dpi / 2 >= kLeastDpi ? 2 : 1;
  pix_.reset(reduction_ > 1 ? pixReadMemJpeg(data, image.size(), 0, reduction_, nullptr, 0)
                            : pixReadMem(data, image.size()));
  if (!pix_) {
    why = "la página no es una imagen legible";
    return false;
  }
  dpi_ = std::max(1, EffectiveDpi(dpi) / reduction_);
  if (!full) ink_.reset(pixConvertTo1(pix_.get(), 128));
  return true;
}

namespace {

// Rows [from, to) of the grey image made from 8-bit samples of `C`
// components (grey as Leptonica makes it from RGB: its default weights),
// each pixel the mean of R x R samples, into `out`; and, when `ink` is
// given, the ink as Leptonica's threshold makes it (dark below 128), a word
// of 32 pixels at a time.
template <int C, int R>
void GreyRows(const unsigned char* data, size_t row, int from, int to, int w, l_uint32* out,
              int wpl, l_uint32* ink, int ink_wpl) {
  auto grey = [](const unsigned char* p) {
    if constexpr (C == 1) {
      return static_cast<int>(p[0]);
    } else {
      return (p[0] * 3 + p[1] * 5 + p[2] * 2 + 5) / 10;
    }
  };
  for (int y = from; y < to; ++y) {
    l_uint32* line = out + static_cast<size_t>(y) * wpl;
    l_uint32* bits = ink ? ink + static_cast<size_t>(y) * ink_wpl : nullptr;
    const unsigned char* a = data + static_cast<size_t>(y) * R * row;
    const unsigned char* b = a + (R - 1) * row;
    l_uint32 word = 0;
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = a + static_cast<size_t>(R * C) * x;
      int v;
      if constexpr (R == 1) {
        v = grey(p);
      } else {
        const unsigned char* q = b + static_cast<size_t>(R * C) * x;
        v = (grey(p) + grey(p + C) + grey(q) + grey(q + C) + 2) / 4;
      }
      SET_DATA_BYTE(line, x, v);
      word = (word << 1) | (v < 128 ? 1u : 0u);
      if ((x & 31) == 31) {
        if (bits) bits[x >> 5] = word;
        word = 0;
      }
    }
    if (bits && (w & 31)) bits[w >> 5] = word << (32 - (w & 31));
  }
}

}  // namespace

bool ZonePage::FromSamples(const unsigned char* data, int width, int height, int components,
                           int dpi, bool full, std::string& why) {
  pix_.reset();
  ink_.reset();
  reduction_ = 1;
  if (data == nullptr || width <= 0 || height <= 0 || (components != 1 && components != 3) ||
      static_cast<double>(width) * height > kMaxPixels) {
    why = "la página no es una imagen legible";
    return false;
  }
  reduction_ = !full && dpi / 2 >= kLeastDpi && width >= 2 && height >= 2 ? 2 : 1;
  const int r = reduction_, w = width / r, h = height / r;
  pix_.reset(pixCreate(w, h, 8));
  if (!full) ink_.reset(pixCreate(w, h, 1));
  if (!pix_ || (!full && !ink_)) {
    pix_.reset();
    ink_.reset();
    why = "la página no es una imagen legible";
    return false;
  }
  l_uint32* out = pixGetData(pix_.get());
  const int wpl = pixGetWpl(pix_.get());
  l_uint32* ink = ink_ ? pixGetData(ink_.get()) : nullptr;
  const int ink_wpl = ink_ ? pixGetWpl(ink_.get()) : 0;
  const size_t row = static_cast<size_t>(width) * components;
  auto rows = [&](int from, int to) {
    if (components == 1 && r == 2) {
      GreyRows<1, 2>(data, row, from, to, w, out, wpl, ink, ink_wpl);
    } else if (components == 1) {
      GreyRows<1, 1>(data, row, from, to, w, out, wpl, ink, ink_wpl);
    } else if (r == 2) {
      GreyRows<3, 2>(data, row, from, to, w, out, wpl, ink, ink_wpl);
    } else {
      GreyRows<3, 1>(data, row, from, to, w, out, wpl, ink, ink_wpl);
    }
  };
  // A page's megabytes are gone through in four bands, side by side.
  constexpr int kBands = 4;
  ShareOut(kBands, SideBySide(), [&](size_t, size_t i) {
    rows(h * static_cast<int>(i) / kBands, h * static_cast<int>(i + 1) / kBands);
  });
  dpi_ = std::max(1, EffectiveDpi(dpi) / reduction_);
  pixSetResolution(pix_.get(), dpi_, dpi_);
  if (ink_) pixSetResolution(ink_.get(), dpi_, dpi_);
  return true;
}

int ZonePage::width() const { return pix_ ? pixGetWidth(pix_.get()) * reduction_ : 0; }
int ZonePage::height() const { return pix_ ? pixGetHeight(pix_.get()) * reduction_ : 0; }

namespace {

constexpr double kRadian = 3.14159265358979323846 / 180;

// How sharply the rows of ink of `ink` stand out when it is sheared by
// `degrees` about its middle: the sum of the squared differences between
// the ink of neighbouring rows, greatest when the text lines lie level.
double RowScore(Pix* ink, double degrees) {
  const PixPtr sheared(
      pixVShearCenter(nullptr, ink, static_cast<float>(degrees * kRadian), L_BRING_IN_WHITE));
  l_float32 sum = 0;
  if (!sheared || pixFindDifferentialSquareSum(sheared.get(), &sum) != 0) sum = 0;
  return sum;
}

// The scores of `angles`, worked out side by side.
std::vector<double> RowScores(Pix* ink, const std::vector<double>& angles) {
  std::vector<double> scores(angles.size());
  ShareOut(angles.size(), SideBySide(),
           [&](size_t, size_t i) { scores[i] = RowScore(ink, angles[i]); });
  return scores;
}

// The angle of the best score, between its neighbours by the parabola
// through the three; false when it is at either end.
bool Peak(const std::vector<double>& angles, const std::vector<double>& scores, double step,
          double& peak) {
  size_t best = 0;
  for (size_t i = 1; i < scores.size(); ++i)
    if (scores[i] > scores[best]) best = i;
  if (best == 0 || best + 1 == scores.size()) return false;
  const double y0 = scores[best - 1], y1 = scores[best], y2 = scores[best + 1];
  const double bend = y0 - 2 * y1 + y2;
  peak = angles[best] + (bend < 0 ? step * (y0 - y2) / (2 * bend) : 0);
  return true;
}

}  // namespace

bool ZonePage::MeasureSkew(double& angle) const {
  if (ink_ == nullptr) return false;
  // A sweep of the whole range every half degree at half the resolution,
  // then every twentieth of a degree around its best at the full one; the
  // shears of each are worked out side by side.
  std::vector<double> scores;
  std::vector<double> sweep;
  {
    const PixPtr half(pixReduceRankBinaryCascade(ink_.get(), 1, 0, 0, 0));
    if (!half) return false;
    for (double a = -kSkewRange; a <= kSkewRange + 1e-9; a += kSweepStep) sweep.push_back(a);
    scores = RowScores(half.get(), sweep);
  }
  const double most = *std::max_element(scores.begin(), scores.end());
  const double least = *std::min_element(scores.begin(), scores.end());
  double rough = 0;
  if (!(least > 0 && most / least >= kSkewConfidence) || !Peak(sweep, scores, kSweepStep, rough))
    return false;
  std::vector<double> fine;
  for (int k = -6; k <= 6; ++k) fine.push_back(rough + k * kFineStep);
  double straightening = 0;
  if (!Peak(fine, RowScores(ink_.get(), fine), kFineStep, straightening)) return false;
  // The shear that levels the lines turns the page back.
  angle = -straightening;
  return true;
}

std::vector<WordBox> ZonePage::InkWords(int x, int y, int w, int h) const {
  std::vector<WordBox> words;
  if (pix_ == nullptr) return words;
  const int r = reduction_;
  const BoxPtr box(boxCreate(x / r, y / r, std::max(1, w / r), std::max(1, h / r)));
  const PixPtr ink(box && ink_ ? pixClipRectangle(ink_.get(), box.get(), nullptr) : nullptr);
  if (!ink) return words;
  // Leptonica joins letters into words by their spacing; a word's box is
  // at least 2 pixels and at most a text line's size at this resolution.
  const int most_w = std::max(8, pixGetWidth(ink.get())), most_h = std::max(8, dpi_ / 2);
  BOXA* found_boxes = nullptr;
  NUMA* found_lines = nullptr;
  const bool found =
      pixGetWordBoxesInTextlines(ink.get(), 2, 2, most_w, most_h, &found_boxes, &found_lines) == 0;
  const BoxaPtr boxes(found_boxes);
  const NumaPtr lines(found_lines);
  if (!found || !boxes) return words;
  const int n = boxaGetCount(boxes.get());
  for (int i = 0; i < n; ++i) {
    l_int32 bx, by, bw, bh, line = 0;
    if (boxaGetBoxGeometry(boxes.get(), i, &bx, &by, &bw, &bh) ||
        numaGetIValue(lines.get(), i, &line))
      continue;
    words.push_back({x + bx * r, y + by * r, bw * r, bh * r, line, ""});
  }
  return words;
}

ReadResult Recognizer::ReadZoneWords(const ZonePage& page, const std::vector<Zone>& zones,
                                     const std::atomic<bool>& cancel, std::vector<WordBox>& words,
                                     bool one_line) {
  words.clear();
  const int reduction = page.reduction();
  // A single line is read raw: no layout analysis, the piece itself is
  // the line (a tenth less work for the few letters of a label).
  api_->SetPageSegMode(one_line ? tesseract::PSM_RAW_LINE : tesseract::PSM_AUTO);
  int line = 0;
  for (const Zone& z : zones) {
    const BoxPtr box(boxCreate(z.x / reduction, z.y / reduction, z.w / reduction, z.h / reduction));
    PixPtr part(box ? pixClipRectangle(page.pix(), box.get(), nullptr) : nullptr);
    if (!part) continue;
    // A page below 150 dpi (a receipt) is read scaled up, as the engine
    // reads it; its boxes come back in the page's own pixels.
    int dpi = page.dpi();
    double scale = 1.0;
    if (reduction == 1 && dpi < kLeastDpi) {
      const double f = UpscaleFactor(dpi, pixGetWidth(part.get()), pixGetHeight(part.get()));
      if (PixPtr up{f > 1.0 ? ScaledUp(part.get(), dpi, f) : nullptr}) {
        part = std::move(up);
        scale = f;
        dpi = static_cast<int>(dpi * f + 0.5);
      }
    }
    pixSetResolution(part.get(), dpi, dpi);
    api_->SetImage(part.get());
    api_->SetSourceResolution(dpi);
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
          const double k = reduction / scale;
          words.push_back({z.x + static_cast<int>(l * k), z.y + static_cast<int>(tp * k),
                           static_cast<int>((r - l) * k), static_cast<int>((b - tp) * k), last,
                           t.get()});
        } while (it->Next(tesseract::RIL_WORD));
      }
    }
    api_->Clear();
    if (cancel.load()) return ReadResult::kCancelled;
  }
  return ReadResult::kText;
}

}  // namespace qocr
