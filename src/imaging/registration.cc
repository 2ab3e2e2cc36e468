#include "imaging/registration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>

#include "config/exchange_names.h"
#include "imaging/area_cut.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/settings.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinLineMm = 25;  // lines shorter than this do not measure the skew
constexpr int kMinSkewLines = 3;
constexpr double kSkewSpread = 0.35;     // degrees: lines that disagree more make it uncertain
constexpr double kNoSkew = 0.1;          // degrees: below this the page is taken as straight
constexpr double kStraightenFrom = 0.3;  // degrees: crops turned at least this are straightened
constexpr double kMarginMm = 1.0;        // an anchor must lie this far inside its area
constexpr double kAgreeMm = 0.5;         // anchors' shifts may miss one another by this much
constexpr int kMinAnchors = 2;
constexpr double kNoShiftMm = 0.03;

double Rad(double deg) { return deg * kPi / 180; }

// Letters and digits in upper case, with OCR's usual confusions made equal.
std::string Plain(const std::string& cp1252) {
  std::string out;
  for (char c : platform::UCase(cp1252)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '0') c = 'O';
    if (c == '1' || c == 'L' || c == '|' || c == '!') c = 'I';
    if (c == '5') c = 'S';
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u >= 0xC0) out += c;
  }
  return out;
}

struct Box {
  double x0, y0, x1, y1;
};

struct Line {
  std::vector<const PageWord*> words;  // left to right
};

