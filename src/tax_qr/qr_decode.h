// Finding and reading the QR codes of a scanned page, in process (zxing-cpp),
// on the 8-bit samples the server already decoded for the page: no second
// decode of the JPEG. A tax QR is 30 to 40 mm wide, so a scan at 300 ppi
// holds it several times over: the page is searched at half or quarter
// scale first and at full scale only when that finds nothing (or finds a
// code it cannot read).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tax_qr {

struct QrPoint {
  int x = 0, y = 0;
};

struct DecodedQr {
  // The code's content; "" when the code was found but could not be read
  // (damaged beyond its error correction). zxing-cpp 1.4 hands out no such
  // codes: there a code damaged beyond repair is simply not in the list.
  std::string text;
  bool readable = false;
  // The symbol's corners in page pixels: top left, top right, bottom right,
  // bottom left as the symbol is drawn (a turned page turns them too).
  std::array<QrPoint, 4> corners;
};

// The scale (1, 2 or 4) the first search uses for a page of `dpi` pixels per
// inch: the largest at which the modules of a 30 mm tax QR still measure
// three pixels or more. 1 when the resolution is unknown (0).
int FirstScanScale(double dpi);

// Every QR code on the page. `samples` holds `height` rows of `width` pixels,
// `components` (1 grey, 3 RGB) 8-bit samples a pixel, rows top to bottom.
// Other symbologies are not looked for. Empty for a page without a QR code
// or with bad arguments.
std::vector<DecodedQr> DecodeQrCodes(const unsigned char* samples, int width, int height,
                                     int components, double dpi);

}  // namespace tax_qr
