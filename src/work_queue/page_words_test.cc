// Registration of pages handed over without page OCR: real pages rendered
// and then turned and shifted as a scanner would, their anchors' zones read
// with Tesseract in process.
#include "work_queue/page_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/area_cut.h"
#include "imaging/image_properties.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "runtime/settings.h"
#include "runtime/worker_pool.h"
#include "testing/test_env.h"
#include "testing/test_pages.h"

namespace {

constexpr double kDpi = 300, kPx = kDpi / 25.4;

// What the page prints: label and value lines at their baselines (mm), the
// area that holds each (name, index, label), and body lines.
struct Printed {
  const char* area;  // nullptr: a body line
  const char* id;
  const char* label;
  double x, y;
  const char* text;
};
const std::vector<Printed> kInvoice = {
    {"CABECERA", "EMI_NIF", "NIF: | CIF:", 20, 30, "CIF: B18345678"},
    {"NUMERO", "NUMFAC", "Pedido:", 120, 30, "Pedido: 4711 del cliente"},
    {"DATOS", "FECHA", "Fecha factura:", 20, 60, "Fecha factura: 12/01/2026"},
    {nullptr, nullptr, nullptr, 20, 72, "Material de oficina y papel"},
    {nullptr, nullptr, nullptr, 20, 82, "Transporte y montaje incluidos"},
    {"TOTALES", "TOTAL", "Total factura:", 110, 240, "Total factura: 1.234,56 EUR"},
    {nullptr, nullptr, nullptr, 110, 252, "Forma de pago: transferencia"},
};

std::string Render(test_env::Folders& f, const std::string& name,
                   const std::vector<Printed>& lines) {
  std::vector<test_pages::Text> texts;
  for (const Printed& p : lines) texts.push_back({p.x, p.y, p.text, 11});
  const std::string page = f.wq + name;
  EXPECT_TRUE(test_pages::MakePage(page, 210, 297, static_cast<int>(kDpi), texts));
  return page;
}

// The page as a scanner leaves it: turned by `angle` degrees (clockwise)
// about its middle, then moved by dx, dy millimetres.
std::string Scan(const std::string& page, const std::string& out, double angle, double dx,
                 double dy, double scale = 1) {
  const double cx = 1240, cy = 1754;
  const std::string srt = std::to_string(cx) + "," + std::to_string(cy) + " " +
                          std::to_string(scale) + " " + std::to_string(angle) + " " +
                          std::to_string(cx + dx * kPx) + "," + std::to_string(cy + dy * kPx);
  const std::string cmd = "/usr/bin/convert " + platform::ShellQuote(page) +
                          " -virtual-pixel white -distort SRT " + platform::ShellQuote(srt) +
                          " -units PixelsPerInch -density 300 -quality 75 " +
                          platform::ShellQuote(out);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return out;
}

// The template of the page: each area the box of its printed line, as the
// reader finds it on the clean page, with 1.2 mm all round.
std::unique_ptr<DocumentRecord> Template(const std::string& clean,
                                         const std::vector<Printed>& lines) {
  auto g = std::make_unique<DocumentRecord>();
  g->index_path = clean.substr(0, clean.size() - 4) + ".idx";
  g->pages.push_back(clean);
  g->id_page = 1;
  g->template_tax_id = "B18345678";
  const std::string bytes = testing_util::ReadFile(clean);
  const PageReading page = AnchorZoneReader()(
      bytes, static_cast<int>(kDpi), true,
      [](const double*) {
        return std::vector<PageZone>{{0, 0, 2480, 3508, {}}};
      },
      nullptr);
  const std::vector<PageWord>& words = page.words;
  for (const Printed& p : lines) {
    if (!p.area) continue;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    const double base = p.y * kPx;
    for (const PageWord& w : words) {
      if (w.x < p.x * kPx - 20 || w.x > p.x * kPx + 1200 || w.y + w.h < base - 60 ||
          w.y > base + 20)
        continue;
      x0 = std::min(x0, w.x), y0 = std::min(y0, w.y);
      x1 = std::max(x1, w.x + w.w), y1 = std::max(y1, w.y + w.h);
    }
    EXPECT_LT(x0, x1) << "no words read for " << p.text << " " << page.why;
    TemplateArea& a = g->areas.emplace_back();
    a.name = p.area;
    a.page = 1;
    a.left = x0 / kPx - 1.2;
    a.top = y0 / kPx - 1.2;
    a.width = (x1 - x0) / kPx + 2.4;
    a.height = (y1 - y0) / kPx + 2.4;
    IndexEntry& i = g->indexes.emplace_back();
    i.id = p.id;
    i.area = p.area;
    i.labels = p.label;
  }
  return g;
}

// Every area of `g` where the registration `r` puts it, against where the
// page's true turn and shift put it.
void ExpectAreasWithinHalfAMillimetre(const DocumentRecord& g, const PageRegistration& r,
                                      double angle, double dx, double dy, const ImageProperties& pp,
                                      double scale = 1) {
  PageRegistration truth;
  truth.registered = true;
  truth.scale = scale;
  truth.angle = angle;
  truth.dx = dx * kPx;
  truth.dy = dy * kPx;
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    const TemplateArea& a = g.areas[k];
    SCOPED_TRACE(a.name);
    const double x = a.left * kPx, y = a.top * kPx, w = a.width * kPx, h = a.height * kPx;
    const AreaPlacement want = PlaceArea(truth, x, y, w, h, pp.width_px, pp.height_px);
    const AreaPlacement got = PlaceArea(r, x, y, w, h, pp.width_px, pp.height_px);
    EXPECT_NEAR((got.x + got.w / 2) / kPx, (want.x + want.w / 2) / kPx, 0.5);
    EXPECT_NEAR((got.y + got.h / 2) / kPx, (want.y + want.h / 2) / kPx, 0.5);
  }
}

