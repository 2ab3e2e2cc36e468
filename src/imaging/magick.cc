#include "imaging/magick.h"

#include <Magick++.h>
#include <jpeglib.h>
#include <malloc.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_formats.h"
#include "imaging/magick_policy.h"

namespace magick {

namespace {

bool policy_in_force = false;

bool Allowed(const std::string& coder, bool write) {
  return MagickCore::IsRightsAuthorized(
             MagickCore::CoderPolicyDomain,
             write ? MagickCore::WritePolicyRights : MagickCore::ReadPolicyRights,
             coder.c_str()) != MagickCore::MagickFalse;
}

// Once per process: the library set up under the program's policy (its
// rules after those the library found, so that for every format they
// decide), one thread for its loops (the server is one thread and the OCR
// engine has the cores; idle OpenMP threads would only spin), and large
// blocks kept in the heap once freed, so that the 70 MB pixel cache of every
// page does not cost a fresh mapping and its page faults each time.
void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    Magick::InitializeMagick(nullptr);
    MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, 1);
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    MagickCore::SetMagickSecurityPolicy(kMagickPolicy, ex);
    MagickCore::DestroyExceptionInfo(ex);
    policy_in_force = true;
    for (const char* refused : {"SVG", "MSVG", "MVG", "MSL", "PS", "EPS", "PDF", "TEXT", "TXT",
                                "LABEL", "URL", "HTTPS", "EPHEMERAL", "INLINE"}) {
      policy_in_force = policy_in_force && !Allowed(refused, false);
    }
  });
}

Magick::Blob BlobOf(const std::string& bytes) { return Magick::Blob(bytes.data(), bytes.size()); }

// Bytes that may be handed to ImageMagick as `coder`: the policy in force,
// a format it reads, and the first bytes of that format.
bool Readable(const std::string& bytes, const std::string& coder) {
  Start();
  return policy_in_force && Allowed(coder, false) &&
         StartsAsFormat(std::string_view(bytes).substr(0, kFormatSignatureBytes), coder);
}

// An image info that reads `coder` and nothing else: ImageMagick then takes
// the format as given ("JPEG:" before the name), never from the content.
void SetCoder(MagickCore::ImageInfo* info, const std::string& coder) {
  MagickCore::CopyMagickString(info->magick, coder.c_str(), sizeof(info->magick));
  info->affirm = MagickCore::MagickTrue;
}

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

const char* PolicyText() { return kMagickPolicy; }

bool CoderAllowed(const std::string& coder, bool write) {
  Start();
  return Allowed(coder, write);
}

bool PolicyInForce() {
  Start();
  return policy_in_force;
}

std::string PingText(const std::string& bytes, const std::string& coder,
                     const std::string& format) {
  if (!Readable(bytes, coder)) return std::string();
  MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
  SetCoder(info, coder);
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

namespace {

// libjpeg's errors end a decode through a jump; its warnings (a damaged
// stream, extra bytes) are only noted.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool warned = false;
};

void JpegFailed(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); }

void JpegMessage(j_common_ptr c, int level) {
  if (level < 0) reinterpret_cast<JpegErrors*>(c->err)->warned = true;
}

// Every row of a JPEG at 8 bits a sample, `components` (1: grey, 3: RGB)
// samples a pixel, decoded as ImageMagick's reader decodes them (the same
// libjpeg with its default settings, rows in order). False when the stream
// is anything else (another precision or colour space, another size than
// `cols` x `rows`) or libjpeg said anything about it: such a page is left
// to ImageMagick's own reader, which deals with damage in its own way.
bool DecodeSamples(const std::string& bytes, int components, size_t cols, size_t rows,
                   std::unique_ptr<unsigned char[]>& samples) {
  // Every byte is written below: no zeroing of the page's megabytes first.
  samples.reset(new unsigned char[cols * rows * static_cast<size_t>(components)]);
  jpeg_decompress_struct d;
  JpegErrors err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFailed;
  err.mgr.emit_message = JpegMessage;
  jpeg_create_decompress(&d);
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d, TRUE);
  const J_COLOR_SPACE wanted = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  bool ok = d.data_precision == 8 && d.out_color_space == wanted && !err.warned;
  if (ok) {
    jpeg_start_decompress(&d);
    ok = d.output_width == cols && d.output_height == rows && d.output_components == components &&
         !err.warned;
  }
  while (ok && d.output_scanline < d.output_height) {
    JSAMPROW row = samples.get() + static_cast<size_t>(d.output_scanline) * cols * components;
    ok = jpeg_read_scanlines(&d, &row, 1) == 1 && !err.warned;
  }
  if (ok) ok = jpeg_finish_decompress(&d) && !err.warned;
  jpeg_destroy_decompress(&d);
  return ok;
}

