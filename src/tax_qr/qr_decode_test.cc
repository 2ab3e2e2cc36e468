#include "tax_qr/qr_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tax_qr/qr_url.h"
#include "testing/qr_pages.h"
#include "testing/test_util.h"

namespace tax_qr {
namespace {

constexpr char kVerifactu[] =
    "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K&numserie="
    "12345678%26G33&fecha=01-09-2024&importe=241.4";
constexpr char kTicketBai[] =
    "https://pruebas-ticketbai.araba.eus/tbai/qrtbai/?id=TBAI-B18345678-150324-AbCdEfGhIjKlM-036"
    "&s=F2024&nf=00012&i=121.00&cr=028";
// A SEPA payment code beside the tax QR.
constexpr char kPayment[] =
    "BCD\n002\n1\nSCT\nCAIXESBBXXX\nPapereria Montseny SL\nES9121000418450200051332\nEUR241.4\n\n\n"
    "Factura 12345678/G33";

// The lines of an invoice around the codes.
std::vector<test_pages::Text> InvoiceText() {
  return {{60, 25, "FACTURA 12345678/G33", 16},
          {60, 35, "Papereria Montseny S.L.  NIF 89890001K", 11},
          {20, 80, "Fecha: 01/09/2024   Cliente: Talleres Garcia S.A.", 11},
          {20, 100, "1  Paquete de folios A4 80 g          12,50", 11},
          {20, 108, "4  Carpetas de cartón azul              9,60", 11},
          {20, 116, "2  Cajas de bolígrafos                 21,40", 11},
          {120, 250, "Total factura: 241,40 EUR", 12}};
}

struct Rendered {
  qr_pages::Samples samples;
  std::vector<DecodedQr> found;
};

Rendered Decoded(const qr_pages::Page& page) {
  testing_util::TempDir dir;
  Rendered r;
  const std::string jpg = dir / "page.jpg";
  EXPECT_TRUE(qr_pages::MakePage(jpg, dir.path(), page));
  EXPECT_TRUE(qr_pages::ReadJpeg(jpg, r.samples));
  r.found = DecodeQrCodes(r.samples.data.data(), r.samples.width, r.samples.height,
                          r.samples.components, page.dpi);
  return r;
}

TEST(QrDecode, FirstScanScaleKeepsModulesOfThreePixels) {
  struct Case {
    double dpi;
    int scale;
  } cases[] = {{0, 1}, {150, 1}, {200, 1}, {300, 2}, {400, 2}, {600, 4}, {1200, 4}};
  for (const Case& c : cases) EXPECT_EQ(FirstScanScale(c.dpi), c.scale) << c.dpi;
}

TEST(QrDecode, TaxQrsOnScannedPages) {
  struct Case {
    const char* name;
    qr_pages::Page page;
    std::vector<std::string> texts;
  } cases[] = {
      {"300 ppi", {300, {{kVerifactu, 15, 15}}}, {kVerifactu}},
      {"200 ppi", {200, {{kVerifactu, 15, 15}}}, {kVerifactu}},
      {"300 ppi, 7 grados, ruido, JPEG 35",
       {300, {{kVerifactu, 15, 15, 30, 7}}, {}, {}, 0.6, 35},
       {kVerifactu}},
      {"200 ppi, 90 grados, JPEG 35",
       {200, {{kTicketBai, 150, 200, 30, 90}}, {}, {}, 0, 35},
       {kTicketBai}},
      {"200 ppi, -7 grados, ruido, JPEG 35",
       {200, {{kTicketBai, 20, 230, 35, -7}}, {}, {}, 0.6, 35},
       {kTicketBai}},
      {"300 ppi RGB", {300, {{kVerifactu, 15, 15, 40}}, {}, {}, 0, 60, true}, {kVerifactu}},
      {"300 ppi, un código de 15 mm (menor que el tributario)",
       {300, {{kVerifactu, 15, 15, 15}}, {}, {}, 0, 50},
       {kVerifactu}},
      {"el QR tributario junto al de pago",
       {300, {{kVerifactu, 15, 15}, {kPayment, 160, 240, 25}}, {}, {}, 0.3, 50},
       {kVerifactu, kPayment}},
  };
  for (Case& c : cases) {
    c.page.texts = InvoiceText();
    const Rendered r = Decoded(c.page);
    std::vector<std::string> texts;
    for (const DecodedQr& q : r.found) {
      EXPECT_TRUE(q.readable) << c.name;
      texts.push_back(q.text);
    }
    std::sort(texts.begin(), texts.end());
    std::sort(c.texts.begin(), c.texts.end());
    EXPECT_EQ(texts, c.texts) << c.name;
    // Each code where it was put: the middle of its corners within 3 mm of
    // the middle of the turned image.
    for (const qr_pages::Code& code : c.page.codes) {
      const double turn = code.turn_degrees * M_PI / 180;
      const double side = code.size_mm * (std::fabs(std::cos(turn)) + std::fabs(std::sin(turn)));
      const double mid_x = qr_pages::Pixels(code.x_mm + side / 2, c.page.dpi);
      const double mid_y = qr_pages::Pixels(code.y_mm + side / 2, c.page.dpi);
      const auto at = std::find_if(r.found.begin(), r.found.end(),
                                   [&](const DecodedQr& q) { return q.text == code.text; });
      if (at == r.found.end()) continue;
      double x = 0, y = 0;
      for (const QrPoint& p : at->corners) x += p.x / 4.0, y += p.y / 4.0;
      EXPECT_LT(std::hypot(x - mid_x, y - mid_y), qr_pages::Pixels(3, c.page.dpi)) << c.name;
    }
  }
}

TEST(QrDecode, TheDecodedTaxQrIsReadAsData) {
  const Rendered r = Decoded({300, {{kVerifactu, 15, 15}}, InvoiceText()});
  ASSERT_EQ(r.found.size(), 1u);
  const ParsedQr parsed = ParseTaxQrUrl(r.found[0].text);
  ASSERT_TRUE(parsed.qr) << parsed.reason;
  EXPECT_EQ(parsed.qr->series_number, "12345678&G33");
}

TEST(QrDecode, DamagedCornerIsReadByErrorCorrectionOrReportedUnreadable) {
  // The bottom right corner of a 30 mm code at (15, 15) painted white: 8 mm
  // of it (error correction M restores it), then 14 mm, a fifth of the code
  // and more than M restores (the code is then unreadable or not found, its
  // text never a wrong one).
  struct Case {
    int dpi;
    double blot_mm;
    bool must_read;
  } cases[] = {{300, 8, true}, {200, 8, true}, {300, 14, false}, {200, 14, false}};
  for (const Case& c : cases) {
    const double from = 15 + 30 - c.blot_mm;
    const Rendered r = Decoded({c.dpi,
                                {{kVerifactu, 15, 15}},
                                InvoiceText(),
                                {{from, from, c.blot_mm, c.blot_mm}},
                                0,
                                50});
    for (const DecodedQr& q : r.found) EXPECT_EQ(q.text, q.readable ? kVerifactu : "") << c.blot_mm;
    if (c.must_read) {
      ASSERT_EQ(r.found.size(), 1u) << c.dpi << " " << c.blot_mm;
      EXPECT_TRUE(r.found[0].readable) << c.dpi << " " << c.blot_mm;
    }
  }
}

TEST(QrDecode, PageWithoutQrGivesNothing) {
  const Rendered r = Decoded({300, {}, InvoiceText(), {}, 0.6, 35});
  EXPECT_TRUE(r.found.empty());
  EXPECT_TRUE(DecodeQrCodes(nullptr, 10, 10, 1, 300).empty());
  EXPECT_TRUE(
      DecodeQrCodes(r.samples.data.data(), r.samples.width, r.samples.height, 2, 300).empty());
  EXPECT_TRUE(DecodeQrCodes(r.samples.data.data(), 0, r.samples.height, 1, 300).empty());
}

}  // namespace
}  // namespace tax_qr
