#include "qorscan_ocr/recognizer.h"

#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "config/page_formats.h"
#include "platform/file_system.h"
#include "qorscan_ocr/engine.h"
#include "qorscan_ocr/leptonica_ptr.h"

namespace qocr {

namespace {

constexpr int kPdfDpi = 300;
// Images scaled up from below this resolution are smoothed too (ScaledUp).
constexpr int kSmoothedBelowDpi = 150;

constexpr int kLeastDenoisedDpi = 150;

// The most pixels an image or a PDF page may have: an A4 page at 1200 dpi
// holds 140 million. A header that declares more is not decoded (a 40000 x
// 40000 JPEG would take gigabytes, once per worker that meets one).
constexpr double kMaxPixels = 150e6;

bool TooManyPixels(double width, double height) {
  return !(width > 0 && height > 0 && width * height <= kMaxPixels);
}

// poppler keeps process-wide state; PDF pages are rare, so they are rendered
// one at a time.
std::mutex& PdfMutex() {
  static std::mutex m;
  return m;
}

bool CancelRequested(void* cancel_this, int) {
  return static_cast<const std::atomic<bool>*>(cancel_this)->load(std::memory_order_relaxed);
}

tesseract::PageSegMode PsmFor(Layout layout) {
  switch (layout) {
    case Layout::kSingleArea:
      return tesseract::PSM_SINGLE_BLOCK;
    case Layout::kAreaMosaic:
      // Areas stacked from the top with their separators: one column, read in order.
      return tesseract::PSM_SINGLE_COLUMN;
    case Layout::kPage:
      break;
  }
  return tesseract::PSM_AUTO;
}

std::string BaseName(const std::string& path) {
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

// Why the image at `path` is not read: its first bytes are not those of the
// format its name says (Leptonica and poppler would read it as whatever
// they find). "" when they are, or when the file cannot be read (its reader
// then says why).
std::string ContentProblem(const std::string& path) {
  try {
    return PageContentProblem(BaseName(path), platform::ReadFileStart(path, kFormatSignatureBytes));
  } catch (const std::exception&) {
    return "";
  }
}

bool EndsWithPdf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return ext == ".pdf";
}

// The grey pixels of an image, one byte each, row after row.
std::vector<unsigned char> GreyBytes(Pix* pix, int& w, int& h) {
  const PixPtr gray(pixConvertTo8(pix, 0));
  if (!gray) return {};
  w = pixGetWidth(gray.get());
  h = pixGetHeight(gray.get());
  const l_uint32* data = pixGetData(gray.get());
  const int wpl = pixGetWpl(gray.get());
  std::vector<unsigned char> bytes(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const l_uint32* row = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < w; ++x) bytes[static_cast<size_t>(y) * w + x] = GET_DATA_BYTE(row, x);
  }
  return bytes;
}

// How a mosaic of areas is read (MosaicReading).
std::vector<MosaicRead> ReadingOf(Pix* pix, int dpi, const std::vector<MosaicRows>& separators) {
  int w = 0, h = 0;
  const std::vector<unsigned char> bytes = GreyBytes(pix, w, h);
  if (bytes.empty()) return {};
  return MosaicReading(bytes.data(), w, h, w, dpi, separators);
}

// The separators that the mosaic's file says; none when it cannot be read
// (the pixels are read by Leptonica, which says why).
std::vector<MosaicRows> MosaicSeparatorsOf(const std::string& path) {
  // The comment comes right after the file's JFIF heading.
  constexpr size_t kHeadBytes = 64 * 1024;
  try {
    return JpegMosaicSeparators(platform::ReadFileStart(path, kHeadBytes));
  } catch (const std::exception&) {
    return {};
  }
}

// An area on the grey noise of a scan (GreyBackground).
bool OnGreyNoise(Pix* pix, int dpi) {
  int w = 0, h = 0;
  const std::vector<unsigned char> bytes = GreyBytes(pix, w, h);
  return !bytes.empty() && GreyBackground(bytes.data(), w, h, w, dpi);
}

// Share of ink pixels of `ink` in the rectangle, 0 when it lies outside.
double InkShare(Pix* ink, int x, int y, int w, int h) {
  const int iw = pixGetWidth(ink), ih = pixGetHeight(ink);
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(iw, x + w), y1 = std::min(ih, y + h);
  if (x1 <= x0 || y1 <= y0) return 0;
  const BoxPtr box(boxCreate(x0, y0, x1 - x0, y1 - y0));
  l_int32 count = 0;
  pixCountPixelsInRect(ink, box.get(), &count, nullptr);
  return static_cast<double>(count) / ((x1 - x0) * (y1 - y0));
}

// Rules of `ink` one way: runs of at least `len` pixels (the gaps of a
// blurred, noisy scan bridged) thinner than `thin` the other way, with
// (almost) no ink on either side along them. A word's letters bridged make
// a block far thicker than a rule, and the crossbars of «4444» or the tops
// of «7777» that join into a thin run have their strokes beside it.
PixPtr Rules(Pix* ink, int len, int thin, int side, bool across) {
  const PixPtr bridged(across ? pixCloseBrick(nullptr, ink, 5, 1)
                              : pixCloseBrick(nullptr, ink, 1, 5));
  if (!bridged) return nullptr;
  PixPtr runs(across ? pixOpenBrick(nullptr, bridged.get(), len, 1)
                     : pixOpenBrick(nullptr, bridged.get(), 1, len));
  if (!runs) return nullptr;
  const PixPtr thick(across ? pixOpenBrick(nullptr, runs.get(), 1, thin)
                            : pixOpenBrick(nullptr, runs.get(), thin, 1));
  if (!thick) return nullptr;
  pixSubtract(runs.get(), runs.get(), thick.get());
  const BoxaPtr boxes(pixConnCompBB(runs.get(), 8));
  const int n = boxes ? boxaGetCount(boxes.get()) : 0;
  for (int i = 0; i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
    const double before =
        across ? InkShare(ink, x, y - side, w, side) : InkShare(ink, x - side, y, side, h);
    const double after =
        across ? InkShare(ink, x, y + h, w, side) : InkShare(ink, x + w, y, side, h);
    if (std::max(before, after) >= 0.1) {
      const BoxPtr box(boxCreate(x, y, w, h));
      pixClearInRect(runs.get(), box.get());
    }
  }
  return runs;
}

}  // namespace

