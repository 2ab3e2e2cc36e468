#include "imaging/registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "config/exchange_names.h"
#include "platform/platform.h"
#include "testing/test_env.h"

namespace {

constexpr double kDpi = 300, kW = 2480, kH = 3508;
constexpr double kPx = kDpi / 25.4;  // pixels per millimetre
constexpr double kPi = 3.14159265358979323846;

// A word of the template's own page, in millimetres.
struct MmWord {
  double x, y, w, h;
  int line;
  const char* text;
};

// Two areas whose anchors (label and value) fill them but for 1 mm all
// round, so that the anchors fix the shift; three long lines of body text
// measure the skew.
std::unique_ptr<DocumentRecord> Template() {
  auto g = std::make_unique<DocumentRecord>();
  g->pages.push_back("/wq/p1.jpg");
  g->id_page = 1;
  g->template_tax_id = "B18345678";
  auto area = [&](const char* name, double x, double y, double w, double h) {
    TemplateArea& a = g->areas.emplace_back();
    a.name = name;
    a.page = 1;
    a.left = x;
    a.top = y;
    a.width = w;
    a.height = h;
  };
  auto index = [&](const char* id, const char* area_name, const char* label) {
    IndexEntry& i = g->indexes.emplace_back();
    i.id = id;
    i.area = area_name;
    i.labels = label;
  };
  area("DATOS", 20, 51, 60, 7);
  area("TOTALES", 100, 200, 80, 7);
  area("CABECERA", 20, 20, 60, 7);
  index("FECHA", "DATOS", "Fecha factura:");
  index("TOTAL", "TOTALES", "Total");
  index("EMI_NIF", "CABECERA", "NIF: | CIF:");
  return g;
}

const std::vector<MmWord> kPage = {
    {21, 21, 10, 5, 0, "CIF:"},        {33, 21, 46, 5, 0, "B18345678"},
    {21, 52, 14, 5, 1, "Fecha"},       {36, 52, 14, 5, 1, "factura:"},
    {52, 52, 27, 5, 1, "12/01/2026"},  {20, 100, 30, 5, 2, "Material"},
    {55, 100, 30, 5, 2, "de"},         {90, 100, 60, 5, 2, "oficina"},
    {20, 120, 50, 5, 3, "Transporte"}, {75, 120, 20, 5, 3, "y"},
    {100, 120, 80, 5, 3, "montaje"},   {20, 140, 40, 5, 4, "Pago"},
    {65, 140, 40, 5, 4, "a"},          {110, 140, 40, 5, 4, "30"},
    {101, 201, 14, 5, 5, "Total"},     {117, 201, 62, 5, 5, "1.234,56"},
};

// The words as a scanner leaves the page: turned by `angle` degrees about
// the page's middle, then moved by dx, dy millimetres; each box the upright
// box of the turned word.
std::vector<PageWord> Scanned(double angle, double dx, double dy,
                              const std::vector<MmWord>& page = kPage) {
  const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
  std::vector<PageWord> out;
  for (const MmWord& m : page) {
    const double mx = (m.x + m.w / 2) * kPx - kW / 2, my = (m.y + m.h / 2) * kPx - kH / 2;
    const double cx = kW / 2 + c * mx - s * my + dx * kPx;
    const double cy = kH / 2 + s * mx + c * my + dy * kPx;
    const double w = std::fabs(c) * m.w * kPx + std::fabs(s) * m.h * kPx;
    const double h = std::fabs(s) * m.w * kPx + std::fabs(c) * m.h * kPx;
    out.push_back({cx - w / 2, cy - h / 2, w, h, m.line, m.text});
  }
  return out;
}

// Where area k of the template lies on a page turned and moved like that.
void TrueCentre(const TemplateArea& a, double angle, double dx, double dy, double& x, double& y) {
  const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
  const double mx = (a.left + a.width / 2) * kPx - kW / 2,
               my = (a.top + a.height / 2) * kPx - kH / 2;
  x = kW / 2 + c * mx - s * my + dx * kPx;
  y = kH / 2 + s * mx + c * my + dy * kPx;
}

TEST(Registration, AreasFoundWithinHalfAMillimetreOnTurnedAndMovedPages) {
  auto g = Template();
  struct Case {
    double angle, dx, dy;
  } cases[] = {{0, 0, 0}, {1.2, 3.5, -2.0}, {-2.0, -5.0, 4.5}, {0.6, 0, 0}, {0, 2.5, 3.0}};
  for (const Case& c : cases) {
    const PageRegistration r =
        RegisterPage(*g, 1, Scanned(c.angle, c.dx, c.dy), kW, kH, kDpi, kDpi);
    ASSERT_TRUE(r.registered) << c.angle << " " << r.why;
    EXPECT_EQ(r.anchors, 3);
    EXPECT_NEAR(r.angle, c.angle, 0.05);
    for (int k = 0; k < std::ssize(g->areas); ++k) {
      const TemplateArea& a = g->areas[k];
      const AreaPlacement p =
          PlaceArea(r, a.left * kPx, a.top * kPx, a.width * kPx, a.height * kPx, kW, kH);
      double x, y;
      TrueCentre(a, c.angle, c.dx, c.dy, x, y);
      EXPECT_NEAR((p.x + p.w / 2 - x) / kPx, 0, 0.5) << a.name << " " << c.angle;
      EXPECT_NEAR((p.y + p.h / 2 - y) / kPx, 0, 0.5) << a.name << " " << c.angle;
      // A turned page's crops are straightened; a straight one's are not.
      EXPECT_EQ(p.straighten != 0, std::fabs(c.angle) >= 0.3) << c.angle;
    }
  }
}

TEST(Registration, CleanPageIsCutExactlyWhereTheTemplateSays) {
  auto g = Template();
  const PageRegistration r = RegisterPage(*g, 1, Scanned(0, 0, 0), kW, kH, kDpi, kDpi);
  ASSERT_TRUE(r.registered);
  EXPECT_EQ(r.angle, 0);
  EXPECT_EQ(r.dx, 0);
  EXPECT_EQ(r.dy, 0);
  const AreaPlacement p = PlaceArea(r, 236, 602, 709, 83, kW, kH);
  EXPECT_DOUBLE_EQ(p.x, 236);
  EXPECT_DOUBLE_EQ(p.y, 602);
  EXPECT_DOUBLE_EQ(p.w, 709);
  EXPECT_DOUBLE_EQ(p.h, 83);
  EXPECT_EQ(p.straighten, 0);
}

TEST(Registration, UncertainPagesAreCutAsTheTemplateSays) {
  auto g = Template();
  // The value of the date runs 8 mm further right than its area allows
  // while the other anchors sit still: the anchors disagree.
  std::vector<MmWord> odd = kPage;
  odd[4] = {60, 52, 27, 5, 1, "12/01/2026"};
  // Only body text: no anchor near any area.
  std::vector<MmWord> body(kPage.begin() + 5, kPage.begin() + 14);
  // A single short line: the skew cannot be measured.
  std::vector<MmWord> little(kPage.begin(), kPage.begin() + 2);
  struct Case {
    std::vector<PageWord> words;
    const char* why;
  } cases[] = {
      {Scanned(0, 0, 0, odd), "las etiquetas no coinciden en el desplazamiento"},
      {Scanned(1, 1, 1, body), "ninguna etiqueta de la plantilla cerca de sus áreas"},
      {Scanned(0, 0, 0, little), "pocas líneas de texto para medir el giro"},
      {{}, "sin palabras de la página"},
  };
  for (const Case& c : cases) {
    const PageRegistration r = RegisterPage(*g, 1, c.words, kW, kH, kDpi, kDpi);
    EXPECT_FALSE(r.registered) << c.why;
    EXPECT_EQ(r.why, c.why);
    const AreaPlacement p = PlaceArea(r, 236, 602, 709, 83, kW, kH);
    EXPECT_DOUBLE_EQ(p.x, 236);
    EXPECT_DOUBLE_EQ(p.y, 602);
  }
}

// A title that holds a label's word 8 mm above the label's area: found by
// the search on text lines, it disagrees with the other anchors; at a skew
// measured on the image, the anchors are looked for only as far as a shift
// moves them, and the page registers where it lies.
TEST(Registration, AtAKnownSkewAnchorsAreLookedForOnlyAsFarAsAShiftMovesThem) {
  auto g = Template();
  std::vector<MmWord> titled = kPage;
  titled.insert(titled.end() - 2, {{101, 192, 24, 6, 5, "TOTAL"}, {127, 192, 30, 6, 5, "FACTURA"}});
  titled[titled.size() - 2].line = titled.back().line = 6;
  const double skew = 0;
  const PageRegistration wide = RegisterPage(*g, 1, Scanned(0, 0, 0, titled), kW, kH, kDpi, kDpi);
  EXPECT_FALSE(wide.registered);
  EXPECT_EQ(wide.why, "las etiquetas no coinciden en el desplazamiento");
  const PageRegistration narrow =
      RegisterPage(*g, 1, Scanned(0, 0, 0, titled), kW, kH, kDpi, kDpi, &skew, kShiftSearchMm);
  ASSERT_TRUE(narrow.registered) << narrow.why;
  EXPECT_EQ(narrow.anchors, 3);
  EXPECT_EQ(narrow.dx, 0);
  EXPECT_EQ(narrow.dy, 0);
}

TEST(Registration, WordBoxesFileAsTheEngineWritesIt) {
  test_env::Folders f;
  const std::string page = "imagen de la p\xE1gina";
  const std::string boxes = "10 20 30 40 0 Fecha\n50 20 30 40 0 Caf\xC3\xA9_bar\nroto\n";
  testing_util::WriteFile(f.ocr + "p1.pal", WordBoxesHeading(page) + "\r\n" + boxes);
  const std::vector<PageWord> w = ReadPageWords(f.ocr + "p1.pal", page);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].x, 10);
  EXPECT_EQ(w[0].h, 40);
  EXPECT_EQ(w[1].text, "Caf\xE9 bar");  // Windows-1252
  EXPECT_TRUE(ReadPageWords(f.ocr + "falta.pal", page).empty());
}

// Boxes are read only for the page image that their heading names: a file
// that an earlier document of the same name left, or one without heading,
// gives no words.
TEST(Registration, WordBoxesOfAnotherImageAreNotRead) {
  test_env::Folders f;
  const std::string page = "imagen de la p\xE1gina";
  std::string same_length = page;
  same_length.back() = 'b';
  const std::string boxes = "10 20 30 40 0 Fecha\n";
  const struct {
    std::string file, page;
    size_t words;
  } cases[] = {
      {WordBoxesHeading(page) + "\n" + boxes, page, 1},
      {WordBoxesHeading(page) + "\n" + boxes, same_length, 0},
      {WordBoxesHeading(page) + "\n" + boxes, page + "x", 0},
      {boxes, page, 0},
      {"", page, 0},
  };
  for (const auto& c : cases) {
    testing_util::WriteFile(f.ocr + "p1.pal", c.file);
    EXPECT_EQ(ReadPageWords(f.ocr + "p1.pal", c.page).size(), c.words) << c.file;
  }
  EXPECT_EQ(WordBoxesHeading(""), "#PAGINA 0 cbf29ce484222325");
}

}  // namespace