// The reading of a scanned 300 dpi page's anchor zones, as the cut asks
// for them (`full`: at the page's own resolution).
PageReading ReadAnchorZones(const DocumentRecord& g, const std::string& bytes,
                            const ImageProperties& pp, bool full) {
  return AnchorZoneReader()(
      bytes, 300, full,
      [&](const double* skew) {
        return skew ? AnchorZonesAtSkew(g, 1, pp.width_px, pp.height_px, 300, 300, *skew)
                    : AnchorZones(g, 1, pp.width_px, pp.height_px, 300, 300);
      },
      nullptr);
}

TEST(AnchorZoneReaderTest, ShiftedAndTurnedPagesFindTheirAreasWithinHalfAMillimetre) {
  test_env::Folders f;
  const std::string clean = Render(f, "limpia.jpg", kInvoice);
  const auto g = Template(clean, kInvoice);
  ASSERT_EQ(std::ssize(g->areas), 4);
  const struct {
    double angle, dx, dy;
  } cases[] = {{0.8, 2.0, -1.5}, {-1.7, -3.5, 2.5}, {0, 4.5, 3.0}, {1.2, -1.0, -4.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.angle) + " " + std::to_string(c.dx) + " " + std::to_string(c.dy));
    const std::string scan = Scan(clean, f.wq + "escaneada.jpg", c.angle, c.dx, c.dy);
    const std::string bytes = testing_util::ReadFile(scan);
    const ImageProperties pp = ImagePropertiesOfBytes(bytes, "JPEG");
    ASSERT_EQ(pp.dpi_x, 300);
    for (const bool full : {false, true}) {
      SCOPED_TRACE(full ? "full resolution" : "quick reading");
      const PageReading read = ReadAnchorZones(*g, bytes, pp, full);
      EXPECT_EQ(read.reduced, !full);
      // The quick reading measures the skew on the image itself.
      EXPECT_EQ(read.skew_measured, !full);
      if (read.skew_measured) {
        EXPECT_NEAR(read.skew, c.angle, 0.15);
      }
      const PageRegistration r = RegisterPage(*g, 1, read.words, pp.width_px, pp.height_px, 300,
                                              300, read.skew_measured ? &read.skew : nullptr);
      ASSERT_TRUE(r.registered) << r.why << " " << read.why;
      EXPECT_NEAR(r.angle, c.angle, 0.15);
      ExpectAreasWithinHalfAMillimetre(*g, r, c.angle, c.dx, c.dy, pp);
    }
  }
}