PixPtr ScaledUp(Pix* pix, int dpi, double factor) {
  PixPtr up(pixScale(pix, static_cast<float>(factor), static_cast<float>(factor)));
  if (!up || dpi >= kSmoothedBelowDpi) return up;
  // Smoothed over about 0.1 mm: the steps that the interpolation leaves
  // along the strokes of a 72 dpi print are read as parts of the letters
  // (measured on the scan-quality corpus's receipts: more of their values
  // read than without).
  constexpr float kSpreadAt300 = 1.2f;
  const PixPtr gray(pixConvertTo8(up.get(), 0));
  L_KERNEL* kernel = makeGaussianKernel(3, 3, kSpreadAt300, 1.0f);
  PixPtr smooth(gray && kernel ? pixConvolve(gray.get(), kernel, 8, 1) : nullptr);
  kernelDestroy(&kernel);
  return smooth ? std::move(smooth) : std::move(up);
}

PixPtr WithoutRules(Pix* pix, int dpi) {
  PixPtr gray(pixConvertTo8(pix, 0));
  if (!gray) return nullptr;
  const int len = std::max(8, dpi * 8 / 25);
  const int thin = std::max(3, dpi * 7 / 254);  // 0.7 mm
  const int side = std::max(2, dpi * 4 / 254);  // 0.4 mm
  // A rule of a blurred scan is grey rather than black.
  const PixPtr ink(pixThresholdToBinary(gray.get(), 170));
  if (!ink) return nullptr;
  const PixPtr across = Rules(ink.get(), len, thin, side, true);
  const PixPtr down = Rules(ink.get(), len, thin, side, false);
  if (!across || !down) return nullptr;
  pixOr(across.get(), across.get(), down.get());
  const PixPtr rules(pixDilateBrick(nullptr, across.get(), 3, 3));
  if (!rules) return nullptr;
  pixSetMasked(gray.get(), rules.get(), 255);
  return gray;
}

