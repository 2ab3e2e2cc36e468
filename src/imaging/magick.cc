#include "imaging/magick.h"

#include <Magick++.h>
#include <malloc.h>

#include <exception>
#include <mutex>
#include <string>

namespace magick {

namespace {

// Once per process: the library set up, one thread for its loops (the
// server is one thread and the OCR engine has the cores; idle OpenMP
// threads would only spin), and large blocks kept in the heap once freed, so
// that the 70 MB pixel cache of every page does not cost a fresh mapping and
// its page faults each time.
void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    Magick::InitializeMagick(nullptr);
    MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, 1);
  });
}

Magick::Blob BlobOf(const std::string& bytes) { return Magick::Blob(bytes.data(), bytes.size()); }

std::string JpegOf(Magick::Image& image) {
  image.magick("JPEG");
  Magick::Blob out;
  image.write(&out);
  return std::string(static_cast<const char*>(out.data()), out.length());
}

// identify's "-units PixelsPerInch": a resolution per centimetre becomes one
// per inch, rounded to hundredths.
void ToPixelsPerInch(MagickCore::Image* image) {
  if (image->units != MagickCore::PixelsPerCentimeterResolution) return;
  image->x_resolution =
      static_cast<double>(static_cast<size_t>(100.0 * 2.54 * image->x_resolution + 0.5)) / 100.0;
  image->y_resolution =
      static_cast<double>(static_cast<size_t>(100.0 * 2.54 * image->y_resolution + 0.5)) / 100.0;
  image->units = MagickCore::PixelsPerInchResolution;
}

}  // namespace

std::string PingText(const std::string& bytes, const std::string& format) {
  Start();
  if (bytes.empty()) return std::string();
  MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  std::string text;
  MagickCore::Image* list = MagickCore::PingBlob(info, bytes.data(), bytes.size(), ex);
  for (MagickCore::Image* im = list; im; im = MagickCore::GetNextImageInList(im)) {
    ToPixelsPerInch(im);
    if (char* t = MagickCore::InterpretImageProperties(info, im, format.c_str())) {
      text += t;
      MagickCore::DestroyString(t);
    }
  }
  if (list) MagickCore::DestroyImageList(list);
  MagickCore::DestroyExceptionInfo(ex);
  MagickCore::DestroyImageInfo(info);
  return text;
}

struct Page::Impl {
  Magick::Image image;
  bool ok = false;
};

Page::Page(const std::string& bytes) : impl_(std::make_unique<Impl>()) {
  Start();
  try {
    // As convert: warnings (a cut-short file, an unknown marker) do not stop it.
    impl_->image.quiet(true);
    impl_->image.read(BlobOf(bytes));
    impl_->ok = impl_->image.isValid();
  } catch (const std::exception&) {
    impl_->ok = false;
  }
}

Page::~Page() = default;

bool Page::ok() const { return impl_->ok; }

std::string Page::CropJpeg(int64_t w, int64_t h, int64_t x, int64_t y, bool rotate,
                           double straighten, int64_t out_w, int64_t out_h) const {
  if (!impl_->ok || w < 0 || h < 0) return std::string();
  try {
    // Cut straight from the page, which stays as it is: through a Magick++
    // copy the whole page would be copied first for every area.
    MagickCore::RectangleInfo box;
    box.width = static_cast<size_t>(w);
    box.height = static_cast<size_t>(h);
    box.x = static_cast<ssize_t>(x);
    box.y = static_cast<ssize_t>(y);
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    MagickCore::Image* cut = MagickCore::CropImage(impl_->image.constImage(), &box, ex);
    MagickCore::DestroyExceptionInfo(ex);
    if (!cut) return std::string();
    Magick::Image crop(cut);
    crop.quiet(true);
    if (straighten != 0 && out_w > 0 && out_h > 0) {
      crop.page(Magick::Geometry(0, 0, 0, 0));
      crop.backgroundColor(Magick::Color("white"));
      crop.rotate(straighten);
      crop.extent(Magick::Geometry(static_cast<size_t>(out_w), static_cast<size_t>(out_h)),
                  Magick::Color("white"), MagickCore::CenterGravity);
    }
    if (rotate) crop.rotate(90);
    return JpegOf(crop);
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string MosaicJpeg(const std::vector<MosaicPiece>& pieces) {
  Start();
  try {
    std::vector<Magick::Image> images;
    images.reserve(pieces.size());
    for (const MosaicPiece& p : pieces) {
      Magick::Image im;
      im.quiet(true);
      // "-page +X+Y" before the file: the offset is set as the image is read.
      im.page(Magick::Geometry("+" + std::to_string(p.x) + "+" + std::to_string(p.y)));
      im.read(BlobOf(*p.bytes));
      images.push_back(im);
    }
    if (images.empty()) return std::string();
    Magick::Image mosaic;
    mosaic.quiet(true);
    Magick::mosaicImages(&mosaic, images.begin(), images.end());
    return JpegOf(mosaic);
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace magick