std::vector<Line> Lines(const std::vector<PageWord>& words) {
  std::vector<Line> lines;
  for (const PageWord& w : words) {
    if (w.line < 0 || w.line > 100000) continue;
    if (static_cast<size_t>(w.line) >= lines.size()) lines.resize(w.line + 1);
    lines[w.line].words.push_back(&w);
  }
  for (Line& l : lines)
    std::sort(l.words.begin(), l.words.end(),
              [](const PageWord* a, const PageWord* b) { return a->x < b->x; });
  return lines;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Skews of the long lines, in degrees: the median slope between pairs of
// words of a line (a short word or a stray mark does not tilt it). With
// `tops`, on the words' tops (capitals, ascenders and digits reach them
// alike), each corrected for the upright box of a word turned by `near`.
std::vector<double> LineSkews(const std::vector<Line>& lines, double dpi_x, bool tops,
                              double near) {
  std::vector<double> angles;
  const double lift = std::fabs(std::sin(Rad(near))) / 2;
  for (const Line& l : lines) {
    if (l.words.size() < 3) continue;
    const double span = l.words.back()->x + l.words.back()->w - l.words.front()->x;
    if (span < kMinLineMm * dpi_x / 25.4) continue;
    auto level = [&](const PageWord* w) { return tops ? w->y + w->w * lift : w->y + w->h / 2; };
    std::vector<double> slopes;
    for (size_t i = 0; i < l.words.size(); ++i) {
      for (size_t j = i + 1; j < l.words.size(); ++j) {
        const double dx = (l.words[j]->x + l.words[j]->w / 2) - (l.words[i]->x + l.words[i]->w / 2);
        if (std::fabs(dx) < 4 * dpi_x / 25.4) continue;
        slopes.push_back((level(l.words[j]) - level(l.words[i])) / dx);
      }
    }
    if (!slopes.empty()) angles.push_back(std::atan(Median(slopes)) * 180 / kPi);
  }
  return angles;
}

// Skew of the text lines in degrees (clockwise); false when too few long
// lines measure it or they disagree.
bool MeasureSkew(const std::vector<Line>& lines, double dpi_x, double& angle, std::string& why) {
  std::vector<double> rough = LineSkews(lines, dpi_x, false, 0);
  if (static_cast<int>(rough.size()) < kMinSkewLines) {
    why = "pocas líneas de texto para medir el giro";
    return false;
  }
  const std::vector<double> angles = LineSkews(lines, dpi_x, true, Median(rough));
  const double median = Median(angles);
  std::vector<double> dev;
  for (double a : angles) dev.push_back(std::fabs(a - median));
  if (Median(dev) > kSkewSpread) {
    why = "las líneas de texto no coinciden en el giro";
    return false;
  }
  angle = std::fabs(median) < kNoSkew ? 0 : median;
  return true;
}

// Point p of the scanned page taken back to the template's frame: turned
// by -angle about the centre c (the shift is what is being measured).
void Unturn(double angle, double cx, double cy, double& x, double& y) {
  const double c = std::cos(Rad(angle)), s = std::sin(Rad(angle));
  const double rx = x - cx, ry = y - cy;
  x = cx + c * rx + s * ry;
  y = cy - s * rx + c * ry;
}

// The words' box in the template's frame: each word's middle turned back,
// and its own width and height recovered from the upright box that holds
// the turned word.
Box UnturnedBox(const std::vector<const PageWord*>& ws, double angle, double cx, double cy) {
  Box b{1e18, 1e18, -1e18, -1e18};
  const double c = std::fabs(std::cos(Rad(angle))), s = std::fabs(std::sin(Rad(angle)));
  const double c2 = c * c - s * s;
  for (const PageWord* w : ws) {
    double x = w->x + w->w / 2, y = w->y + w->h / 2;
    Unturn(angle, cx, cy, x, y);
    const double ww = std::max(1.0, (w->w * c - w->h * s) / c2);
    const double hh = std::max(1.0, (w->h * c - w->w * s) / c2);
    b.x0 = std::min(b.x0, x - ww / 2);
    b.y0 = std::min(b.y0, y - hh / 2);
    b.x1 = std::max(b.x1, x + ww / 2);
    b.y1 = std::max(b.y1, y + hh / 2);
  }
  return b;
}

// Words of `label` (alternatives split at "|") found on one line: the
// label's words and the word that follows it, or, for a value below its
// label, the first word of the next line under it.
bool FindLabel(const std::vector<Line>& lines, const std::string& label, bool value_below,
               double near_x0, double near_y0, double near_x1, double near_y1, double dpi_x,
               std::vector<const PageWord*>& found) {
  const std::vector<std::string> parts = LabelWords(label);
  if (parts.empty()) return false;
  for (size_t li = 0; li < lines.size(); ++li) {
    const auto& ws = lines[li].words;
    for (size_t i = 0; i + parts.size() <= ws.size(); ++i) {
      bool hit = true;
      for (size_t j = 0; j < parts.size() && hit; ++j)
        hit = ComparedWord(ws[i + j]->text) == parts[j];
      if (!hit) continue;
      const PageWord* first = ws[i];
      if (first->x < near_x0 || first->x > near_x1 || first->y < near_y0 || first->y > near_y1)
        continue;
      found.assign(ws.begin() + i, ws.begin() + i + parts.size());
      const PageWord* last = found.back();
      const size_t next = i + parts.size();
      if (!value_below && next < ws.size() && ws[next]->x - (last->x + last->w) < 15 * dpi_x / 25.4)
        found.push_back(ws[next]);
      if (value_below && li + 1 < lines.size()) {
        for (const PageWord* w : lines[li + 1].words) {
          if (w->x + w->w >= first->x - 5 * dpi_x / 25.4 && w->x <= last->x + last->w) {
            found.push_back(w);
            break;
          }
        }
      }
      return true;
    }
  }
  return false;
}

bool ValueBelowLabel(const IndexEntry& ind) {
  const std::string t = platform::Trim(ind.token);
  const size_t colon = t.find(':');
  return colon != std::string::npos && platform::LeadingNumber(t.substr(0, colon)) >= 1;
}

struct Interval {
  double lo = -1e18, hi = 1e18;
  void Narrow(double a, double b) {
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }
  // The shift closest to none that the anchors allow.
  double Chosen() const { return lo > 0 ? lo : (hi < 0 ? hi : 0); }
};

// An index of page `page` whose label anchors it, with its area.
struct Anchor {
  const TemplateArea* area;
  const IndexEntry* index;
  AnchorLabel label;
};

// The anchors of page `page` turned by `angle`: each label is looked for
// `search_mm` around its area turned as the page is.
std::vector<Anchor> PageAnchors(const DocumentRecord& g, int page, double width, double height,
                                double dpi_x, double dpi_y, double angle, double search_mm) {
  std::vector<Anchor> anchors;
  const double cx = width / 2, cy = height / 2;
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  const double c = std::cos(Rad(angle)), s = std::sin(Rad(angle));
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    if (!AreaTakesPiece(g, k) || AreaPageNumber(g, k) != page) continue;
    const TemplateArea& a = g.areas[k];
    const double ax = a.left * mx, ay = a.top * my, aw = a.width * mx, ah = a.height * my;
    if (a.turn == 1) continue;  // turned areas: their text runs across
    // Search zone in the scanned page: the area, turned, with room around it.
    const double rx = ax + aw / 2 - cx, ry = ay + ah / 2 - cy;
    const double zx = cx + c * rx - s * ry, zy = cy + s * rx + c * ry;
    for (int m = 0; m < std::ssize(g.indexes); ++m) {
      const IndexEntry& ind = g.indexes[m];
      if (ind.area != a.name || ind.mark < 0) continue;
      Anchor an{&a, &ind, {}};
      an.label.x0 = zx - aw / 2 - search_mm * mx;
      an.label.x1 = zx + aw / 2 + search_mm * mx;
      an.label.y0 = zy - ah / 2 - search_mm * my;
      an.label.y1 = zy + ah / 2 + search_mm * my;
      const std::string& labels = ind.labels;
      for (size_t from = 0;;) {
        const size_t bar = labels.find('|', from);
        an.label.alternatives.push_back(platform::Trim(labels.substr(from, bar - from)));
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
      // The template's own identifier anchors the area of the tax identifier.
      if ((ind.id == "EMI_NIF") && page == g.id_page && !platform::Trim(g.template_tax_id).empty())
        an.label.identifier = platform::Trim(g.template_tax_id);
      anchors.push_back(std::move(an));
    }
  }
  return anchors;
}

}  // namespace