PixPtr WithoutShade(Pix* pix, int dpi) {
  // A shade's paper, and what counts as paper once lifted.
  constexpr int kLightest = 240, kDarkest = 150, kPaper = 235;
  // Beside a shade the blurred edge of its box, lighter than this, is paper too.
  constexpr int kEdge = 200;
  if (pixGetDepth(pix) != 8 || pixGetColormap(pix)) return nullptr;
  const int w = pixGetWidth(pix), h = pixGetHeight(pix);
  // Nothing to do where no pixel could be on a shade (every fourth pixel
  // of every fourth row looked at).
  NumaPtr histogram(pixGetGrayHistogram(pix, 4));
  if (!histogram) return nullptr;
  double shaded = 0;
  for (int v = kDarkest; v < kLightest; ++v) {
    l_float32 n = 0;
    numaGetFValue(histogram.get(), v, &n);
    shaded += n;
  }
  if (shaded < 0.02 * (w / 4) * (h / 4)) return nullptr;
  const int size = std::max(3, dpi * 15 / 254) | 1;  // 1.5 mm, odd
  // Then a look at a quarter of the size (every fourth pixel, closed):
  // without a shade of 2 mm by 2 mm there, there is none, which is the rule
  // (print on white paper rings grey beside its strokes and rules, a scan's
  // paper is noise). Only then the whole picture.
  {
    const int small_size = std::max(3, size / 4) | 1;
    const PixPtr small(pixScaleBySampling(pix, 0.25f, 0.25f));
    if (!small) return nullptr;
    const PixPtr small_paper(pixCloseGray(small.get(), small_size, small_size));
    if (!small_paper) return nullptr;
    const PixPtr lighter(pixThresholdToBinary(small_paper.get(), kLightest));
    const PixPtr darker(pixThresholdToBinary(small_paper.get(), kDarkest));
    if (!lighter || !darker) return nullptr;
    pixSubtract(lighter.get(), lighter.get(), darker.get());
    const int block = std::max(2, dpi * 2 / 254 / 4);  // 2 mm
    const PixPtr solid(pixOpenBrick(nullptr, lighter.get(), block, block));
    l_int32 none = 1;
    if (!solid || pixZero(solid.get(), &none) != 0 || none) return nullptr;
  }
  const PixPtr paper(pixCloseGray(pix, size, size));
  if (!paper) return nullptr;
  // The shades, and the pixels around them.
  const PixPtr below_lightest(pixThresholdToBinary(paper.get(), kLightest));
  const PixPtr below_darkest(pixThresholdToBinary(paper.get(), kDarkest));
  if (!below_lightest || !below_darkest) return nullptr;
  pixSubtract(below_lightest.get(), below_lightest.get(), below_darkest.get());
  l_int32 any = 0;
  pixZero(below_lightest.get(), &any);
  if (any) return nullptr;  // pixZero answers 1 for an empty mask
  const PixPtr near(pixDilateBrick(nullptr, below_lightest.get(), size, size));
  PixPtr out(pixCopy(nullptr, pix));
  if (!near || !out) return nullptr;
  const int wpl = pixGetWpl(pix), mask_wpl = pixGetWpl(near.get());
  const l_uint32* bg = pixGetData(paper.get());
  const l_uint32* mask = pixGetData(near.get());
  l_uint32* data = pixGetData(out.get());
  for (int y = 0; y < h; ++y) {
    const l_uint32* bg_row = bg + static_cast<size_t>(y) * wpl;
    const l_uint32* mask_row = mask + static_cast<size_t>(y) * mask_wpl;
    l_uint32* row = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < w; ++x) {
      if (!GET_DATA_BIT(mask_row, x)) continue;
      const int b = GET_DATA_BYTE(bg_row, x);
      int v = GET_DATA_BYTE(row, x);
      if (b < kLightest && b >= kDarkest) {
        v = std::min(255, v * 255 / b);
        if (v >= kPaper) v = 255;
      } else if (v >= kEdge) {
        v = 255;
      }
      SET_DATA_BYTE(row, x, v);
    }
  }
  return out;
}