// An 8-bit sample as the reader stores it (its ScaleCharToQuantum).
static_assert(MAGICKCORE_QUANTUM_DEPTH == 16, "a 16-bit ImageMagick");
MagickCore::Quantum FromChar(unsigned char v) { return static_cast<MagickCore::Quantum>(257 * v); }

}  // namespace

// A page is held in one of two ways. Usually as its pinged header (every
// attribute ImageMagick's reader gives the image: colour space, colour map,
// profiles, properties, quality) with its samples at 8 bits, each area made
// into an image of its own from them: the 16-bit pixel cache of the whole
// page (70 MB for an A4 at 300 dpi) is never filled. A page that is not a
// plain 8-bit grey or RGB JPEG, or that libjpeg finds anything to say
// about, is read whole by ImageMagick and cut by its CropImage.
struct Page::Impl {
  std::string bytes;
  std::string coder;
  MagickCore::Image* header = nullptr;  // pinged; null when read whole
  std::unique_ptr<unsigned char[]> samples;
  int components = 0;
  Magick::Image image;  // read whole
  bool whole = false;
  bool ok = false;

  ~Impl() {
    if (header) MagickCore::DestroyImageList(header);
  }

  bool Samples();
  void ReadWhole();
  MagickCore::Image* CropFromSamples(const MagickCore::RectangleInfo& geometry, bool& use_whole);
};

bool Page::Impl::Samples() {
  MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
  SetCoder(info, coder);
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  header = MagickCore::PingBlob(info, bytes.data(), bytes.size(), ex);
  MagickCore::DestroyExceptionInfo(ex);
  MagickCore::DestroyImageInfo(info);
  if (!header || MagickCore::GetNextImageInList(header) || std::strcmp(header->magick, "JPEG") != 0)
    return false;
  const size_t cols = header->columns, rows = header->rows;
  if (header->colorspace == MagickCore::GRAYColorspace &&
      header->storage_class == MagickCore::PseudoClass && header->colors == 256 &&
      header->colormap) {
    components = 1;
  } else if (header->colorspace == MagickCore::sRGBColorspace &&
             header->storage_class == MagickCore::DirectClass) {
    components = 3;
  } else {
    return false;
  }
  // A page beyond ImageMagick's limits is left to its reader, which refuses it.
  using MagickCore::GetMagickResourceLimit;
  if (cols == 0 || rows == 0 || cols > GetMagickResourceLimit(MagickCore::WidthResource) ||
      rows > GetMagickResourceLimit(MagickCore::HeightResource) ||
      cols * rows > GetMagickResourceLimit(MagickCore::AreaResource) ||
      cols * rows * static_cast<size_t>(components) > (size_t{512} << 20))
    return false;
  if (!DecodeSamples(bytes, components, cols, rows, samples)) return false;
  // Images cloned from the header get pixels of their own.
  header->ping = MagickCore::MagickFalse;
  return true;
}

void Page::Impl::ReadWhole() {
  if (header) MagickCore::DestroyImageList(header);
  header = nullptr;
  samples.reset();
  whole = true;
  if (!Readable(bytes, coder)) {
    ok = false;
    return;
  }
  try {
    // As convert: warnings (a cut-short file, an unknown marker) do not stop it.
    image.quiet(true);
    image.magick(coder);
    image.read(BlobOf(bytes));
    ok = image.isValid();
  } catch (const std::exception&) {
    ok = false;
  }
}

