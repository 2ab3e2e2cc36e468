// Test helpers: real page images rendered with ImageMagick (text at positions
// in millimetres), their size read back, and a Tesseract reading of an image.
// Header only, shared by the imaging, work-queue and probe tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"

namespace test_pages {

struct Text {
  double x_mm, y_mm;  // baseline start, from the top left corner
  std::string text;
  double points = 12;
};

inline const char* Font() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

inline std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Renders a white page of w_mm x h_mm at `dpi` pixels per inch with the texts,
// as a JPEG with its resolution recorded. True when the file was written.
inline bool MakePage(const std::string& path, double w_mm, double h_mm, int dpi,
                     const std::vector<Text>& texts) {
  auto px = [dpi](double mm) { return static_cast<long>(mm * dpi / 25.4 + 0.5); };
  std::string cmd = "/usr/bin/convert -size " + std::to_string(px(w_mm)) + "x" +
                    std::to_string(px(h_mm)) + " xc:white -units PixelsPerInch -density " +
                    std::to_string(dpi) + " -font " + Font() + " -fill black";
  for (const Text& t : texts) {
    cmd += " -pointsize " + std::to_string(t.points) + " -annotate +" + std::to_string(px(t.x_mm)) +
           "+" + std::to_string(px(t.y_mm)) + " " + platform::ShellQuote(t.text);
  }
  std::string out;  // convert reads "%d" in an output name as a frame number
  for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
  cmd += " -type Grayscale -quality 92 " + platform::ShellQuote(out);
  return std::system(cmd.c_str()) == 0;
}

// "WIDTHxHEIGHT" of an image, "" when identify cannot read it.
inline std::string Size(const std::string& path) {
  return Capture("/usr/bin/identify -format '%wx%h' " + platform::ShellQuote(path) +
                 " 2>/dev/null");
}

// Tesseract's reading of an image with the Spanish and Catalan models.
inline std::string Ocr(const std::string& path) {
  return Capture("tesseract " + platform::ShellQuote(path) + " stdout -l spa+cat 2>/dev/null");
}

inline int Count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace test_pages