namespace {

// The paper of an 8-bit picture (pixels whose median lies between ink and
// white, 3 pixels or more from ink: a mosaic's white canvas and separators,
// and the strokes' grey edges, say nothing of a scan's noise) and the sum
// of its differences from the median, added to `paper` and `sum`.
bool AddSpeckle(Pix* gray, double& paper, double& sum) {
  constexpr int kInkBelow = 150, kWhiteFrom = 250;
  const PixPtr median(pixMedianFilter(gray, 3, 3));
  if (!median) return false;
  const PixPtr mask(pixThresholdToBinary(median.get(), kWhiteFrom));
  const PixPtr ink(pixThresholdToBinary(median.get(), kInkBelow));
  if (!mask || !ink) return false;
  const PixPtr near_ink(pixDilateBrick(nullptr, ink.get(), 7, 7));
  if (!near_ink) return false;
  pixSubtract(mask.get(), mask.get(), near_ink.get());
  l_int32 count = 0;
  pixCountPixels(mask.get(), &count, nullptr);
  if (count == 0) return true;
  const PixPtr difference(pixAbsDifference(gray, median.get()));
  l_float32 mean = 0;
  if (!difference ||
      pixGetAverageMasked(difference.get(), mask.get(), 0, 0, 1, L_MEAN_ABSVAL, &mean) != 0)
    return false;
  paper += count;
  sum += static_cast<double>(mean) * count;
  return true;
}

}  // namespace

PixPtr WithoutNoise(Pix* pix, double noisy, bool sampled) {
  const PixPtr gray(pixConvertTo8(pix, 0));
  if (!gray || pixGetColormap(gray.get())) return nullptr;
  const int w = pixGetWidth(gray.get()), h = pixGetHeight(gray.get());
  constexpr int kStrips = 8, kStripRows = 64;
  double paper = 0, sum = 0, looked = 0;
  if (sampled && h > 2 * kStrips * kStripRows) {
    for (int k = 0; k < kStrips; ++k) {
      const BoxPtr box(boxCreate(0, k * (h - kStripRows) / (kStrips - 1), w, kStripRows));
      const PixPtr strip(box ? pixClipRectangle(gray.get(), box.get(), nullptr) : nullptr);
      if (!strip || !AddSpeckle(strip.get(), paper, sum)) return nullptr;
      looked += static_cast<double>(w) * kStripRows;
    }
  } else {
    if (!AddSpeckle(gray.get(), paper, sum)) return nullptr;
    looked = static_cast<double>(w) * h;
  }
  // Too little paper to tell (print on white paper): left as it is.
  if (paper < 0.1 * looked || sum / paper < noisy) return nullptr;
  PixPtr median(pixMedianFilter(gray.get(), 3, 3));
  if (!median) return nullptr;
  pixCopyResolution(median.get(), pix);
  return median;
}

Recognizer::Recognizer() : api_(std::make_unique<tesseract::TessBaseAPI>()) {}

Recognizer::~Recognizer() {
  if (api_) api_->End();
}

bool Recognizer::Init(const std::string& langs, std::string& error) {
  // An unreadable image is reported in the engine's log and its text, not by
  // Leptonica on the server's terminal.
  setMsgSeverity(L_SEVERITY_NONE);
  if (api_->Init(nullptr, langs.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    error = "no se pudieron cargar los idiomas de Tesseract \"" + langs + "\"";
    return false;
  }
  // Tesseract's own notices (estimated resolution, empty pages) stay out of
  // the server's terminal; the engine logs what matters itself.
  api_->SetVariable("debug_file", "/dev/null");
  return true;
}

bool Recognizer::SetVariable(const char* name, const char* value) {
  return api_->SetVariable(name, value);
}

ReadResult Recognizer::RecognizeSet(const std::atomic<bool>& cancel, std::string& text,
                                    std::string* words, double scale) {
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &CancelRequested;
  monitor.cancel_this = const_cast<std::atomic<bool>*>(&cancel);
  if (api_->Recognize(&monitor) != 0 || cancel.load()) {
    api_->Clear();
    if (cancel.load()) return ReadResult::kCancelled;
    text = "Tesseract no pudo reconocer la imagen";
    return ReadResult::kUnreadable;
  }
  std::unique_ptr<char[]> out(api_->GetUTF8Text());
  text = out ? out.get() : "";
  if (words) {
    // Boxes in the pixels of the image as it came (before any scaling up).
    std::vector<WordBox> boxes;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    int line = -1;
    if (it) {
      do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
        std::unique_ptr<char[]> w(it->GetUTF8Text(tesseract::RIL_WORD));
        int l, t, r, b;
        if (!w || !it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) continue;
        boxes.push_back({static_cast<int>(l / scale), static_cast<int>(t / scale),
                         static_cast<int>((r - l) / scale), static_cast<int>((b - t) / scale), line,
                         w.get(),
                         static_cast<int>(std::lround(it->Confidence(tesseract::RIL_WORD)))});
      } while (it->Next(tesseract::RIL_WORD));
    }
    *words = WordBoxesText(boxes);
  }
  api_->Clear();
  return ReadResult::kText;
}

