// Resolution and size of an image file, as area cutting needs them to turn
// template millimetres into pixels. ImageMagick, in process, reads the image's
// header only (no pixel is decoded) and answers in the key=value text that
// `identify -ping -units PixelsPerInch -format` gives, which is then read.
#pragma once

#include <cstdint>
#include <string>

struct ImageProperties {
  int16_t frame = 0;      // the image's position in identify's image list
  int16_t dpi_x = 0;      // horizontal resolution, pixels per inch
  int16_t dpi_y = 0;      // vertical resolution, pixels per inch
  int16_t width_px = 0;   // page width, pixels
  int16_t height_px = 0;  // page height, pixels
  double width_mm = 0;    // width, millimetres; 0 without a horizontal resolution
  double height_mm = 0;   // height, millimetres; 0 without a vertical resolution
};

// Properties of the image at `path`, read as the format its name says.
// Never fails: after any failure (a file that cannot be read, one that is not
// an image of that format, a number beyond 16 bits) the answer holds what had
// been read so far, zeros otherwise. When the environment variable OTEST is
// set, the identify command line that gives the same answer is put on the
// clipboard.
ImageProperties ReadImageProperties(const std::string& path);

// The same for an image whose bytes are at hand (read once for measuring and
// cutting), read as `format` (PageFormatOfName of its file's name).
ImageProperties ImagePropertiesOfBytes(const std::string& bytes, const std::string& format);

// The format string of the properties text (each "\n" is backslash and n).
std::string ImgPropsFormat();

// The identify command line that answers as ReadImageProperties does for `path`.
std::string ImgPropsCommand(const std::string& path);

// Reads the properties file's text into `props` (the steps after identify has
// run). Lines without "=" and unknown keys are ignored, the last of a repeated
// key wins; a number beyond 16 bits ends the reading, leaving the millimetres 0.
void ParseImageProperties(const std::string& text, ImageProperties& props);
