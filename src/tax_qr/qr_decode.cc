#include "tax_qr/qr_decode.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include <ZXing/ReadBarcode.h>

namespace tax_qr {

namespace {

// The smallest module of a tax QR: 30 mm over the 57 modules of a version 10
// symbol, more than the addresses need at error correction M.
constexpr double kSmallestModuleMm = 30.0 / 57.0;
// The fewest pixels a module needs for the detector to find and sample it.
constexpr double kFewestModulePixels = 3.0;

// The page in grey at 1/kScale in each direction, each pixel the mean of its
// kScale x kScale block (of the luminance of RGB as zxing-cpp takes it). A
// template so that the compiler unrolls and vectorises the block.
template <int kScale, int kComponents>
std::vector<uint8_t> GreyScaledBy(const unsigned char* samples, int width, int out_w, int out_h) {
  std::vector<uint8_t> out(static_cast<size_t>(out_w) * out_h);
  const size_t row_bytes = static_cast<size_t>(width) * kComponents;
  for (int oy = 0; oy < out_h; ++oy) {
    const unsigned char* rows = samples + static_cast<size_t>(oy) * kScale * row_bytes;
    uint8_t* dst = out.data() + static_cast<size_t>(oy) * out_w;
    for (int ox = 0; ox < out_w; ++ox) {
      const unsigned char* block = rows + static_cast<size_t>(ox) * kScale * kComponents;
      uint32_t sum = 0;
      for (int dy = 0; dy < kScale; ++dy) {
        for (int dx = 0; dx < kScale; ++dx) {
          const unsigned char* p = block + dy * row_bytes + dx * kComponents;
          sum += kComponents == 1 ? p[0] : ZXing::RGBToLum(p[0], p[1], p[2]);
        }
      }
      dst[ox] = static_cast<uint8_t>(sum / (kScale * kScale));
    }
  }
  return out;
}

// The page in grey at 1/`scale` (2 or 4) in each direction, each pixel the
// mean of its block; the last columns and rows that fill no block are left out.
std::vector<uint8_t> GreyScaled(const unsigned char* samples, int width, int height, int components,
                                int scale, int& out_w, int& out_h) {
  out_w = width / scale;
  out_h = height / scale;
  if (scale == 2) {
    return components == 1 ? GreyScaledBy<2, 1>(samples, width, out_w, out_h)
                           : GreyScaledBy<2, 3>(samples, width, out_w, out_h);
  }
  return components == 1 ? GreyScaledBy<4, 1>(samples, width, out_w, out_h)
                         : GreyScaledBy<4, 3>(samples, width, out_w, out_h);
}

std::vector<DecodedQr> Read(const ZXing::ImageView& image, ZXing::Binarizer binarizer, int scale,
                            int width, int height) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setBinarizer(binarizer);
  hints.setTryHarder(true);
  hints.setTryRotate(false);     // a QR's finder patterns are found at any angle
  hints.setTryDownscale(false);  // the scales are chosen here
  hints.setReturnErrors(true);   // a damaged code is reported, not passed over
  std::vector<DecodedQr> out;
  for (const ZXing::Result& r : ZXing::ReadBarcodes(image, hints)) {
    DecodedQr qr;
    qr.readable = r.isValid();
    if (qr.readable) qr.text = r.text();
    const ZXing::Position& p = r.position();
    for (int i = 0; i < 4; ++i) {
      qr.corners[i].x = std::clamp(p[i].x * scale, 0, width - 1);
      qr.corners[i].y = std::clamp(p[i].y * scale, 0, height - 1);
    }
    out.push_back(std::move(qr));
  }
  return out;
}

bool AllRead(const std::vector<DecodedQr>& found) {
  return !found.empty() &&
         std::all_of(found.begin(), found.end(), [](const DecodedQr& q) { return q.readable; });
}

// The second pass's codes, with those the first pass read and the second
// did not; the first pass's alone when the second found none.
std::vector<DecodedQr> Merged(std::vector<DecodedQr> first, std::vector<DecodedQr> second) {
  if (second.empty()) return first;
  for (DecodedQr& q : first) {
    const bool known = std::any_of(second.begin(), second.end(), [&](const DecodedQr& w) {
      return w.readable && w.text == q.text;
    });
    if (q.readable && !known) second.push_back(std::move(q));
  }
  return second;
}

}  // namespace

int FirstScanScale(double dpi) {
  const double module_pixels = dpi / 25.4 * kSmallestModuleMm;
  for (int scale : {4, 2})
    if (module_pixels / scale >= kFewestModulePixels) return scale;
  return 1;
}

std::vector<DecodedQr> DecodeQrCodes(const unsigned char* samples, int width, int height,
                                     int components, double dpi) {
  if (!samples || width <= 0 || height <= 0 || (components != 1 && components != 3)) return {};
  try {
    const ZXing::ImageFormat format =
        components == 1 ? ZXing::ImageFormat::Lum : ZXing::ImageFormat::RGB;
    const int scale = FirstScanScale(dpi);
    if (scale == 1 || width < scale || height < scale) {
      return Read(ZXing::ImageView(samples, width, height, format), ZXing::Binarizer::LocalAverage,
                  1, width, height);
    }
    int w = 0, h = 0;
    const std::vector<uint8_t> grey = GreyScaled(samples, width, height, components, scale, w, h);
    std::vector<DecodedQr> found =
        Read(ZXing::ImageView(grey.data(), w, h, ZXing::ImageFormat::Lum),
             ZXing::Binarizer::LocalAverage, scale, width, height);
    if (AllRead(found)) return found;
    // Nothing read with the local threshold: the global one that suits a
    // scanned page, at the same scale, as a second opinion. The page's full
    // scale is not searched: it finds only codes smaller than a tax QR and
    // costs three times the page on a noisy scan.
    return Merged(std::move(found),
                  Read(ZXing::ImageView(grey.data(), w, h, ZXing::ImageFormat::Lum),
                       ZXing::Binarizer::GlobalHistogram, scale, width, height));
  } catch (const std::exception&) {
    // zxing-cpp does not throw on image content; an allocation failure on
    // a huge page leaves the page without codes rather than the server down.
    return {};
  }
}

}  // namespace tax_qr