ReadResult Recognizer::Read(const std::string& path, const std::atomic<bool>& cancel,
                            std::string& text) {
  return Read(path, cancel, text, nullptr, false);
}

ReadResult Recognizer::Read(const std::string& path, const std::atomic<bool>& cancel,
                            std::string& text, std::string* words, bool upscale) {
  text.clear();
  if (words) words->clear();
  const std::string name = BaseName(path);
  if (!EndsWithPdf(name)) {
    text = ContentProblem(path);
    if (!text.empty()) return ReadResult::kUnreadable;
    // The size from the header first: an image too large to decode is
    // unreadable at once, before any memory goes to its pixels.
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeader(path.c_str(), &format, &w, &h, &bps, &spp, &cmap) != 0 ||
        TooManyPixels(w, h)) {
      text = "el archivo no es una imagen legible";
      return ReadResult::kUnreadable;
    }
    PixPtr pix(pixRead(path.c_str()));
    if (!pix) {
      text = "el archivo no es una imagen legible";
      return ReadResult::kUnreadable;
    }
    int dpi = EffectiveDpi(pixGetXRes(pix.get()));
    // The layout is judged on the image as it came.
    const int width = pixGetWidth(pix.get()), height = pixGetHeight(pix.get());
    const Layout layout = LayoutFor(name, width, height, dpi);
    // Pages, areas and mosaics of rough scans are read without their
    // speckle, taken away at the resolution they came in; below 150 dpi a
    // median's pixels are a stroke's width and take the print with them.
    if (upscale && dpi >= kLeastDenoisedDpi) {
      if (PixPtr clean = WithoutNoise(pix.get(), kRoughScanNoise, layout == Layout::kPage))
        pix = std::move(clean);
    }
    const double factor = upscale ? UpscaleFactor(dpi, width, height) : 1.0;
    if (factor > 1.0) {
      if (PixPtr scaled = ScaledUp(pix.get(), dpi, factor)) {
        pix = std::move(scaled);
        dpi = static_cast<int>(dpi * factor + 0.5);
      }
    }
    // Areas and mosaics of office scans are read without their rules.
    if (upscale && layout != Layout::kPage) {
      if (PixPtr plain = WithoutRules(pix.get(), dpi)) pix = std::move(plain);
    }
    // A mosaic's bands are thresholded as a whole: its print on a grey
    // shade beside white paper is read once the shade is lifted.
    if (upscale && layout == Layout::kAreaMosaic) {
      if (PixPtr lifted = WithoutShade(pix.get(), dpi)) pix = std::move(lifted);
    }
    if (upscale && layout == Layout::kSingleArea && OnGreyNoise(pix.get(), dpi)) {
      // An area on a scan's grey noise is noise up to its edges; Tesseract
      // reads small print far better with white paper around it («864 84»
      // for «864,84», «E» for «21» without). Areas on white paper are read
      // as they are.
      const int border = std::max(1, dpi * 2 / 25);
      if (PixPtr framed{
              pixAddBlackOrWhiteBorder(pix.get(), border, border, border, border, L_GET_WHITE_VAL)})
        pix = std::move(framed);
    }
    pixSetResolution(pix.get(), dpi, dpi);
    api_->SetPageSegMode(PsmFor(layout));
    api_->SetImage(pix.get());
    api_->SetSourceResolution(dpi);
    if (layout == Layout::kAreaMosaic && upscale) {
      // Bands of a few lines (measured on the scan-quality corpus: wider
      // bands bring back the misread marks); the separators the server
      // said are not read, their marker lines written in their place.
      std::vector<MosaicRows> separators = MosaicSeparatorsOf(path);
      for (MosaicRows& r : separators) {
        const int64_t bottom = static_cast<int64_t>(std::ceil((r.top + r.height) * factor));
        r.top = static_cast<int64_t>(std::floor(r.top * factor));
        r.height = bottom - r.top;
      }
      const std::vector<MosaicRead> reads = ReadingOf(pix.get(), dpi, separators);
      if (reads.size() > 1 || !separators.empty()) {
        api_->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        std::string all;
        for (const MosaicRead& b : reads) {
          if (b.separator) {
            all += std::string(kSeparatorLine) + "\n";
            continue;
          }
          const BoxPtr box(boxCreate(0, b.top, pixGetWidth(pix.get()), b.bottom - b.top));
          const PixPtr band(pixClipRectangle(pix.get(), box.get(), nullptr));
          if (!band) continue;
          pixSetResolution(band.get(), dpi, dpi);
          api_->SetImage(band.get());
          api_->SetSourceResolution(dpi);
          std::string band_text;
          ReadResult r = RecognizeSet(cancel, band_text);
          if (r != ReadResult::kText) {
            text = band_text;
            return r;
          }
          all += band_text;
          if (!all.empty() && all.back() != '\n') all += '\n';
        }
        text = std::move(all);
        return ReadResult::kText;
      }
    }
    return RecognizeSet(cancel, text, layout == Layout::kPage ? words : nullptr, factor);
  }

  PdfFile pdf;
  if (!pdf.Open(path, text)) return ReadResult::kUnreadable;
  std::string all;
  for (int i = 0; i < pdf.pages(); ++i) {
    std::string page_text;
    ReadResult r = ReadPdfPage(pdf, i, name, cancel, page_text);
    if (r != ReadResult::kText) {
      text = page_text;
      return r;
    }
    if (i > 0) all += "\n";
    all += page_text;
  }
  text = std::move(all);
  return ReadResult::kText;
}

