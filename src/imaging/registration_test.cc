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
                              const std::vector<MmWord>& page = kPage, double scale = 1) {
  const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
  std::vector<PageWord> out;
  for (const MmWord& m : page) {
    const double mx = ((m.x + m.w / 2) * kPx - kW / 2) * scale;
    const double my = ((m.y + m.h / 2) * kPx - kH / 2) * scale;
    const double cx = kW / 2 + c * mx - s * my + dx * kPx;
    const double cy = kH / 2 + s * mx + c * my + dy * kPx;
    const double w = (std::fabs(c) * m.w * kPx + std::fabs(s) * m.h * kPx) * scale;
    const double h = (std::fabs(s) * m.w * kPx + std::fabs(c) * m.h * kPx) * scale;
    out.push_back({cx - w / 2, cy - h / 2, w, h, m.line, m.text});
  }
  return out;
}

// Where area k of the template lies on a page turned and moved like that.
void TrueCentre(const TemplateArea& a, double angle, double dx, double dy, double& x, double& y,
                double scale = 1) {
  const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
  const double mx = ((a.left + a.width / 2) * kPx - kW / 2) * scale,
               my = ((a.top + a.height / 2) * kPx - kH / 2) * scale;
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
  // while the total sits still, and no other label is found: two anchors
  // that disagree, neither of them outvoted.
  std::vector<MmWord> odd(kPage.begin() + 2, kPage.end());
  odd[2] = {60, 52, 27, 5, 1, "12/01/2026"};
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
// the search on text lines, it is one more place of that label, which the
// other anchors outvote; at a skew measured on the image, the anchors are
// looked for only as far as a shift moves them. Either way the page
// registers where it lies.
TEST(Registration, AtAKnownSkewAnchorsAreLookedForOnlyAsFarAsAShiftMovesThem) {
  auto g = Template();
  std::vector<MmWord> titled = kPage;
  titled.insert(titled.end() - 2, {{101, 192, 24, 6, 5, "TOTAL"}, {127, 192, 30, 6, 5, "FACTURA"}});
  titled[titled.size() - 2].line = titled.back().line = 6;
  const double skew = 0;
  const PageRegistration wide = RegisterPage(*g, 1, Scanned(0, 0, 0, titled), kW, kH, kDpi, kDpi);
  const PageRegistration narrow =
      RegisterPage(*g, 1, Scanned(0, 0, 0, titled), kW, kH, kDpi, kDpi, &skew, kShiftSearchMm);
  for (const PageRegistration& r : {wide, narrow}) {
    ASSERT_TRUE(r.registered) << r.why;
    EXPECT_EQ(r.anchors, 3);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.dy, 0);
  }
}

// The template's own page with what the supplier prints on every invoice
// around the values: its name and address, the headings of its lines, and
// a second page of conditions that has no label at all.
std::vector<MmWord> WithStaticText(std::vector<MmWord> page, const char* date, const char* total) {
  for (MmWord& w : page) {
    if (std::string(w.text) == "12/01/2026") w.text = date;
    if (std::string(w.text) == "1.234,56") w.text = total;
    w.line += 3;
  }
  const std::vector<MmWord> head = {
      {100, 15, 40, 6, 0, "Ferreteria"}, {142, 15, 30, 6, 0, "Sierra"},
      {174, 15, 30, 6, 0, "Nevada"},     {100, 24, 25, 4, 1, "Calle"},
      {127, 24, 25, 4, 1, "Mayor"},      {160, 24, 35, 4, 1, "Granada"},
      {20, 85, 40, 5, 2, "Concepto"},    {120, 85, 40, 5, 2, "Importe"},
      {150, 250, 40, 4, 20, "Gracias"},  {20, 270, 60, 4, 21, "Inscrita"},
      {85, 270, 40, 4, 21, "Registro"},  {130, 270, 40, 4, 21, "Mercantil"}};
  page.insert(page.end(), head.begin(), head.end());
  return page;
}

const std::vector<MmWord> kConditions = {
    {20, 40, 50, 5, 0, "Condiciones"},   {75, 40, 40, 5, 0, "generales"},
    {120, 40, 20, 5, 0, "de"},           {145, 40, 50, 5, 0, "transporte"},
    {20, 60, 20, 5, 1, "Pago"},          {45, 60, 20, 5, 1, "dias"},
    {70, 60, 60, 5, 1, "transferencia"}, {135, 60, 40, 5, 1, "bancaria"},
    {20, 250, 60, 4, 2, "Inscrita"},     {85, 250, 40, 4, 2, "Registro"},
    {130, 250, 40, 4, 2, "Mercantil"}};