// What CropImage gives for `geometry` on the page, made from the samples:
// the same box (clipped to the page, the same virtual canvas), the same
// attributes and the pixels as its reader sets them. A box that misses the
// page (CropImage's one-pixel transparent image) is left to CropImage
// (`use_whole`).
MagickCore::Image* Page::Impl::CropFromSamples(const MagickCore::RectangleInfo& geometry,
                                               bool& use_whole) {
  const MagickCore::Image* image = header;
  MagickCore::RectangleInfo bounding_box = image->page;
  if (bounding_box.width == 0 || bounding_box.height == 0) {
    bounding_box.width = image->columns;
    bounding_box.height = image->rows;
  }
  MagickCore::RectangleInfo page = geometry;
  if (page.width == 0) page.width = bounding_box.width;
  if (page.height == 0) page.height = bounding_box.height;
  if ((bounding_box.x - page.x) >= static_cast<ssize_t>(page.width) ||
      (bounding_box.y - page.y) >= static_cast<ssize_t>(page.height) ||
      (page.x - bounding_box.x) > static_cast<ssize_t>(image->columns) ||
      (page.y - bounding_box.y) > static_cast<ssize_t>(image->rows)) {
    use_whole = true;
    return nullptr;
  }
  if (page.x < 0 && bounding_box.x >= 0) {
    page.width += page.x - bounding_box.x;
    page.x = 0;
  } else {
    page.width -= bounding_box.x - page.x;
    page.x -= bounding_box.x;
    if (page.x < 0) page.x = 0;
  }
  if (page.y < 0 && bounding_box.y >= 0) {
    page.height += page.y - bounding_box.y;
    page.y = 0;
  } else {
    page.height -= bounding_box.y - page.y;
    page.y -= bounding_box.y;
    if (page.y < 0) page.y = 0;
  }
  if (page.x + static_cast<ssize_t>(page.width) > static_cast<ssize_t>(image->columns))
    page.width = image->columns - page.x;
  if (geometry.width != 0 && page.width > geometry.width) page.width = geometry.width;
  if (page.y + static_cast<ssize_t>(page.height) > static_cast<ssize_t>(image->rows))
    page.height = image->rows - page.y;
  if (geometry.height != 0 && page.height > geometry.height) page.height = geometry.height;
  bounding_box.x += page.x;
  bounding_box.y += page.y;
  if (page.width == 0 || page.height == 0) return nullptr;
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  MagickCore::Image* crop =
      MagickCore::CloneImage(image, page.width, page.height, MagickCore::MagickTrue, ex);
  if (!crop) {
    MagickCore::DestroyExceptionInfo(ex);
    return nullptr;
  }
  crop->page.width = image->page.width;
  crop->page.height = image->page.height;
  if (static_cast<ssize_t>(bounding_box.x + bounding_box.width) >
          static_cast<ssize_t>(image->page.width) ||
      static_cast<ssize_t>(bounding_box.y + bounding_box.height) >
          static_cast<ssize_t>(image->page.height)) {
    crop->page.width = bounding_box.width;
    crop->page.height = bounding_box.height;
  }
  crop->page.x = bounding_box.x;
  crop->page.y = bounding_box.y;
  const size_t stride = image->columns * static_cast<size_t>(components);
  bool ok = true;
  for (size_t y = 0; ok && y < page.height; ++y) {
    MagickCore::PixelPacket* q =
        MagickCore::QueueAuthenticPixels(crop, 0, static_cast<ssize_t>(y), page.width, 1, ex);
    MagickCore::IndexPacket* indexes = MagickCore::GetAuthenticIndexQueue(crop);
    const unsigned char* p = samples.get() + (static_cast<size_t>(page.y) + y) * stride +
                             static_cast<size_t>(page.x) * components;
    if (!q || (components == 1 && !indexes)) {
      ok = false;
      break;
    }
    if (components == 1) {
      for (size_t x = 0; x < page.width; ++x) {
        indexes[x] = static_cast<MagickCore::IndexPacket>(p[x]);
        q[x] = image->colormap[p[x]];
      }
    } else {
      for (size_t x = 0; x < page.width; ++x, p += 3) {
        q[x].red = FromChar(p[0]);
        q[x].green = FromChar(p[1]);
        q[x].blue = FromChar(p[2]);
        q[x].opacity = 0;  // OpaqueOpacity
      }
    }
    ok = MagickCore::SyncAuthenticPixels(crop, ex) != MagickCore::MagickFalse;
  }
  MagickCore::DestroyExceptionInfo(ex);
  crop->type = image->type;
  if (!ok) crop = MagickCore::DestroyImage(crop);
  return crop;
}

Page::Page(const std::string& bytes, const std::string& coder, Decode decode)
    : impl_(std::make_unique<Impl>()) {
  impl_->bytes = bytes;
  impl_->coder = coder;
  if (!Readable(bytes, coder)) return;
  if (decode == Decode::kFromSamples && impl_->Samples()) {
    impl_->ok = true;
  } else {
    impl_->ReadWhole();
  }
}

Page::~Page() = default;

bool Page::ok() const { return impl_->ok; }

bool Page::from_samples() const { return impl_->ok && !impl_->whole; }

bool Page::Samples(const unsigned char*& data, int& width, int& height, int& components) const {
  if (!from_samples() || !impl_->samples) return false;
  data = impl_->samples.get();
  width = static_cast<int>(impl_->header->columns);
  height = static_cast<int>(impl_->header->rows);
  components = impl_->components;
  return true;
}

