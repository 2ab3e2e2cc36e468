// Test helpers for QR codes on real pages: an A4 page rendered by ImageMagick
// with QR codes made by qrencode (error correction M) at a size in
// millimetres, turned, with noise, damage and a JPEG quality, and the 8-bit
// samples of a JPEG as the server's libjpeg decode gives them, and a PDF page
// made of such a JPEG. Header only,
// for the tax QR tests and benchmark (which link libjpeg).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "einvoice/einvoice_samples.h"
#include "platform/process.h"
#include "testing/test_pages.h"

namespace qr_pages {

struct Code {
  std::string text;
  double x_mm, y_mm;  // top left corner of the (turned) code on the page
  double size_mm = 30;
  double turn_degrees = 0;
};

// A rectangle painted white over the page: damage to a code.
struct Blot {
  double x_mm, y_mm, w_mm, h_mm;
};

struct Page {
  int dpi = 300;
  std::vector<Code> codes = {};
  std::vector<test_pages::Text> texts = {};
  std::vector<Blot> blots = {};
  double noise = 0;  // ImageMagick's -attenuate of Gaussian noise, 0 for none
  int quality = 92;
  bool rgb = false;  // an RGB JPEG instead of a grey one
};

inline long Pixels(double mm, int dpi) { return static_cast<long>(mm * dpi / 25.4 + 0.5); }

// Writes `page` as an A4 JPEG to `path`, using `work` (a folder ending in
// "/") for the codes' images. True when it was written.
inline bool MakePage(const std::string& path, const std::string& work, const Page& page) {
  const int dpi = page.dpi;
  std::string cmd = "/usr/bin/convert -size " + std::to_string(Pixels(210, dpi)) + "x" +
                    std::to_string(Pixels(297, dpi)) + " xc:white -units PixelsPerInch -density " +
                    std::to_string(dpi) + " -font " + test_pages::Font() + " -fill black";
  for (const test_pages::Text& t : page.texts) {
    cmd += " -pointsize " + std::to_string(t.points) + " -annotate +" +
           std::to_string(Pixels(t.x_mm, dpi)) + "+" + std::to_string(Pixels(t.y_mm, dpi)) + " " +
           platform::ShellQuote(t.text);
  }
  for (size_t i = 0; i < page.codes.size(); ++i) {
    const Code& c = page.codes[i];
    const std::string png = work + "code" + std::to_string(i) + ".png";
    // One pixel a module, no margin: the page's white is the quiet zone.
    const std::string encode = "/usr/bin/qrencode -l M -m 0 -s 1 -t PNG -o " +
                               platform::ShellQuote(png) + " -- " + platform::ShellQuote(c.text);
    if (std::system(encode.c_str()) != 0) return false;
    const long side = Pixels(c.size_mm, dpi);
    // The parentheses go to convert, not to the shell.
    cmd += " \\( " + platform::ShellQuote(png) + " -filter point -resize " + std::to_string(side) +
           "x" + std::to_string(side) + "! -background white -rotate " +
           std::to_string(c.turn_degrees) + " \\) -geometry +" +
           std::to_string(Pixels(c.x_mm, dpi)) + "+" + std::to_string(Pixels(c.y_mm, dpi)) +
           " -composite";
  }
  for (const Blot& b : page.blots) {
    cmd += " -fill white -draw " +
           platform::ShellQuote("rectangle " + std::to_string(Pixels(b.x_mm, dpi)) + "," +
                                std::to_string(Pixels(b.y_mm, dpi)) + " " +
                                std::to_string(Pixels(b.x_mm + b.w_mm, dpi)) + "," +
                                std::to_string(Pixels(b.y_mm + b.h_mm, dpi)));
  }
  if (page.noise > 0) cmd += " -attenuate " + std::to_string(page.noise) + " +noise Gaussian";
  cmd += std::string(page.rgb ? " -type TrueColor" : " -type Grayscale") + " -quality " +
         std::to_string(page.quality) + " " + platform::ShellQuote(path);
  return std::system(cmd.c_str()) == 0;
}

// The 8-bit samples of a JPEG, rows top to bottom, decoded by libjpeg with
// its default settings as the server decodes a page.
struct Samples {
  std::vector<unsigned char> data;
  int width = 0, height = 0, components = 0;
  double dpi = 0;  // from the JFIF header, 0 when it gives none in inches
};

inline bool ReadJpeg(const std::string& path, Samples& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  out.width = static_cast<int>(d.output_width);
  out.height = static_cast<int>(d.output_height);
  out.components = d.output_components;
  out.dpi = d.density_unit == 1 ? d.X_density : d.density_unit == 2 ? d.X_density * 2.54 : 0;
  out.data.resize(static_cast<size_t>(out.width) * out.height * out.components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row =
        out.data.data() + static_cast<size_t>(d.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return true;
}

// Writes a PDF of one page to `pdf_path` showing the JPEG at `jpeg_path`
// (its bytes as they are, /DCTDecode) at `dpi`, as a scanner that files
// to PDF writes it. True when it was written.
inline bool WritePdfOfJpeg(const std::string& jpeg_path, const std::string& pdf_path, int dpi) {
  Samples s;
  if (!ReadJpeg(jpeg_path, s)) return false;
  FILE* in = std::fopen(jpeg_path.c_str(), "rb");
  if (!in) return false;
  std::string jpeg;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) jpeg.append(buf, n);
  std::fclose(in);
  const std::string w = std::to_string(s.width * 72.0 / dpi);
  const std::string h = std::to_string(s.height * 72.0 / dpi);
  const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
          "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(s.width) + " /Height " +
          std::to_string(s.height) + " /ColorSpace " +
          (s.components == 1 ? "/DeviceGray" : "/DeviceRGB") +
          " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) +
          " >>\nstream\n" + jpeg + "\nendstream",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  const std::string pdf = einvoice_samples::PdfOfObjects(objects);
  FILE* out = std::fopen(pdf_path.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(pdf.data(), 1, pdf.size(), out) == pdf.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace qr_pages