// The template's words, from the page it was made on (two pages).
std::vector<TemplateWord> TemplateWords() {
  std::vector<TemplateWord> t =
      SampleWords(1, Scanned(0, 0, 0, WithStaticText(kPage, "12/01/2026", "1.234,56")), kDpi, kDpi);
  const std::vector<TemplateWord> second =
      SampleWords(2, Scanned(0, 0, 0, kConditions), kDpi, kDpi);
  t.insert(t.end(), second.begin(), second.end());
  return t;
}

// Pages registered on their stable words and their labels: turned up to 2
// degrees, moved up to 5 mm, scanned at another scale; with words that do
// not agree (read wrong, or found at another place), with few labels or
// none. Every area lies within half a millimetre of where its content is.
TEST(Registration, StableWordsAndLabelsRegisterRoughPagesRobustly) {
  auto g = Template();
  g->pages.push_back("/wq/p2.jpg");
  // An area of page 2 whose index has no label.
  g->areas.push_back({.name = "CONDICIONES",
                      .page = 2,
                      .top = 100,
                      .left = 20,
                      .height = 20,
                      .width = 120,
                      .anchor = {}});
  g->indexes.emplace_back().id = "NOTA";
  g->indexes.back().area = "CONDICIONES";
  const std::vector<TemplateWord> stable = TemplateWords();
  const std::vector<MmWord> page = WithStaticText(kPage, "28/02/2026", "987,65");
  // Misread, moved 7 mm, the total's label a second time 9 mm above.
  std::vector<MmWord> outliers = page;
  for (MmWord& w : outliers) {
    if (std::string(w.text) == "Concepto") w.text = "Cancepto";
    if (std::string(w.text) == "Granada") w.x += 7;
    if (std::string(w.text) == "Mayor") w.y -= 6;
  }
  outliers.push_back({101, 192, 14, 5, 30, "Total"});
  // The body and one label only: its own lines and the stable words.
  std::vector<MmWord> one_label;
  for (const MmWord& w : page)
    if (std::string(w.text) != "CIF:" && std::string(w.text) != "Fecha") one_label.push_back(w);
  // The labels alone, one of them misplaced.
  std::vector<MmWord> labels_odd = kPage;
  labels_odd[4] = {60, 52, 27, 5, 1, "12/01/2026"};
  struct Case {
    const char* what;
    int page;
    const std::vector<MmWord>& words;
    bool with_stable;
    double angle, dx, dy, scale;
  } cases[] = {
      {"limpia", 1, page, true, 0, 0, 0, 1},
      {"girada y movida", 1, page, true, 2.0, -5.0, 4.5, 1},
      {"otra escala", 1, page, true, 0.8, 2.0, 3.0, 0.95},
      {"otra escala, recta", 1, page, true, 0, 3.0, 0, 1.04},
      {"palabras que no coinciden", 1, outliers, true, -1.5, 4.0, -3.5, 1},
      {"una sola etiqueta", 1, one_label, true, 1.2, -3.0, 2.0, 1},
      {"segunda página sin etiquetas", 2, kConditions, true, -1.8, 5.0, 5.0, 1},
      {"etiquetas, una fuera de sitio", 1, labels_odd, false, 1.0, 2.5, -4.0, 1},
      {"etiquetas y títulos", 1, outliers, false, 0.5, -2.0, 1.0, 1},
  };
  for (const Case& c : cases) {
    const PageRegistration r =
        RegisterPage(*g, c.page, Scanned(c.angle, c.dx, c.dy, c.words, c.scale),
                     c.with_stable ? stable : std::vector<TemplateWord>{}, kW, kH, kDpi, kDpi);
    ASSERT_TRUE(r.registered) << c.what << ": " << r.why;
    EXPECT_GE(r.anchors, c.with_stable ? 10 : 2) << c.what;
    EXPECT_NEAR(r.angle, c.angle, 0.05) << c.what;
    EXPECT_NEAR(r.scale, c.scale, 0.003) << c.what;
    if (c.angle == 0 && c.dx == 0 && c.dy == 0 && c.scale == 1) {
      EXPECT_TRUE(r.dx == 0 && r.dy == 0 && r.angle == 0 && r.scale == 1) << c.what;
    }
    for (const TemplateArea& a : g->areas) {
      if (a.page != c.page) continue;
      const AreaPlacement p =
          PlaceArea(r, a.left * kPx, a.top * kPx, a.width * kPx, a.height * kPx, kW, kH);
      double x, y;
      TrueCentre(a, c.angle, c.dx, c.dy, x, y, c.scale);
      EXPECT_NEAR((p.x + p.w / 2 - x) / kPx, 0, 0.5) << c.what << " " << a.name;
      EXPECT_NEAR((p.y + p.h / 2 - y) / kPx, 0, 0.5) << c.what << " " << a.name;
      EXPECT_NEAR(p.straighten == 0 ? p.w : a.width * kPx * c.scale, a.width * kPx * c.scale,
                  0.5 * kPx)
          << c.what;
    }
  }
  // Too few stable words of its own and no label: as the template says.
  const std::vector<MmWord> little(kConditions.begin(), kConditions.begin() + 3);
  const PageRegistration r =
      RegisterPage(*g, 2, Scanned(1, 2, 2, little), stable, kW, kH, kDpi, kDpi);
  EXPECT_FALSE(r.registered);
}