std::string Page::CropJpeg(int64_t w, int64_t h, int64_t x, int64_t y, bool rotate,
                           double straighten, int64_t out_w, int64_t out_h) const {
  if (!impl_->ok || w < 0 || h < 0) return std::string();
  try {
    MagickCore::RectangleInfo box;
    box.width = static_cast<size_t>(w);
    box.height = static_cast<size_t>(h);
    box.x = static_cast<ssize_t>(x);
    box.y = static_cast<ssize_t>(y);
    MagickCore::Image* cut = nullptr;
    bool use_whole = impl_->whole;
    if (!use_whole) cut = impl_->CropFromSamples(box, use_whole);
    if (use_whole) {
      if (!impl_->whole) impl_->ReadWhole();
      if (!impl_->ok) return std::string();
      // Cut straight from the page, which stays as it is: through a
      // Magick++ copy the whole page would be copied first for every area.
      MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
      cut = MagickCore::CropImage(impl_->image.constImage(), &box, ex);
      MagickCore::DestroyExceptionInfo(ex);
    }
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

namespace {

// What MergeImageLayers' mosaic gives for these images, for the usual case:
// opaque pieces, at offsets from the top left corner, of the first piece's
// colour space (grey pieces on a colour one too), on an opaque background.
// There "over" leaves each piece's own pixels, so the pieces are copied row
// by row onto a canvas made as MergeImageLayers makes it (a clone of the
// first piece of the mosaic's size, its background colour, its virtual
// canvas). Null for any other case, which is left to MergeImageLayers.
MagickCore::Image* CopiedMosaic(const std::vector<Magick::Image>& images) {
  const MagickCore::Image* first = images.front().constImage();
  const bool grey = first->colorspace == MagickCore::GRAYColorspace;
  if (!grey && first->colorspace != MagickCore::sRGBColorspace) return nullptr;
  if (first->background_color.opacity != 0) return nullptr;  // not OpaqueOpacity
  size_t width = first->page.width > 0 ? first->page.width : first->columns;
  size_t height = first->page.height > 0 ? first->page.height : first->rows;
  for (const Magick::Image& im : images) {
    const MagickCore::Image* n = im.constImage();
    if (n->matte != MagickCore::MagickFalse || n->page.x < 0 || n->page.y < 0) return nullptr;
    if (n->colorspace != first->colorspace && n->colorspace != MagickCore::GRAYColorspace)
      return nullptr;
    width = std::max(width, static_cast<size_t>(n->page.x) + n->columns);
    height = std::max(height, static_cast<size_t>(n->page.y) + n->rows);
  }
  MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
  MagickCore::Image* canvas =
      MagickCore::CloneImage(first, width, height, MagickCore::MagickTrue, ex);
  bool ok = canvas != nullptr;
  if (ok) {
    MagickCore::SetImageBackgroundColor(canvas);
    canvas->page.width = width;
    canvas->page.height = height;
    canvas->page.x = 0;
    canvas->page.y = 0;
    canvas->dispose = MagickCore::UndefinedDispose;
    ok = MagickCore::SetImageStorageClass(canvas, MagickCore::DirectClass) !=
         MagickCore::MagickFalse;
  }
  for (size_t i = 0; ok && i < images.size(); ++i) {
    const MagickCore::Image* n = images[i].constImage();
    for (size_t y = 0; ok && y < n->rows; ++y) {
      const MagickCore::PixelPacket* p =
          MagickCore::GetVirtualPixels(n, 0, static_cast<ssize_t>(y), n->columns, 1, ex);
      MagickCore::PixelPacket* q = MagickCore::QueueAuthenticPixels(
          canvas, n->page.x, n->page.y + static_cast<ssize_t>(y), n->columns, 1, ex);
      ok = p && q;
      if (ok) {
        std::memcpy(q, p, n->columns * sizeof(*q));
        ok = MagickCore::SyncAuthenticPixels(canvas, ex) != MagickCore::MagickFalse;
      }
    }
  }
  MagickCore::DestroyExceptionInfo(ex);
  if (!ok && canvas) canvas = MagickCore::DestroyImage(canvas);
  return canvas;
}

}  // namespace

std::string MosaicJpeg(const std::vector<MosaicPiece>& pieces, Compose compose) {
  Start();
  try {
    std::vector<Magick::Image> images;
    images.reserve(pieces.size());
    for (const MosaicPiece& p : pieces) {
      if (!Readable(*p.bytes, "JPEG")) return std::string();
      Magick::Image im;
      im.quiet(true);
      // "-page +X+Y" before the file: the offset is set as the image is read.
      im.page(Magick::Geometry("+" + std::to_string(p.x) + "+" + std::to_string(p.y)));
      im.magick("JPEG");
      im.read(BlobOf(*p.bytes));
      images.push_back(im);
    }
    if (images.empty()) return std::string();
    Magick::Image mosaic;
    mosaic.quiet(true);
    MagickCore::Image* copied = compose == Compose::kCopyWhereSame ? CopiedMosaic(images) : nullptr;
    if (copied) {
      mosaic = Magick::Image(copied);
      mosaic.quiet(true);
    } else {
      Magick::mosaicImages(&mosaic, images.begin(), images.end());
    }
    return JpegOf(mosaic);
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace magick