// The quick reading reads only where a label may begin: each label's words
// (one that follows other words of its line too, and the template's
// identifier where its index's label is not printed), not the values
// beside them; the page registers on them as on a whole reading.
TEST(AnchorZoneReaderTest, TheQuickReadingReadsTheLabelsAndNotTheirValues) {
  test_env::Folders f;
  std::vector<Printed> lines = kInvoice;
  lines.push_back({"ALBARAN", "ALBARAN", "num.:", 120, 45, "Albaran num.: 5512 entregado"});
  const std::string clean = Render(f, "limpia.jpg", lines);
  const auto g = Template(clean, lines);
  ASSERT_EQ(std::ssize(g->areas), 5);
  g->indexes[0].labels = "NIF:";  // not printed: VAL_ID1 anchors the area
  const double angle = 0.9, dx = 2.5, dy = -1.5;
  const std::string scan = Scan(clean, f.wq + "escaneada.jpg", angle, dx, dy);
  const std::string bytes = testing_util::ReadFile(scan);
  const ImageProperties pp = ImagePropertiesOfBytes(bytes, "JPEG");
  const PageReading read = ReadAnchorZones(*g, bytes, pp, false);
  ASSERT_TRUE(read.skew_measured) << read.why;
  std::string text;
  for (const PageWord& w : read.words)
    if (!w.text.empty()) text += w.text + " ";
  for (const char* label : {"B18345678", "Pedido", "Fecha factura", "Total factura", "num"})
    EXPECT_NE(text.find(label), std::string::npos) << label << " in: " << text;
  for (const char* value : {"4711", "12/01/2026", "1.234,56", "EUR"})
    EXPECT_EQ(text.find(value), std::string::npos) << value << " in: " << text;
  const PageRegistration r = RegisterPage(*g, 1, read.words, pp.width_px, pp.height_px, 300, 300,
                                          &read.skew, kShiftSearchMm);
  ASSERT_TRUE(r.registered) << r.why;
  EXPECT_EQ(r.anchors, 5);
  ExpectAreasWithinHalfAMillimetre(*g, r, angle, dx, dy, pp);
}