std::vector<std::string> LabelWords(const std::string& label) {
  std::vector<std::string> parts;
  std::istringstream in(label);
  for (std::string w; in >> w;) {
    std::string p = Plain(w);
    if (!p.empty()) parts.push_back(p);
  }
  size_t letters = 0;
  for (const std::string& p : parts) letters += p.size();
  if (letters < 3) parts.clear();
  return parts;
}

std::string ComparedWord(const std::string& cp1252) { return Plain(cp1252); }

bool RegistrationOn() { return platform::Trim(settings.register_pages) != "0"; }

std::vector<PageWord> ReadPageWords(const std::string& path, std::string_view page_bytes) {
  std::vector<PageWord> words;
  auto& fs = *platform::Plat().fs;
  try {
    if (!fs.FileExists(path)) return words;
    std::istringstream in(fs.ReadAll(path));
    std::string heading;
    std::getline(in, heading);
    if (!heading.empty() && heading.back() == '\r') heading.pop_back();
    if (heading != WordBoxesHeading(page_bytes)) return words;
    for (std::string line; std::getline(in, line);) {
      std::istringstream l(line);
      PageWord w;
      std::string text;
      if (!(l >> w.x >> w.y >> w.w >> w.h >> w.line >> text)) continue;
      for (char& c : text)
        if (c == '_') c = ' ';
      w.text = platform::Utf8ToCp1252(text);
      words.push_back(w);
    }
  } catch (const std::exception&) {
    words.clear();
  }
  return words;
}

