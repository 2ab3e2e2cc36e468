// One Tesseract instance, initialised once and reused for every image that
// its worker thread reads. JPEG (and other raster) images are read with
// Leptonica, PDF pages are rendered with poppler at 300 dpi.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "qorscan_ocr/engine.h"
#include "qorscan_ocr/leptonica_ptr.h"

namespace tesseract {
class TessBaseAPI;
}
namespace poppler {
class document;
}

namespace qocr {

enum class ReadResult { kText, kUnreadable, kCancelled };

// A PDF opened once so that its pages can be read by several workers.
class PdfFile {
 public:
  PdfFile();
  ~PdfFile();
  // False with the reason in `error` (not a PDF, protected by a password).
  bool Open(const std::string& path, std::string& error);
  int pages() const;
  poppler::document* doc() const { return doc_.get(); }

 private:
  std::unique_ptr<poppler::document> doc_;
};

// The image of `dpi` scaled up by `factor` (UpscaleFactor) for reading;
// from below 150 dpi also smoothed (8-bit grey). Empty when it cannot be made.
PixPtr ScaledUp(Pix* pix, int dpi, double factor);

// The image (8-bit grey) with its table rules and box lines painted white:
// thin dark runs of at least 8 mm across or down (no character's stroke is
// that long) with no ink along either side, and a pixel around them. A rule
// under a value or a cell's border beside it is read as letters of the
// value, and it bridges the white that parts one crop of a mosaic from the
// next. Empty when the image cannot be made.
PixPtr WithoutRules(Pix* pix, int dpi);

// The image (8-bit grey) with the light grey shades that print stands on
// lifted to white paper, the print on them darkened in step: where the
// paper around the strokes (the image closed over 1.5 mm) is a light grey
// (below 240, above 150), each pixel is divided by that grey. Tesseract
// thresholds a band of a mosaic as a whole, and a grey box beside the
// white of the mosaic's canvas went black with its print. Pixels on white
// paper, on the noise of a scan (its paper closes to white) and on darker
// greys stay as they are. Null when nothing lies on a shade.
PixPtr WithoutShade(Pix* gray, int dpi);

// The image (8-bit grey) through a 3 x 3 median when it is a rough scan's:
// when its paper (pixels whose median lies between ink and white, 3 pixels
// or more from ink, a tenth of the image at least) differs from its median
// by `noisy` grey levels or more on average. The speckle of a rough scan,
// on a grey shade above all, hides small print from Tesseract; the median
// takes it away and keeps strokes of a pixel or more. Clean and office
// scans, and print on white, are left as they are: null. `sampled` judges
// the picture on 8 strips of 64 rows spread over it (for a page, whose
// median would cost a tenth of its reading when it is not needed).
PixPtr WithoutNoise(Pix* pix, double noisy, bool sampled);
// The engine's `noisy` for areas and mosaics: the rough pages of the
// scan-quality corpus lie at 8 to 14 grey levels, office scans at 2.5 to 6,
// clean ones below 1.
inline constexpr double kRoughScanNoise = 7.0;

// True for a name that ends in ".pdf", any case.
bool IsPdfName(const std::string& name);

// A page image decoded once for the reading of zones of it.
class ZonePage {
 public:
  ZonePage() = default;
  ZonePage(const ZonePage&) = delete;
  ZonePage& operator=(const ZonePage&) = delete;
  // Decodes the page's encoded bytes (`dpi` its resolution); unless `full`,
  // a JPEG is decoded at half its size when that leaves 150 dpi or more (a
  // third quicker, and most pages register as well). False with the reason
  // in `why`.
  bool Decode(const std::string& image, int dpi, bool full, std::string& why);
  // The same from the page's decoded 8-bit samples (`components` 1 grey or
  // 3 RGB, rows top to bottom): unless `full`, at half size (each pixel the
  // mean of four) when that leaves 150 dpi or more.
  bool FromSamples(const unsigned char* data, int width, int height, int components, int dpi,
                   bool full, std::string& why);
  // The skew of the page's text in degrees (clockwise), measured on the
  // image itself (its rows of ink), up to 3 degrees; false when the image
  // does not settle it.
  bool MeasureSkew(double& angle) const;
  // The words of an upright rectangle of the page (x, y, w, h in the page's
  // own pixels) found from their ink alone, without reading them: boxes in
  // the page's pixels, text empty, lines numbered from 0 top to bottom.
  std::vector<WordBox> InkWords(int x, int y, int w, int h) const;
  // How much smaller than the page the decoded image is (1 or 2).
  int reduction() const { return reduction_; }
  Pix* pix() const { return pix_.get(); }
  // Its ink (1 bit, dark below 128) for the quick reading; nullptr after a
  // full decoding.
  Pix* ink() const { return ink_.get(); }
  // The page's size in its own pixels (the decoded image's times reduction()).
  int width() const;
  int height() const;
  int dpi() const { return dpi_; }

 private:
  PixPtr pix_;
  PixPtr ink_;  // pix_ binarised (dark below 128), for skew and words
  int reduction_ = 1;
  int dpi_ = 0;
};

class Recognizer {
 public:
  Recognizer();
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Loads the languages ("spa+cat"); false with `error` when they are missing.
  bool Init(const std::string& langs, std::string& error);
  // Sets one of Tesseract's variables of this instance (false when unknown).
  bool SetVariable(const char* name, const char* value);

  // Recognises every page of the image at `path` into `text` (UTF-8, pages
  // separated by a blank line). kUnreadable leaves the reason in `text`;
  // kCancelled when `cancel` was set while reading.
  ReadResult Read(const std::string& path, const std::atomic<bool>& cancel, std::string& text);
  // The same; for a page image (not an area or a mosaic) `words` gets its
  // word boxes too (WordBoxesText), in the image's own pixels; with
  // `upscale`, images below 300 dpi are scaled up first (UpscaleFactor).
  ReadResult Read(const std::string& path, const std::atomic<bool>& cancel, std::string& text,
                  std::string* words, bool upscale);
  // Word boxes of zones of a decoded page (ZonePage), for a page the page
  // OCR did not read: each zone (x, y, w, h in the page's own pixels) read
  // on its own. Boxes in the page's pixels, lines numbered from 0 across
  // the zones; kCancelled when `cancel` was set while reading.
  struct Zone {
    int x, y, w, h;
  };
  // With `one_line` each zone is read as one line of text, as it is (a few
  // words of a line, quicker than finding its layout first).
  ReadResult ReadZoneWords(const ZonePage& page, const std::vector<Zone>& zones,
                           const std::atomic<bool>& cancel, std::vector<WordBox>& words,
                           bool one_line = false);
  // Recognises page `index` (from 0) of `pdf`, whose file is named `name`.
  ReadResult ReadPdfPage(const PdfFile& pdf, int index, const std::string& name,
                         const std::atomic<bool>& cancel, std::string& text);

 private:
  // Recognises the image already set in the instance.
  ReadResult RecognizeSet(const std::atomic<bool>& cancel, std::string& text,
                          std::string* words = nullptr, double scale = 1.0);
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace qocr
