#include "imaging/magick.h"

#include <Magick++.h>
#include <jpeglib.h>
#include <malloc.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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
  bool SampleBox(const MagickCore::RectangleInfo& geometry, MagickCore::RectangleInfo& page,
                 MagickCore::RectangleInfo& bounding_box, bool& use_whole) const;
  MagickCore::Image* CropFromSamples(const MagickCore::RectangleInfo& geometry, bool& use_whole);
  bool Crop(int64_t w, int64_t h, int64_t x, int64_t y, bool rotate, double straighten,
            int64_t out_w, int64_t out_h, Magick::Image& out);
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

// The box of the samples that CropImage keeps of `geometry` on the page
// (`page`, clipped to it) and its place on the virtual canvas
// (`bounding_box`); false when nothing is left. A box that misses the page
// (CropImage's one-pixel transparent image) is left to CropImage
// (`use_whole`).
bool Page::Impl::SampleBox(const MagickCore::RectangleInfo& geometry,
                           MagickCore::RectangleInfo& page, MagickCore::RectangleInfo& bounding_box,
                           bool& use_whole) const {
  const MagickCore::Image* image = header;
  bounding_box = image->page;
  if (bounding_box.width == 0 || bounding_box.height == 0) {
    bounding_box.width = image->columns;
    bounding_box.height = image->rows;
  }
  page = geometry;
  if (page.width == 0) page.width = bounding_box.width;
  if (page.height == 0) page.height = bounding_box.height;
  if ((bounding_box.x - page.x) >= static_cast<ssize_t>(page.width) ||
      (bounding_box.y - page.y) >= static_cast<ssize_t>(page.height) ||
      (page.x - bounding_box.x) > static_cast<ssize_t>(image->columns) ||
      (page.y - bounding_box.y) > static_cast<ssize_t>(image->rows)) {
    use_whole = true;
    return false;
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
  return page.width != 0 && page.height != 0;
}

// What CropImage gives for `geometry` on the page, made from the samples:
// the same box, the same attributes and the pixels as its reader sets them.
MagickCore::Image* Page::Impl::CropFromSamples(const MagickCore::RectangleInfo& geometry,
                                               bool& use_whole) {
  const MagickCore::Image* image = header;
  MagickCore::RectangleInfo page, bounding_box;
  if (!SampleBox(geometry, page, bounding_box, use_whole)) return nullptr;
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

bool Page::Impl::Crop(int64_t w, int64_t h, int64_t x, int64_t y, bool rotate, double straighten,
                      int64_t out_w, int64_t out_h, Magick::Image& out) {
  if (!ok || w < 0 || h < 0) return false;
  try {
    MagickCore::RectangleInfo box;
    box.width = static_cast<size_t>(w);
    box.height = static_cast<size_t>(h);
    box.x = static_cast<ssize_t>(x);
    box.y = static_cast<ssize_t>(y);
    MagickCore::Image* cut = nullptr;
    bool use_whole = whole;
    if (!use_whole) cut = CropFromSamples(box, use_whole);
    if (use_whole) {
      if (!whole) ReadWhole();
      if (!ok) return false;
      // Cut straight from the page, which stays as it is: through a
      // Magick++ copy the whole page would be copied first for every area.
      MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
      cut = MagickCore::CropImage(image.constImage(), &box, ex);
      MagickCore::DestroyExceptionInfo(ex);
    }
    if (!cut) return false;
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
    out = crop;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string Page::CropJpeg(int64_t w, int64_t h, int64_t x, int64_t y, bool rotate,
                           double straighten, int64_t out_w, int64_t out_h) const {
  Magick::Image crop;
  if (!impl_->Crop(w, h, x, y, rotate, straighten, out_w, out_h, crop)) return std::string();
  try {
    return JpegOf(crop);
  } catch (const std::exception&) {
    return std::string();
  }
}

namespace {

// Luminance as Leptonica's pixConvertRGBToLuminance weighs it.
unsigned char Luminance(unsigned r, unsigned g, unsigned b) {
  return static_cast<unsigned char>((3 * r + 5 * g + 2 * b + 5) / 10);
}

// `rows` rows of `cols` pixels of `components` (1 or 3) samples each,
// `stride` bytes apart, as grey.
void GreyRows(const unsigned char* from, size_t stride, int components, size_t cols, size_t rows,
              unsigned char* to) {
  for (size_t y = 0; y < rows; ++y, to += cols) {
    const unsigned char* p = from + y * stride;
    if (components == 1) {
      std::memcpy(to, p, cols);
    } else {
      for (size_t x = 0; x < cols; ++x, p += components) to[x] = Luminance(p[0], p[1], p[2]);
    }
  }
}

// An image of ImageMagick's as grey.
bool GreyOf(Magick::Image& image, GreyPicture& out) {
  const size_t cols = image.columns(), rows = image.rows();
  std::vector<unsigned char> rgb(cols * rows * 3);
  image.write(0, 0, cols, rows, "RGB", Magick::CharPixel, rgb.data());
  out.width = static_cast<int64_t>(cols);
  out.height = static_cast<int64_t>(rows);
  out.pixels.resize(cols * rows);
  GreyRows(rgb.data(), cols * 3, 3, cols, rows, out.pixels.data());
  return true;
}

// Turned 90 degrees clockwise, as `-rotate 90`.
GreyPicture TurnedClockwise(const GreyPicture& in) {
  GreyPicture out;
  out.width = in.height;
  out.height = in.width;
  out.pixels.resize(in.pixels.size());
  for (int64_t y = 0; y < out.height; ++y)
    for (int64_t x = 0; x < out.width; ++x)
      out.pixels[static_cast<size_t>(y * out.width + x)] =
          in.pixels[static_cast<size_t>((in.height - 1 - x) * in.width + y)];
  return out;
}

}  // namespace

bool Page::CropGrey(int64_t w, int64_t h, int64_t x, int64_t y, bool rotate, double straighten,
                    int64_t out_w, int64_t out_h, GreyPicture& out) const {
  Impl& im = *impl_;
  if (!im.ok || w < 0 || h < 0) return false;
  if (!im.whole && im.samples && straighten == 0) {
    MagickCore::RectangleInfo box, page, bounding_box;
    box.width = static_cast<size_t>(w);
    box.height = static_cast<size_t>(h);
    box.x = static_cast<ssize_t>(x);
    box.y = static_cast<ssize_t>(y);
    bool use_whole = false;
    if (im.SampleBox(box, page, bounding_box, use_whole)) {
      const size_t stride = im.header->columns * static_cast<size_t>(im.components);
      out.width = static_cast<int64_t>(page.width);
      out.height = static_cast<int64_t>(page.height);
      out.pixels.resize(page.width * page.height);
      GreyRows(im.samples.get() + static_cast<size_t>(page.y) * stride +
                   static_cast<size_t>(page.x) * im.components,
               stride, im.components, page.width, page.height, out.pixels.data());
      if (rotate) out = TurnedClockwise(out);
      return true;
    }
    if (!use_whole) return false;
  }
  Magick::Image crop;
  if (!im.Crop(w, h, x, y, rotate, straighten, out_w, out_h, crop)) return false;
  try {
    return GreyOf(crop, out);
  } catch (const std::exception&) {
    return false;
  }
}

bool Page::Grey(GreyPicture& out) const {
  if (!impl_->ok) return false;
  if (!impl_->whole && impl_->samples) {
    const size_t cols = impl_->header->columns, rows = impl_->header->rows;
    out.width = static_cast<int64_t>(cols);
    out.height = static_cast<int64_t>(rows);
    out.pixels.resize(cols * rows);
    GreyRows(impl_->samples.get(), cols * impl_->components, impl_->components, cols, rows,
             out.pixels.data());
    return true;
  }
  try {
    return GreyOf(impl_->image, out);
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// Grey pixels (`width` bytes a row) as a JPEG, by libjpeg; empty when it fails.
std::string EncodeGrey(const unsigned char* pixels, JDIMENSION width, JDIMENSION height, int dpi_x,
                       int dpi_y, int quality, const std::string& comment) {
  jpeg_compress_struct c;
  JpegErrors err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFailed;
  err.mgr.emit_message = JpegMessage;
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return std::string();
  }
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // ImageMagick's writer's DCT, so that the pixels are those the mosaic had
  // (its optimised Huffman tables change only the file's size, at the cost
  // of a second pass).
  c.dct_method = JDCT_IFAST;
  c.density_unit = 1;  // pixels per inch
  c.X_density = static_cast<UINT16>(std::clamp(dpi_x, 1, 65535));
  c.Y_density = static_cast<UINT16>(std::clamp(dpi_y, 1, 65535));
  jpeg_start_compress(&c, TRUE);
  if (!comment.empty())
    jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                      static_cast<unsigned>(std::min<size_t>(comment.size(), 65533)));
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(c.next_scanline) * width);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace

int Page::Quality() const {
  if (!impl_->ok) return 0;
  if (impl_->header) return static_cast<int>(impl_->header->quality);
  return static_cast<int>(impl_->image.quality());
}

std::string GreyMosaicJpeg(const std::vector<GreyPiece>& pieces, int dpi_x, int dpi_y, int quality,
                           const std::string& comment) {
  int64_t width = 0, height = 0;
  for (const GreyPiece& p : pieces) {
    if (p.x < 0 || p.y < 0) return std::string();
    width = std::max(width, p.x + p.picture->width);
    height = std::max(height, p.y + p.picture->height);
  }
  if (width <= 0 || height <= 0 || width > 65500 || height > 65500) return std::string();
  std::vector<unsigned char> canvas(static_cast<size_t>(width * height), 255);
  for (const GreyPiece& p : pieces) {
    const GreyPicture& g = *p.picture;
    for (int64_t y = 0; y < g.height; ++y)
      std::memcpy(&canvas[static_cast<size_t>((p.y + y) * width + p.x)],
                  &g.pixels[static_cast<size_t>(y * g.width)], static_cast<size_t>(g.width));
  }
  return EncodeGrey(canvas.data(), static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height),
                    dpi_x, dpi_y, quality, comment);
}

}  // namespace magick
