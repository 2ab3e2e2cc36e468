// Resolution and size of an image file, as area cutting needs them to turn
// template millimetres into pixels. Asks ImageMagick's identify, which writes
// a small key=value file into the TEMP folder that is read back and deleted.
#pragma once

#include <cstdint>
#include <string>

struct IMG_PROPS {
  int16_t Paginas = 0;       // the image's position in identify's image list
  int16_t Resolucion_X = 0;  // horizontal resolution, pixels per inch
  int16_t Resolucion_Y = 0;  // vertical resolution, pixels per inch
  int16_t Pixels_X = 0;      // page width, pixels
  int16_t Pixels_Y = 0;      // page height, pixels
  double Milimetros_X = 0;   // width, millimetres; 0 without a horizontal resolution
  double Milimetros_Y = 0;   // height, millimetres; 0 without a vertical resolution
};

// Properties of the image at `path`. Never fails: after any failure (identify
// missing, unreadable image, a number beyond 16 bits) the answer holds what had
// been read so far, zeros otherwise; the properties file is always removed.
// When the environment variable OTEST is set the command line is put on the
// clipboard.
IMG_PROPS IMG_PROPIEDADES(const std::string& path);

// The format string handed to identify (each "\n" is backslash and n).
std::string ImgPropsFormat();

// Path of this process's properties file: TEMP + exe-name + "_" + pid + ".imgprp".
std::string ImgPropsFilePath();

// Reads the properties file's text into `props` (the steps after identify has
// run). Lines without "=" and unknown keys are ignored, the last of a repeated
// key wins; a number beyond 16 bits ends the reading, leaving the millimetres 0.
void ParseImgProps(const std::string& text, IMG_PROPS& props);