// The zones are read in the template's language: a Catalan template's
// labels keep the letters Spanish lacks (read in both languages, «Adreça»
// comes out «Adreca»), a Spanish one's those Catalan lacks.
TEST(AnchorZoneReaderTest, ZonesAreReadInTheTemplatesLanguage) {
  test_env::Folders f;
  const struct {
    const char* idioma;
    const char* text;
    const char* word;  // Windows-1252
  } cases[] = {{"CA", "Adreça: Carrer Major",
                "Adre\xe7"
                "a:"},
               {"ES", "Año: 2026 fiscal", "A\xf1o:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.idioma) + " " + c.text);
    const std::string page = Render(f, "idioma.jpg", {{nullptr, nullptr, nullptr, 20, 30, c.text}});
    const PageReading read = AnchorZoneReader(c.idioma)(
        testing_util::ReadFile(page), static_cast<int>(kDpi), true,
        [](const double*) {
          return std::vector<PageZone>{{0, 0, 2480, 600, {}}};
        },
        nullptr);
    std::string words;
    for (const PageWord& w : read.words) words += w.text + " ";
    EXPECT_NE(words.find(c.word), std::string::npos) << words << read.why;
  }
}

// The cut of a document handed over without page OCR: its page is read and
// registered (the trace line says so), an uncertain page is cut as the
// template says with its reason, and with OCRALINEA 0 the reader is never
// asked and the crops are the template's.
TEST(AnchorZoneReaderTest, TheCutReadsPagesWithoutWordsOnlyWhenRegistering) {
  test_env::Folders f;
  settings.trace_all = "1";
  settings.one_image_per_area = "1";
  const std::string clean = Render(f, "limpia.jpg", kInvoice);
  const auto tpl = Template(clean, kInvoice);
  const std::string scan = Scan(clean, f.wq + "doc_1.jpg", 1.0, 3.0, -2.0);
  int asked = 0;
  const PageWordsReader counting = [&](const std::string& image, int dpi, bool full,
                                       const ZonesToRead& zones, const PageSamples* samples) {
    ++asked;
    return AnchorZoneReader()(image, dpi, full, zones, samples);
  };
  // Cuts the document with the template's areas (all, or only the dates'
  // area, whose lines measure the skew: a single anchor) and returns its
  // first area's crop.
  auto cut = [&](const std::string& doc, bool one_area, const std::string& alinea) {
    auto g = std::make_unique<DocumentRecord>(*tpl);
    g->index_path = f.wq + doc + ".idx";
    g->pages[0] = scan;
    if (one_area) {
      g->areas[0] = g->areas[2];
      g->indexes[0] = g->indexes[2];
      g->areas.resize(1);
      g->indexes.resize(1);
    }
    settings.register_pages = alinea;
    EXPECT_TRUE(CutTemplateAreas(*g, counting));
    return testing_util::ReadFile(f.ocr + doc + "_AREA_0.jpg");
  };
  auto log = [&] { return testing_util::ReadFile(f.temp + "qorscan.log"); };

  const std::string as_template = cut("plano", false, "0");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(log().find("OCRALINEA"), std::string::npos);

  const std::string registered = cut("alineado", false, "1");
  EXPECT_EQ(asked, 1);
  EXPECT_NE(registered, as_template);
  EXPECT_NE(log().find(Es("alineado, página 1 (")), std::string::npos) << log();
  EXPECT_NE(log().find("): giro +1,0"), std::string::npos) << log();
  // Its skew measured on the image, only the areas turned as the page is
  // are read, each on its own: four zones, where a page of any skew needs
  // two larger ones.
  EXPECT_NE(log().find(Es(" anclas, 4 zonas leídas)")), std::string::npos) << log();

  const std::string dates_as_template = cut("plano_fecha", true, "0");
  // Uncertain after the quick reading and after the full one.
  const std::string uncertain = cut("incierto", true, "1");
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(uncertain, dates_as_template);
  EXPECT_NE(log().find(Es("se recorta como dice la plantilla (una sola etiqueta de la plantilla "
                          "cerca de sus áreas, 1 zonas leídas, dos veces)")),
            std::string::npos)
      << log();
}

// A quick reading that leaves the page uncertain is followed by one at the
// page's own resolution; a reading that was not reduced is not repeated.
TEST(AnchorZoneReaderTest, AnUncertainQuickReadingIsReadOnceMoreInFull) {
  test_env::Folders f;
  settings.trace_all = "1";
  settings.one_image_per_area = "1";
  settings.register_pages = "1";
  const std::string clean = Render(f, "limpia.jpg", kInvoice);
  const auto tpl = Template(clean, kInvoice);
  const std::string scan = Scan(clean, f.wq + "doc_1.jpg", -1.5, -2.0, 3.0);
  std::vector<bool> asked;
  bool reduces = true;
  // The quick reading finds a stray word only.
  const PageWordsReader reader = [&](const std::string& image, int dpi, bool full,
                                     const ZonesToRead& zones, const PageSamples* samples) {
    asked.push_back(full);
    if (full) return AnchorZoneReader()(image, dpi, true, zones, samples);
    PageReading quick;
    quick.words.push_back({100, 100, 40, 20, 0, "xz"});
    quick.reduced = reduces;
    return quick;
  };
  auto log = [&] { return testing_util::ReadFile(f.temp + "qorscan.log"); };
  for (const char* doc : {"doble", "sencilla"}) {
    SCOPED_TRACE(doc);
    reduces = std::string(doc) == "doble";
    asked.clear();
    auto g = std::make_unique<DocumentRecord>(*tpl);
    g->index_path = f.wq + doc + ".idx";
    g->pages[0] = scan;
    ASSERT_TRUE(CutTemplateAreas(*g, reader));
    if (reduces) {
      EXPECT_EQ(asked, (std::vector<bool>{false, true}));
      EXPECT_NE(log().find(Es("doble, página 1 (")), std::string::npos) << log();
      EXPECT_NE(log().find(Es(" anclas, 2 zonas leídas, dos veces)")), std::string::npos) << log();
    } else {
      EXPECT_EQ(asked, (std::vector<bool>{false}));
      EXPECT_NE(log().find(Es("sencilla, página 1 (")), std::string::npos) << log();
      EXPECT_NE(log().find(Es("pocas líneas de texto para medir el giro, 2 zonas leídas)")),
                std::string::npos)
          << log();
    }
  }
}

// Rough pages registered on what the supplier prints on every invoice, all
// read by the real engine: the template's words are those of its clean
// sample pages read whole; each rough page (turned up to 2 degrees, moved
// up to 5 mm, scanned at another scale, blurred and noisy) is read whole,
// as the page OCR reads it, and in the zones that the cut reads for a page
// without page OCR. The second page, which has no label, registers too.
TEST(AnchorZoneReaderTest, RoughPagesRegisterOnTheTemplatesWords) {
  test_env::Folders f;
  std::vector<Printed> first = kInvoice;
  for (const auto& [x, y, text] : std::vector<std::tuple<double, double, const char*>>{
           {20, 15, "Ferreteria Sierra Nevada Sociedad Limitada"},
           {20, 110, "Concepto Cantidad Precio Importe"},
           {20, 280, "Inscrita en el Registro Mercantil de Granada"}})
    first.push_back({nullptr, nullptr, nullptr, x, y, text});
  const std::vector<Printed> second = {
      {nullptr, nullptr, nullptr, 20, 40, "Condiciones generales de transporte"},
      {nullptr, nullptr, nullptr, 20, 55, "Pago a treinta dias por transferencia bancaria"},
      {nullptr, nullptr, nullptr, 20, 150, "Plazo de entrega de cinco dias laborables"},
      {nullptr, nullptr, nullptr, 20, 280, "Inscrita en el Registro Mercantil de Granada"}};
  const std::string clean = Render(f, "limpia.jpg", first);
  const std::string clean2 = Render(f, "limpia_2.jpg", second);
  auto g = Template(clean, first);
  g->pages.push_back(clean2);
  // An area of page 2 whose index has no label.
  g->areas.push_back({.name = "PLAZO",
                      .page = 2,
                      .top = 144,
                      .left = 18,
                      .height = 9,
                      .width = 120,
                      .anchor = {}});
  g->indexes.emplace_back().id = "PLAZO";
  g->indexes.back().area = "PLAZO";
  // The whole page read as the page OCR reads it.
  auto whole = [](const std::string& bytes) {
    return AnchorZoneReader()(
        bytes, static_cast<int>(kDpi), true,
        [](const double*) {
          return std::vector<PageZone>{{0, 0, 2480, 3508, {}}};
        },
        nullptr);
  };
  std::vector<TemplateWord> words =
      SampleWords(1, whole(testing_util::ReadFile(clean)).words, kDpi, kDpi);
  const std::vector<TemplateWord> words2 =
      SampleWords(2, whole(testing_util::ReadFile(clean2)).words, kDpi, kDpi);
  words.insert(words.end(), words2.begin(), words2.end());
  g->template_file = f.app + "T_1.INI";
  testing_util::WriteFile(TemplateWordsPath(g->template_file), TemplateWordsText(words));
  ASSERT_EQ(RecordTemplateWords(*g).size(), words.size());

  const struct {
    int page;
    double angle, dx, dy, scale;
  } cases[] = {{1, 1.9, -4.5, 3.8, 1}, {1, -1.2, 3.0, -4.8, 0.97}, {2, -2.0, 4.8, 4.5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + ": " + std::to_string(c.angle) + " " +
                 std::to_string(c.dx) + " " + std::to_string(c.dy) + " " + std::to_string(c.scale));
    const std::string scan =
        Scan(c.page == 1 ? clean : clean2, f.wq + "aspera.jpg", c.angle, c.dx, c.dy, c.scale);
    const std::string rough = platform::ShellQuote(scan);
    ASSERT_EQ(std::system(("/usr/bin/convert " + rough +
                           " -blur 0x1 -seed 3 -attenuate 1.2 +noise Gaussian -quality 40 " + rough)
                              .c_str()),
              0);
    const std::string bytes = testing_util::ReadFile(scan);
    const ImageProperties pp = ImagePropertiesOfBytes(bytes, "JPEG");
    DocumentRecord on_page = *g;
    std::erase_if(on_page.areas, [&](const TemplateArea& a) { return a.page != c.page; });
    const PageReading zones = AnchorZoneReader()(
        bytes, static_cast<int>(kDpi), false,
        [&](const double* skew) {
          return skew ? AnchorZonesAtSkew(*g, c.page, pp.width_px, pp.height_px, kDpi, kDpi, *skew)
                      : AnchorZones(*g, c.page, pp.width_px, pp.height_px, kDpi, kDpi);
        },
        nullptr);
    for (const PageReading& read : {whole(bytes), zones}) {
      const PageRegistration r =
          RegisterPage(*g, c.page, read.words, pp.width_px, pp.height_px, kDpi, kDpi);
      ASSERT_TRUE(r.registered) << r.why << " " << read.why;
      EXPECT_GE(r.anchors, 4);
      EXPECT_NEAR(r.angle, c.angle, 0.15);
      EXPECT_NEAR(r.scale, c.scale, 0.004);
      ExpectAreasWithinHalfAMillimetre(on_page, r, c.angle, c.dx, c.dy, pp, c.scale);
    }
  }
}

// As many instances as the engine has threads, at most four.
TEST(AnchorZoneReaderTest, TheReadersAreAsManyAsTheEnginesThreads) {
  test_env::Folders f;
  const size_t cpus = std::clamp(platform::UsableCpus(), 1, 4);
  const struct {
    const char* command;
    size_t readers;
  } cases[] = {{"/opt/qorscan/qorscan-ocr --threads 2", 2},
               {"qorscan-ocr --lang spa --threads=3", 3},
               {"qorscan-ocr --threads 16", 4},
               {"qorscan-ocr --threads 1 --poll 50", 1},
               {"qorscan-ocr --threads 0", cpus},
               {"qorscan-ocr", cpus}};
  for (const auto& c : cases) {
    settings.engine_command = c.command;
    EXPECT_EQ(ZoneReaders(), c.readers) << c.command;
  }
}

// The instances read a page's zones side by side on the threads of the
// process's pool just as one instance reads each zone alone; a page that
// cannot be read leaves them reading the same; and once the pool's threads
// are there, no page makes another.
TEST(AnchorZoneReaderTest, ThePoolReadsAsOneInstanceAloneAndAFailedPageLeavesItSo) {
  test_env::Folders f;
  settings.engine_command = "qorscan-ocr --threads 4";
  const std::string bytes = testing_util::ReadFile(Render(f, "limpia.jpg", kInvoice));
  // Strips of the page around its printed lines, each read whole.
  std::vector<PageZone> zones;
  for (const Printed& p : kInvoice)
    zones.push_back(
        {static_cast<int>(p.x * kPx) - 40, static_cast<int>(p.y * kPx) - 70, 1300, 110, {}});
  auto read = [&](const std::string& image, const std::vector<PageZone>& which) {
    return AnchorZoneReader()(
        image, 300, true, [&](const double*) { return which; }, nullptr);
  };
  // Each zone alone, one instance on the calling thread; its lines
  // numbered on after those of the zones before it, as in a reading of all.
  std::vector<PageWord> alone;
  int lines = 0;
  for (const PageZone& z : zones) {
    const PageReading one = read(bytes, {z});
    int last = -1;
    for (PageWord w : one.words) {
      last = std::max(last, w.line);
      w.line += lines;
      alone.push_back(w);
    }
    lines += last + 1;
  }
  ASSERT_GE(alone.size(), 10u);
  auto same = [&](const PageReading& r) {
    ASSERT_EQ(r.words.size(), alone.size()) << r.why;
    for (size_t i = 0; i < alone.size(); ++i) {
      SCOPED_TRACE(alone[i].text);
      EXPECT_EQ(r.words[i].text, alone[i].text);
      EXPECT_EQ(r.words[i].line, alone[i].line);
      EXPECT_EQ(std::vector<double>({r.words[i].x, r.words[i].y, r.words[i].w, r.words[i].h}),
                std::vector<double>({alone[i].x, alone[i].y, alone[i].w, alone[i].h}));
    }
  };
  same(read(bytes, zones));
  const size_t threads = SharedWorkers().threads_made();
  EXPECT_LE(threads, 7u);
  const PageReading failed = read("no es una imagen", zones);
  EXPECT_TRUE(failed.words.empty());
  EXPECT_EQ(failed.why, "la página no es una imagen legible");
  same(read(bytes, zones));
  same(read(bytes, zones));
  EXPECT_EQ(SharedWorkers().threads_made(), threads);
}

}  // namespace