PageRegistration RegisterPage(const DocumentRecord& g, int page, const std::vector<PageWord>& words,
                              double width, double height, double dpi_x, double dpi_y,
                              const double* skew, double search_mm) {
  PageRegistration r;
  if (words.empty()) {
    r.why = "sin palabras de la página";
    return r;
  }
  const std::vector<Line> lines = Lines(words);
  if (skew != nullptr) {
    r.angle = std::fabs(*skew) < kNoSkew ? 0 : *skew;
  } else if (!MeasureSkew(lines, dpi_x, r.angle, r.why)) {
    return r;
  }
  const double cx = width / 2, cy = height / 2;
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  Interval sx, sy;
  auto anchor = [&](const std::vector<const PageWord*>& ws, double ax, double ay, double aw,
                    double ah) {
    const Box b = UnturnedBox(ws, r.angle, cx, cy);
    sx.Narrow(b.x1 - (ax + aw) + kMarginMm * mx, b.x0 - ax - kMarginMm * mx);
    sy.Narrow(b.y1 - (ay + ah) + kMarginMm * my, b.y0 - ay - kMarginMm * my);
    ++r.anchors;
  };
  for (const Anchor& an : PageAnchors(g, page, width, height, dpi_x, dpi_y, r.angle, search_mm)) {
    const TemplateArea& a = *an.area;
    const double ax = a.left * mx, ay = a.top * my, aw = a.width * mx, ah = a.height * my;
    const AnchorLabel& l = an.label;
    std::vector<std::string> labels = l.alternatives;
    if (!l.identifier.empty()) labels.push_back(l.identifier);
    for (const std::string& label : labels) {
      std::vector<const PageWord*> found;
      if (!FindLabel(lines, label, ValueBelowLabel(*an.index), l.x0, l.y0, l.x1, l.y1, dpi_x,
                     found))
        continue;
      anchor(found, ax, ay, aw, ah);
      break;
    }
  }
  if (r.anchors < kMinAnchors) {
    r.why = r.anchors == 0 ? "ninguna etiqueta de la plantilla cerca de sus áreas"
                           : "una sola etiqueta de la plantilla cerca de sus áreas";
    return r;
  }
  if (sx.lo > sx.hi + kAgreeMm * mx || sy.lo > sy.hi + kAgreeMm * my) {
    r.why = "las etiquetas no coinciden en el desplazamiento";
    return r;
  }
  // The shift in the template's frame, turned into the page's.
  double ux = sx.lo > sx.hi ? (sx.lo + sx.hi) / 2 : sx.Chosen();
  double uy = sy.lo > sy.hi ? (sy.lo + sy.hi) / 2 : sy.Chosen();
  // Less than a third of a pixel at 300 dpi is no shift.
  if (std::fabs(ux) < kNoShiftMm * mx) ux = 0;
  if (std::fabs(uy) < kNoShiftMm * my) uy = 0;
  const double c = std::cos(Rad(r.angle)), s = std::sin(Rad(r.angle));
  r.dx = c * ux - s * uy;
  r.dy = s * ux + c * uy;
  r.registered = true;
  return r;
}

AreaPlacement PlaceArea(const PageRegistration& r, double x, double y, double w, double h,
                        double width, double height) {
  AreaPlacement p{x, y, w, h, 0};
  if (!r.registered) return p;
  const double cx = width / 2, cy = height / 2;
  const double c = std::cos(Rad(r.angle)), s = std::sin(Rad(r.angle));
  const double rx = x + w / 2 - cx, ry = y + h / 2 - cy;
  const double nx = cx + c * rx - s * ry + r.dx, ny = cy + s * rx + c * ry + r.dy;
  if (std::fabs(r.angle) >= kStraightenFrom) {
    // The crop takes in the turned rectangle whole; turned back, its middle
    // is the area.
    p.w = std::fabs(c) * w + std::fabs(s) * h;
    p.h = std::fabs(s) * w + std::fabs(c) * h;
    p.straighten = -r.angle;
  }
  p.x = nx - p.w / 2;
  p.y = ny - p.h / 2;
  return p;
}

namespace {

// The areas of page `page` that anchor its registration: with a label, or
// the template's identifier.
std::vector<const TemplateArea*> AnchoringAreas(const DocumentRecord& g, int page) {
  std::vector<const TemplateArea*> areas;
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    if (!AreaTakesPiece(g, k) || AreaPageNumber(g, k) != page) continue;
    const TemplateArea& a = g.areas[k];
    if (a.turn == 1) continue;
    bool labelled = false;
    for (int m = 0; m < std::ssize(g.indexes) && !labelled; ++m) {
      const IndexEntry& ind = g.indexes[m];
      if (ind.area != a.name || ind.mark < 0) continue;
      labelled =
          !platform::Trim(ind.labels).empty() ||
          (ind.id == "EMI_NIF" && page == g.id_page && !platform::Trim(g.template_tax_id).empty());
    }
    if (labelled) areas.push_back(&a);
  }
  return areas;
}