ReadResult Recognizer::ReadPdfPage(const PdfFile& pdf, int i, const std::string& name,
                                   const std::atomic<bool>& cancel, std::string& text) {
  text.clear();
  poppler::image img;
  {
    std::lock_guard<std::mutex> lock(PdfMutex());
    std::unique_ptr<poppler::page> page(pdf.doc()->create_page(i));
    if (page) {
      // A page whose size at the reading resolution is beyond the limit is
      // not drawn.
      const poppler::rectf box = page->page_rect();
      if (TooManyPixels(box.width() / 72.0 * kPdfDpi, box.height() / 72.0 * kPdfDpi)) {
        text = "la página " + std::to_string(i + 1) + " del PDF es demasiado grande";
        return ReadResult::kUnreadable;
      }
      poppler::page_renderer renderer;
      renderer.set_image_format(poppler::image::format_gray8);
      renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
      renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
      img = renderer.render_page(page.get(), kPdfDpi, kPdfDpi);
    }
  }
  if (!img.is_valid()) {
    text = "no se pudo dibujar la página " + std::to_string(i + 1) + " del PDF";
    return ReadResult::kUnreadable;
  }
  api_->SetPageSegMode(PsmFor(LayoutFor(name, img.width(), img.height())));
  api_->SetImage(reinterpret_cast<const unsigned char*>(img.const_data()), img.width(),
                 img.height(), 1, img.bytes_per_row());
  api_->SetSourceResolution(kPdfDpi);
  return RecognizeSet(cancel, text);
}

PdfFile::PdfFile() = default;
PdfFile::~PdfFile() {
  std::lock_guard<std::mutex> lock(PdfMutex());
  doc_.reset();
}

bool PdfFile::Open(const std::string& path, std::string& error) {
  error = ContentProblem(path);
  if (!error.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(PdfMutex());
    doc_.reset(poppler::document::load_from_file(path));
  }
  if (!doc_ || doc_->is_locked()) {
    error = doc_ ? "el PDF está protegido con contraseña" : "el archivo no es un PDF legible";
    return false;
  }
  return true;
}

int PdfFile::pages() const { return doc_ ? doc_->pages() : 0; }

bool IsPdfName(const std::string& name) { return EndsWithPdf(name); }

}  // namespace qocr
