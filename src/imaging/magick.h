// ImageMagick inside the server process, for measuring pages and cutting
// areas without a child process per operation and without decoding a page
// more than once. The operations are those of the convert and identify
// command lines the area cut used, done by the same library with the same
// settings, so their files are byte for byte the ones those commands write;
// the area mosaic alone is composed from the pages' 8-bit samples and
// encoded once by libjpeg (the same pixels as convert's "-mosaic" but for
// JPEG's rounding, in grey).
//
// Images are handed over as bytes, never as file names: ImageMagick reads
// nothing into a name ("coder:" prefixes, "[frames]" suffixes, patterns,
// "%d"), whatever the client called its files. Each is read as the format
// its caller names (`coder`, ImageMagick's name of the format the file's
// name says: "JPEG", "PNG", "TIFF", "GIF"), never as one guessed from its
// content, and only when its first bytes are those of that format. The
// library runs under the program's ImageMagick policy (data/imagemagick/
// policy.xml, compiled in), which refuses every other format, delegate
// program and "@" list; without it in force nothing is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace magick {

// An 8-bit grey picture: `width` bytes a row, rows top to bottom.
struct GreyPicture {
  int64_t width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

// The program's policy, as compiled in (the text of policy.xml).
const char* PolicyText();

// True when the policy in force in this process lets ImageMagick read (or,
// with `write`, write) the format `coder`.
bool CoderAllowed(const std::string& coder, bool write);

// True when the program's policy is in force in this process: the formats
// that draw other files (SVG, MVG, MSL, PostScript, TEXT, ...) refused.
bool PolicyInForce();

// What `identify -ping -units PixelsPerInch -format <format> <coder>:file`
// writes for the image in `bytes`: `format` expanded once per frame,
// resolutions in pixels per inch, no pixel decoded. Empty when the bytes are
// not an image of `coder`.
std::string PingText(const std::string& bytes, const std::string& coder, const std::string& format);

// One decoded page, from which any number of areas is cut.
class Page {
 public:
  // kFromSamples: a plain 8-bit grey or RGB JPEG is decoded by libjpeg at 8
  // bits and each area made from those samples, the same pixels and the same
  // attributes as ImageMagick's reader gives; any other page (and kWhole) is
  // read whole by ImageMagick. The files are the same either way.
  enum class Decode { kFromSamples, kWhole };
  // The page in `bytes`, read as `coder`. An unreadable page, or one that is
  // not of `coder`, gives !ok().
  Page(const std::string& bytes, const std::string& coder, Decode decode = Decode::kFromSamples);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  bool ok() const;
  // True when the areas are made from the 8-bit samples (not a whole read).
  bool from_samples() const;
  // The page's 8-bit samples (rows top to bottom, `components` 1 grey or 3
  // RGB), when the areas are made from them; false otherwise.
  bool Samples(const unsigned char*& data, int& width, int& height, int& components) const;
  // The JPEG that `convert page -crop WxH+X+Y [-rotate 90] out.jpg` writes;
  // empty when ImageMagick cannot cut it. With `straighten` (degrees, not
  // 0) the crop is turned by it on white and its middle `out_w` x `out_h`
  // kept before the turn of 90 (`+repage -background white -rotate A
  // -gravity center -extent OWxOH`).
  std::string CropJpeg(int64_t w, int64_t h, int64_t x, int64_t y, bool rotate,
                       double straighten = 0, int64_t out_w = 0, int64_t out_h = 0) const;
  // The same crop as 8-bit grey pixels, never encoded: colour as luminance
  // (0.3 red, 0.5 green, 0.2 blue, as the OCR engine's Leptonica weighs
  // them). A box on the page's samples is copied from them; a turned one,
  // or one of a page read whole, is cut by ImageMagick as CropJpeg cuts it.
  // False when ImageMagick cannot cut it.
  bool CropGrey(int64_t w, int64_t h, int64_t x, int64_t y, bool rotate, double straighten,
                int64_t out_w, int64_t out_h, GreyPicture& out) const;
  // The whole page as 8-bit grey pixels (as CropGrey); false when it cannot
  // be read.
  bool Grey(GreyPicture& out) const;
  // The JPEG quality that ImageMagick estimates for the page (0: none).
  int Quality() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One picture of a grey mosaic and where its top left corner goes.
struct GreyPiece {
  const GreyPicture* picture;
  int64_t x, y;
};

// The pieces on a white canvas just large enough for them (later pieces
// over earlier ones), encoded once by libjpeg as a grey JPEG of `quality`
// with ImageMagick's fast DCT, the resolution `dpi_x` x `dpi_y` and, when
// not empty, `comment` as its comment marker. Empty when there is nothing
// to encode.
std::string GreyMosaicJpeg(const std::vector<GreyPiece>& pieces, int dpi_x, int dpi_y, int quality,
                           const std::string& comment);

}  // namespace magick