// The rectangles clipped to the page, in whole pixels, each with its
// `labels` (when given, one list a rectangle; a rectangle off the page goes
// with its labels); with `join` (no labels), overlapping ones read once as
// the rectangle that holds both.
std::vector<PageZone> ZonesOnPage(const std::vector<Box>& all, double width, double height,
                                  bool join, std::vector<std::vector<AnchorLabel>> labels = {}) {
  std::vector<Box> boxes;
  std::vector<std::vector<AnchorLabel>> kept;
  for (size_t i = 0; i < all.size(); ++i) {
    const Box& a = all[i];
    const Box b{std::max(0.0, a.x0), std::max(0.0, a.y0), std::min(width, a.x1),
                std::min(height, a.y1)};
    if (!(b.x1 > b.x0 && b.y1 > b.y0)) continue;
    boxes.push_back(b);
    kept.push_back(i < labels.size() ? std::move(labels[i]) : std::vector<AnchorLabel>{});
  }
  for (bool joined = join; joined;) {
    joined = false;
    for (size_t i = 0; i < boxes.size() && !joined; ++i) {
      for (size_t j = i + 1; j < boxes.size() && !joined; ++j) {
        Box& p = boxes[i];
        const Box& q = boxes[j];
        if (p.x0 >= q.x1 || q.x0 >= p.x1 || p.y0 >= q.y1 || q.y0 >= p.y1) continue;
        p = {std::min(p.x0, q.x0), std::min(p.y0, q.y0), std::max(p.x1, q.x1),
             std::max(p.y1, q.y1)};
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
      }
    }
  }
  std::vector<PageZone> zones;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    const int x0 = static_cast<int>(std::floor(b.x0)), y0 = static_cast<int>(std::floor(b.y0));
    zones.push_back({x0, y0, static_cast<int>(std::ceil(b.x1)) - x0,
                     static_cast<int>(std::ceil(b.y1)) - y0, std::move(kept[i])});
  }
  return zones;
}

}  // namespace

std::vector<PageZone> AnchorZones(const DocumentRecord& g, int page, double width, double height,
                                  double dpi_x, double dpi_y) {
  // Room around an area: the search room, a line of text below it (a label
  // found at the room's edge, and the value under its label) and how far a
  // turn of up to 2.5 degrees moves the area's middle.
  constexpr double kRoomMm = kAnchorSearchMm + 6;
  const double turn = 2 * std::sin(Rad(2.5) / 2);
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  std::vector<Box> boxes;
  for (const TemplateArea* a : AnchoringAreas(g, page)) {
    const double ax = a->left * mx, ay = a->top * my, aw = a->width * mx, ah = a->height * my;
    const double moved = turn * std::hypot(ax + aw / 2 - width / 2, ay + ah / 2 - height / 2);
    const double rx = kRoomMm * mx + moved, ry = kRoomMm * my + moved;
    boxes.push_back({ax - rx, ay - ry, ax + aw + rx, ay + ah + ry});
  }
  return ZonesOnPage(std::move(boxes), width, height, true);
}

std::vector<PageZone> AnchorZonesAtSkew(const DocumentRecord& g, int page, double width,
                                        double height, double dpi_x, double dpi_y, double angle) {
  // Room around the turned area: as much as for a search on text lines,
  // although the anchors are then looked for only in its inner part
  // (kShiftSearchMm): Tesseract reads a zone's lines by all of the zone,
  // and narrower zones lost labels of shifted pages. Each area is a zone of
  // its own, so that the zones are read side by side; an overlap is read
  // twice, which finds the same anchors.
  constexpr double kRoomMm = kAnchorSearchMm;
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  const double c = std::cos(Rad(angle)), s = std::sin(Rad(angle));
  std::vector<Box> boxes;
  std::vector<std::vector<AnchorLabel>> labels;  // those each area's zone is read for
  const std::vector<Anchor> anchors =
      PageAnchors(g, page, width, height, dpi_x, dpi_y, angle, kShiftSearchMm);
  for (const TemplateArea* a : AnchoringAreas(g, page)) {
    const double aw = a->width * mx, ah = a->height * my;
    const double rx = a->left * mx + aw / 2 - width / 2, ry = a->top * my + ah / 2 - height / 2;
    const double zx = width / 2 + c * rx - s * ry, zy = height / 2 + s * rx + c * ry;
    const double hw = (std::fabs(c) * aw + std::fabs(s) * ah) / 2 + kRoomMm * mx;
    const double hh = (std::fabs(s) * aw + std::fabs(c) * ah) / 2 + kRoomMm * my;
    boxes.push_back({zx - hw, zy - hh, zx + hw, zy + hh});
    labels.emplace_back();
    for (const Anchor& an : anchors) {
      if (an.area != a) continue;
      bool usable = !LabelWords(an.label.identifier).empty();
      for (const std::string& alt : an.label.alternatives)
        usable = usable || !LabelWords(alt).empty();
      if (usable) labels.back().push_back(an.label);
    }
  }
  return ZonesOnPage(boxes, width, height, false, std::move(labels));
}
