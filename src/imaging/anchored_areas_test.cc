#include "imaging/anchored_areas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/messages.h"
#include "templates/template_text.h"

namespace {

constexpr double kDpi = 300;
constexpr double kPx = kDpi / 25.4;
constexpr double kWidth = 2480, kHeight = 3508;

// The words of one printed line at (x_mm, y_mm), 3 mm high, each letter
// 1.8 mm wide, one letter's gap between words.
void Print(std::vector<PageWord>& words, double x_mm, double y_mm, const std::string& text) {
  const int line = words.empty() ? 0 : words.back().line + 1;
  std::istringstream in(text);
  double x = x_mm;
  for (std::string w; in >> w;) {
    words.push_back({x * kPx, y_mm * kPx, w.size() * 1.8 * kPx, 3 * kPx, line, w});
    x += (w.size() + 1) * 1.8;
  }
}

// A totals area measured on a sample whose label «Total factura» was at
// 120 mm, 180 mm: the area begins 2 mm left of and above the label.
TemplateArea Totals() {
  TemplateArea a;
  a.name = "TOTALES";
  a.page = 1;
  a.left = 118;
  a.top = 178;
  a.width = 80;
  a.height = 12;
  a.anchor.label = "Total factura";
  a.anchor.zone_left = 100;
  a.anchor.zone_top = 60;
  a.anchor.zone_width = 100;
  a.anchor.dx = -2;
  a.anchor.dy = -2;
  return a;
}

AreaRect TemplateBox(const TemplateArea& a) {
  ImageProperties pp;
  pp.dpi_x = pp.dpi_y = static_cast<int16_t>(kDpi);
  return AreaPixelBox(a, pp);
}

struct Case {
  const char* what;
  std::vector<std::pair<double, double>> labels;  // where «Total factura» is printed, mm
  int occurrence = 1;
  double want_x = 0, want_y = 0;  // the area's corner, mm; negative: the template's box
  bool found = true;
};

TEST(AnchoredAreas, TheAreaFollowsItsLabel) {
  const Case cases[] = {
      {"label where the sample had it", {{120, 180}}, 1, 118, 178},
      {"a longer list: the label 110 mm below", {{120, 290}}, 1, 118, 288},
      {"a shorter list: the label 100 mm above", {{120, 80}}, 1, 118, 78},
      {"moved sideways and down", {{131.5, 203.2}}, 1, 129.5, 201.2},
      {"label missing: where the template says", {}, 1, -1, -1, false},
      {"label outside its zone: where the template says", {{40, 200}}, 1, -1, -1, false},
      {"two candidates: the first", {{120, 150}, {120, 240}}, 1, 118, 148},
      {"two candidates: the last", {{120, 150}, {120, 240}}, -1, 118, 238},
      {"two candidates: the second", {{120, 150}, {120, 240}}, 2, 118, 238},
      {"the third of two: where the template says", {{120, 150}, {120, 240}}, 3, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemplateArea a = Totals();
    a.anchor.occurrence = static_cast<int16_t>(c.occurrence);
    std::vector<PageWord> words;
    Print(words, 20, 30, "Suministros Levante S.A.");
    Print(words, 20, 100, "Total de lineas 12");  // «Total» alone is not the label
    for (const auto& [x, y] : c.labels) Print(words, x, y, "Total factura 1.234,56");
    const AreaRect box = TemplateBox(a);
    const AnchoredPlace p = PlaceAnchoredArea(a, words, kWidth, kHeight, kDpi, kDpi, box);
    EXPECT_EQ(p.label_found, c.found);
    int in_zone = 0;
    for (const auto& l : c.labels) in_zone += l.first >= 100 && l.first <= 200 ? 1 : 0;
    EXPECT_EQ(p.candidates, in_zone);
    ASSERT_FALSE(p.notes.empty());
    if (!c.found) {
      EXPECT_EQ(p.box.x, box.x);
      EXPECT_EQ(p.box.y, box.y);
      EXPECT_EQ(p.box.w, box.w);
      EXPECT_EQ(p.box.h, box.h);
      EXPECT_NE(p.notes[0].find(Es("se recorta donde dice la plantilla")), std::string::npos);
      continue;
    }
    EXPECT_NEAR(p.box.x / kPx, c.want_x, 0.1);
    EXPECT_NEAR(p.box.y / kPx, c.want_y, 0.1);
    EXPECT_NEAR(p.box.w / kPx, 80, 0.1);
    EXPECT_NEAR(p.box.h / kPx, 12, 0.1);
    EXPECT_EQ(p.notes[0].find(Es("ª de 2")) != std::string::npos, c.labels.size() == 2);
  }
}

TEST(AnchoredAreas, AlternativesInOrderAndOcrConfusions) {
  TemplateArea a = Totals();
  a.anchor.label = "Importe total | TOTAL FACTURA";
  std::vector<PageWord> words;
  Print(words, 125, 250, "T0tal factura: 99,00");  // «0» for «O», a colon after
  const AnchoredPlace p =
      PlaceAnchoredArea(a, words, kWidth, kHeight, kDpi, kDpi, TemplateBox(Totals()));
  ASSERT_TRUE(p.label_found);
  EXPECT_NEAR(p.box.y / kPx, 248, 0.1);
  EXPECT_NE(p.notes[0].find("TOTAL FACTURA"), std::string::npos);
}

TEST(AnchoredAreas, AreasGrowToTheNextLabelOrThePageEnd) {
  struct Grow {
    const char* what;
    const char* until;
    bool to_end;
    double stop_y;  // where «Forma de pago» is printed, mm; 0 none
    double want_h;
  };
  const Grow cases[] = {
      {"to the next label", "Forma de pago | Observaciones", false, 260, 260 - 0.5 - 248},
      {"the next label missing: to the page's end", "Forma de pago", false, 0, kHeight / kPx - 248},
      {"to the page's end", "", true, 260, kHeight / kPx - 248},
  };
  for (const Grow& c : cases) {
    SCOPED_TRACE(c.what);
    TemplateArea a = Totals();
    a.anchor.until = c.until;
    a.anchor.to_page_end = c.to_end;
    std::vector<PageWord> words;
    Print(words, 120, 250, "Total factura 1.234,56");
    Print(words, 120, 255, "Vencimiento 30 dias");
    // A label beside the area, not under it, does not stop it.
    Print(words, 20, 252, "Forma de pago anterior");
    if (c.stop_y > 0) Print(words, 120, c.stop_y, "Forma de pago: transferencia");
    const AnchoredPlace p =
        PlaceAnchoredArea(a, words, kWidth, kHeight, kDpi, kDpi, TemplateBox(a));
    ASSERT_TRUE(p.label_found);
    EXPECT_NEAR(p.box.y / kPx, 248, 0.1);
    EXPECT_NEAR(p.box.h / kPx, c.want_h, 0.1);
    EXPECT_EQ(CutAreaRoom(p.box), p.box.h);
  }
  // A plain area grows from where the template puts it.
  TemplateArea plain;
  plain.name = "LINEAS";
  plain.left = 15;
  plain.top = 90;
  plain.width = 180;
  plain.height = 20;
  plain.anchor.until = "Base imponible";
  std::vector<PageWord> words;
  Print(words, 20, 200, "Base imponible 1.000,00");
  const AnchoredPlace p =
      PlaceAnchoredArea(plain, words, kWidth, kHeight, kDpi, kDpi, TemplateBox(plain));
  EXPECT_FALSE(p.label_found);
  EXPECT_TRUE(p.stop_found);
  EXPECT_NEAR(p.box.y / kPx, 90, 0.1);
  EXPECT_NEAR(p.box.h / kPx, 200 - 0.5 - 90, 0.1);
}

// On a page the registration found turned, the offset from the label turns
// with the page and the crop is straightened to the area's own size.
TEST(AnchoredAreas, OnATurnedPageTheOffsetTurnsToo) {
  TemplateArea a = Totals();
  a.anchor.dx = -40;  // the area begins 40 mm left of the label
  a.anchor.dy = 10;
  AreaRect box = TemplateBox(a);
  const double angle = 1.5;  // the page turned clockwise
  box.straighten = -angle;
  box.out_w = box.w;
  box.out_h = box.h;
  std::vector<PageWord> words;
  Print(words, 160, 250, "Total factura 1.234,56");
  const AnchoredPlace p = PlaceAnchoredArea(a, words, kWidth, kHeight, kDpi, kDpi, box);
  ASSERT_TRUE(p.label_found);
  EXPECT_EQ(p.box.straighten, -angle);
  EXPECT_NEAR(p.box.out_w / kPx, 80, 0.1);
  EXPECT_NEAR(p.box.out_h / kPx, 12, 0.1);
  EXPECT_EQ(CutAreaRoom(p.box), p.box.out_h);
  // The area's middle: the label's corner plus the turned offset to it.
  const double r = angle * 3.14159265358979 / 180;
  const double ox = (-40 + 40) * kPx, oy = (10 + 6) * kPx;
  const double cx = 160 * kPx + std::cos(r) * ox - std::sin(r) * oy;
  const double cy = 250 * kPx + std::sin(r) * ox + std::cos(r) * oy;
  EXPECT_NEAR(p.box.x + p.box.w / 2.0, cx, 1.5);
  EXPECT_NEAR(p.box.y + p.box.h / 2.0, cy, 1.5);
}

TEST(AnchoredAreas, ReaderZonesHoldTheLabels) {
  TemplateArea a = Totals();
  a.anchor.until = "Forma de pago";
  const std::vector<PageZone> zones =
      AnchoredAreaZones(a, kWidth, kHeight, kDpi, kDpi, TemplateBox(a));
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_NEAR(zones[0].x / kPx, 100, 0.1);
  EXPECT_NEAR(zones[0].y / kPx, 60, 0.1);
  EXPECT_EQ(zones[0].x + zones[0].w, static_cast<int>(kWidth));
  ASSERT_EQ(zones[0].labels.size(), 1u);
  EXPECT_EQ(zones[0].labels[0].alternatives, std::vector<std::string>{"Total factura"});
  EXPECT_NEAR(zones[0].labels[0].x1 / kPx, 200, 0.1);
  EXPECT_EQ(zones[1].labels[0].alternatives, std::vector<std::string>{"Forma de pago"});
  EXPECT_TRUE(AreaIsAnchored(a));
  EXPECT_FALSE(AreaIsAnchored(TemplateArea{}));
}

TEST(AnchoredAreas, TheTemplateCheckSaysWhatTheKeysMustHold) {
  struct Check {
    const char* line;
    bool ok;
  };
  const Check cases[] = {
      {"ANCLA=Total factura | Total", true},
      {"ANCLA_MX=12,5", true},
      {"ancla_dy=-2", true},
      {"ANCLA_N=-1", true},
      {"HASTA_FIN=1", true},
      {"ANCLA_MY=", true},
      {"ANCLA_DX=12 mm", false},
      {"ANCLA_N=0", false},
      {"ANCLA_N=1,5", false},
      {"HASTA_FIN=si", false},
  };
  for (const Check& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    const std::string text = std::string("[AREAS]\r\n1=TOTALES\r\n[TOTALES]\r\n") + c.line + "\r\n";
    EXPECT_EQ(CheckTemplateText(text, error), c.ok);
    if (!c.ok) {
      EXPECT_NE(error.find(Es("la línea 4")), std::string::npos) << error;
    }
  }
}

}  // namespace