// The template's words file, and the words every sample holds.
TEST(Registration, TemplateWordsFileAndWordsCommonToTheSamples) {
  test_env::Folders f;
  EXPECT_EQ(TemplateWordsPath("/app/IND/FACTURAS/B18345678_1.INI"),
            "/app/IND/FACTURAS/B18345678_1.pal");
  EXPECT_EQ(TemplateWordsPath("/app/ind.d/PLANTILLA"), "/app/ind.d/PLANTILLA.pal");
  const std::vector<TemplateWord> words = {{1, 10.5, 20.25, 30, 5, 0,
                                            "Ferreter\xED"
                                            "a"},
                                           {2, 1, 2, 3, 4, 7, "de pago"}};
  testing_util::WriteFile(f.app + "t.pal", TemplateWordsText(words));
  const std::vector<TemplateWord> back = ReadTemplateWords(f.app + "t.pal");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].text,
            "Ferreter\xED"
            "a");
  EXPECT_DOUBLE_EQ(back[0].y, 20.25);
  EXPECT_EQ(back[1].page, 2);
  EXPECT_EQ(back[1].line, 7);
  EXPECT_EQ(back[1].text, "de pago");
  testing_util::WriteFile(f.app + "otro.pal", WordBoxesHeading("x") + "\n10 20 30 40 0 Fecha\n");
  EXPECT_TRUE(ReadTemplateWords(f.app + "otro.pal").empty());
  EXPECT_TRUE(ReadTemplateWords(f.app + "falta.pal").empty());

  // Numbers, dates and amounts are no stable words; a word that another
  // sample lacks, or holds elsewhere, is not either.
  const std::vector<PageWord> a = {{118, 118, 300, 60, 0, "Ferreteria"},
                                   {500, 118, 200, 60, 0, "12/01/2026"},
                                   {800, 118, 200, 60, 0, "1.234,56"},
                                   {118, 600, 200, 60, 1, "Total"},
                                   {118, 900, 200, 60, 2, "Concepto"}};
  std::vector<PageWord> b = a;
  b[0].x += 20;   // under 2 mm: the same place
  b[3].y += 120;  // 10 mm lower: another place
  b.pop_back();
  const std::vector<TemplateWord> common =
      CommonWords({SampleWords(1, a, 300, 300), SampleWords(1, b, 300, 300)});
  ASSERT_EQ(common.size(), 1u);
  EXPECT_EQ(common[0].text, "Ferreteria");
  EXPECT_NEAR(common[0].x, 10, 0.01);
}

TEST(Registration, WordBoxesFileAsTheEngineWritesIt) {
  test_env::Folders f;
  const std::string page = "imagen de la p\xE1gina";
  // The last column, the word's confidence, is missing from an earlier
  // engine's files: such words come without one.
  const std::string boxes =
      "10 20 30 40 0 Fecha 93\n50 20 30 40 0 Caf\xC3\xA9_bar\nroto\n60 20 30 40 1 Total 7\n";
  testing_util::WriteFile(f.ocr + "p1.pal", WordBoxesHeading(page) + "\r\n" + boxes);
  const std::vector<PageWord> w = ReadPageWords(f.ocr + "p1.pal", page);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].x, 10);
  EXPECT_EQ(w[0].h, 40);
  EXPECT_EQ(w[0].confidence, 93);
  EXPECT_EQ(w[1].text, "Caf\xE9 bar");  // Windows-1252
  EXPECT_EQ(w[1].confidence, -1);
  EXPECT_EQ(w[2].text, "Total");
  EXPECT_EQ(w[2].confidence, 7);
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
