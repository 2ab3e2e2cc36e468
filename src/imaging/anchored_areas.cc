#include "imaging/anchored_areas.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "config/exchange_names.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/strings.h"
#include "runtime/logs.h"

namespace {

constexpr char kAnchorLabel[] = "ANCLA";
constexpr double kPi = 3.14159265358979323846;
constexpr double kStopGapMm = 0.5;  // a grown area ends this far above its stop label
constexpr double kMinHeightMm = 1;

int64_t RoundPixels(double v) { return static_cast<int64_t>(platform::RoundHalfEven(v)); }

// A label's alternatives, as VANTES writes them.
std::vector<std::string> Alternatives(const std::string& labels) {
  std::vector<std::string> out;
  for (size_t from = 0;;) {
    const size_t bar = labels.find('|', from);
    std::string alt = platform::Trim(labels.substr(from, bar - from));
    if (!alt.empty()) out.push_back(std::move(alt));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  return out;
}

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// One appearance of a label: its words' box.
struct Hit {
  double x = 0, y = 0, x1 = 0, y1 = 0;
};

// The page's words by line, each line left to right, the lines top to
// bottom (by their highest word).
std::vector<std::vector<const PageWord*>> LinesOf(const std::vector<PageWord>& words) {
  std::vector<std::vector<const PageWord*>> lines;
  for (const PageWord& w : words) {
    if (w.line < 0 || w.line > 100000) continue;
    if (static_cast<size_t>(w.line) >= lines.size()) lines.resize(w.line + 1);
    lines[w.line].push_back(&w);
  }
  std::erase_if(lines, [](const auto& l) { return l.empty(); });
  auto top = [](const std::vector<const PageWord*>& l) {
    double y = 1e18;
    for (const PageWord* w : l) y = std::min(y, w->y);
    return y;
  };
  for (auto& l : lines)
    std::sort(l.begin(), l.end(), [](const PageWord* a, const PageWord* b) { return a->x < b->x; });
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const auto& a, const auto& b) { return top(a) < top(b); });
  return lines;
}

// The appearances of the first alternative of `labels` that appears, its
// first word beginning in `zone`, in reading order; `which` receives it.
std::vector<Hit> FindHits(const std::vector<std::vector<const PageWord*>>& lines,
                          const std::string& labels, const Rect& zone, std::string& which) {
  std::vector<Hit> hits;
  for (const std::string& alt : Alternatives(labels)) {
    const std::vector<std::string> parts = LabelWords(alt);
    if (parts.empty()) continue;
    for (const auto& ws : lines) {
      for (size_t i = 0; i + parts.size() <= ws.size(); ++i) {
        if (!zone.Holds(ws[i]->x, ws[i]->y)) continue;
        bool hit = true;
        for (size_t j = 0; j < parts.size() && hit; ++j)
          hit = ComparedWord(ws[i + j]->text) == parts[j];
        if (!hit) continue;
        Hit h{ws[i]->x, ws[i]->y, 0, 0};
        for (size_t j = 0; j < parts.size(); ++j) {
          h.y = std::min(h.y, ws[i + j]->y);
          h.x1 = std::max(h.x1, ws[i + j]->x + ws[i + j]->w);
          h.y1 = std::max(h.y1, ws[i + j]->y + ws[i + j]->h);
        }
        hits.push_back(h);
        i += parts.size() - 1;
      }
    }
    if (!hits.empty()) {
      which = alt;
      return hits;
    }
  }
  return hits;
}

// The label's zone on the page, in pixels: the whole page when none is given.
Rect LabelZone(const AreaAnchor& an, double width, double height, double mx, double my) {
  Rect z{an.zone_left * mx, an.zone_top * my, width, height};
  if (an.zone_width > 0) z.x1 = z.x0 + an.zone_width * mx;
  if (an.zone_height > 0) z.y1 = z.y0 + an.zone_height * my;
  return z;
}

// The area as it lies on the page: its corner, its size along the page's
// own axes and the page's turn (degrees).
struct Placed {
  double x = 0, y = 0, w = 0, h = 0, angle = 0;
};

Placed FromBox(const AreaRect& b) {
  Placed p;
  if (b.straighten == 0) return {double(b.x), double(b.y), double(b.w), double(b.h), 0};
  p.angle = -b.straighten;
  p.w = static_cast<double>(b.out_w);
  p.h = static_cast<double>(b.out_h);
  const double c = std::cos(p.angle * kPi / 180), s = std::sin(p.angle * kPi / 180);
  const double cx = b.x + b.w / 2.0, cy = b.y + b.h / 2.0;
  p.x = cx - (c * p.w / 2 - s * p.h / 2);
  p.y = cy - (s * p.w / 2 + c * p.h / 2);
  return p;
}

// The crop that takes in the placed area, straightened as the
// registration straightens a turned page's areas.
AreaRect ToBox(const Placed& p, const AreaRect& like) {
  AreaRect b = like;
  const double c = std::cos(p.angle * kPi / 180), s = std::sin(p.angle * kPi / 180);
  const double cx = p.x + c * p.w / 2 - s * p.h / 2, cy = p.y + s * p.w / 2 + c * p.h / 2;
  if (like.straighten == 0) {
    b.x = std::max<int64_t>(0, RoundPixels(p.x));
    b.y = std::max<int64_t>(0, RoundPixels(p.y));
    b.w = RoundPixels(p.w);
    b.h = RoundPixels(p.h);
    return b;
  }
  const double w = std::fabs(c) * p.w + std::fabs(s) * p.h;
  const double h = std::fabs(s) * p.w + std::fabs(c) * p.h;
  b.x = std::max<int64_t>(0, RoundPixels(cx - w / 2));
  b.y = std::max<int64_t>(0, RoundPixels(cy - h / 2));
  b.w = RoundPixels(w);
  b.h = RoundPixels(h);
  b.out_w = RoundPixels(p.w);
  b.out_h = RoundPixels(p.h);
  return b;
}

std::string MmText(double px, double dpi) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", px * 25.4 / dpi);
  std::string t = buf;
  std::replace(t.begin(), t.end(), '.', ',');
  return t;
}

}  // namespace

bool AreaIsAnchored(const TemplateArea& a) {
  return !platform::Trim(a.anchor.label).empty() || !platform::Trim(a.anchor.until).empty() ||
         a.anchor.to_page_end;
}

AnchoredPlace PlaceAnchoredArea(const TemplateArea& a, const std::vector<PageWord>& words,
                                double width, double height, double dpi_x, double dpi_y,
                                const AreaRect& box) {
  AnchoredPlace out;
  out.box = box;
  const AreaAnchor& an = a.anchor;
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  const auto lines = LinesOf(words);
  Placed p = FromBox(box);
  if (!platform::Trim(an.label).empty()) {
    std::string which;
    const std::vector<Hit> hits =
        FindHits(lines, an.label, LabelZone(an, width, height, mx, my), which);
    out.candidates = static_cast<int>(hits.size());
    const int n = an.occurrence == 0 ? 1 : an.occurrence;
    const int pick = n > 0 ? n - 1 : out.candidates + n;
    if (hits.empty()) {
      out.notes.push_back(Es("no se encuentra la etiqueta «") + an.label +
                          Es("» en su zona; se recorta donde dice la plantilla"));
    } else if (pick < 0 || pick >= out.candidates) {
      out.notes.push_back(Es("la etiqueta «") + which + Es("» aparece ") +
                          std::to_string(out.candidates) + Es(" veces, no la ") +
                          std::to_string(n) + Es("; se recorta donde dice la plantilla"));
    } else {
      const Hit& h = hits[pick];
      out.label_found = true;
      out.label_x = h.x;
      out.label_y = h.y;
      // The offset runs along the page's own axes, turned as the page is.
      const double c = std::cos(p.angle * kPi / 180), s = std::sin(p.angle * kPi / 180);
      const double ox = an.dx * mx, oy = an.dy * my;
      p.x = h.x + c * ox - s * oy;
      p.y = h.y + s * ox + c * oy;
      p.w = a.width * mx;
      p.h = a.height * my;
      std::string note = Es("etiqueta «") + which + Es("» en ") + MmText(h.x, dpi_x) + " mm, " +
                         MmText(h.y, dpi_y) + " mm";
      if (out.candidates > 1)
        note += Es(" (") + std::to_string(pick + 1) + Es(".ª de ") +
                std::to_string(out.candidates) + Es(" en su zona)");
      out.notes.push_back(note);
    }
  }
  if (!platform::Trim(an.until).empty() || an.to_page_end) {
    double bottom = height;
    if (!platform::Trim(an.until).empty()) {
      // The stop label's line lies below the area's top and overlaps its
      // columns.
      const Rect below{p.x - p.w, p.y + 1, p.x + p.w, height};
      std::string which;
      double stop = -1;
      for (const Hit& h : FindHits(lines, an.until, below, which)) {
        if (h.x1 < p.x || h.x > p.x + p.w) continue;
        stop = h.y;
        break;
      }
      out.stop_found = stop >= 0;
      if (out.stop_found) {
        bottom = stop - kStopGapMm * my;
        out.notes.push_back(Es("llega hasta «") + which + Es("» en ") + MmText(stop, dpi_y) +
                            " mm");
      } else {
        out.notes.push_back(Es("no se encuentra «") + an.until +
                            Es("» debajo del área; llega hasta el final de la página"));
      }
    }
    p.h = std::max(kMinHeightMm * my, bottom - p.y);
  }
  out.box = ToBox(p, box);
  return out;
}

std::vector<PageZone> AnchoredAreaZones(const TemplateArea& a, double width, double height,
                                        double dpi_x, double dpi_y, const AreaRect& box) {
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  std::vector<PageZone> zones;
  // `r` is read; the label's first word begins in `begins`.
  auto add = [&](const Rect& r, const Rect& begins, const std::string& labels) {
    const double x0 = std::clamp(r.x0, 0.0, width), y0 = std::clamp(r.y0, 0.0, height);
    const double x1 = std::clamp(r.x1, 0.0, width), y1 = std::clamp(r.y1, 0.0, height);
    if (x1 <= x0 || y1 <= y0) return;
    PageZone z{static_cast<int>(x0),
               static_cast<int>(y0),
               static_cast<int>(std::ceil(x1 - x0)),
               static_cast<int>(std::ceil(y1 - y0)),
               {}};
    AnchorLabel l;
    l.alternatives = Alternatives(labels);
    l.x0 = begins.x0;
    l.y0 = begins.y0;
    l.x1 = begins.x1;
    l.y1 = begins.y1;
    z.labels.push_back(std::move(l));
    zones.push_back(std::move(z));
  };
  const AreaAnchor& an = a.anchor;
  const Rect label = LabelZone(an, width, height, mx, my);
  // The label's words reach a line below where its first word may begin.
  const double line = 8 * my;
  if (!platform::Trim(an.label).empty())
    add({label.x0, label.y0, width, std::min(height, label.y1 + line)}, label, an.label);
  if (!platform::Trim(an.until).empty()) {
    const double top = platform::Trim(an.label).empty() ? static_cast<double>(box.y) : label.y0;
    add({0, top, width, height}, {0, top, width, height}, an.until);
  }
  return zones;
}

AreaRect AnchoredAreaBox(const DocumentRecord& g, int k, const std::string& doc,
                         const std::string& page, const std::string& bytes,
                         const ImageProperties& pp, const PageWordsReader& reader,
                         const AreaRect& box) {
  const TemplateArea& a = AreaAt(g, k);
  if (!AreaIsAnchored(a)) return box;
  const auto start = std::chrono::steady_clock::now();
  std::vector<PageWord> words;
  if (std::string copy; PageCopyPath(page, doc, g.pages.size() == 1, copy))
    words = ReadPageWords(WordBoxesBesideImage(copy), bytes);
  std::string read;
  if (words.empty() && reader) {
    const std::vector<PageZone> zones =
        AnchoredAreaZones(a, pp.width_px, pp.height_px, pp.dpi_x, pp.dpi_y, box);
    // Another than the first appearance is found only in a whole reading of
    // the zone: the quick one stops at the first.
    const bool full = a.anchor.occurrence != 1 && a.anchor.occurrence != 0;
    PageReading r = reader(
        bytes, pp.dpi_x, full, [&](const double*) { return zones; }, nullptr);
    words = std::move(r.words);
    read = r.why.empty() ? Es(", zona leída") : Es(", ") + r.why;
  }
  const AnchoredPlace place =
      PlaceAnchoredArea(a, words, pp.width_px, pp.height_px, pp.dpi_x, pp.dpi_y, box);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::string text;
  for (const std::string& n : place.notes) text += (text.empty() ? "" : "; ") + n;
  const AreaRect& b = place.box;
  text += Es("; se recorta en ") + MmText(static_cast<double>(b.x), pp.dpi_x) + " mm, " +
          MmText(static_cast<double>(b.y), pp.dpi_y) + " mm, " +
          MmText(static_cast<double>(b.w), pp.dpi_x) + " x " +
          MmText(static_cast<double>(b.h), pp.dpi_y) + " mm";
  // Always said: a label or stop not found, and a label found more than
  // once where the template did not say which appearance to take.
  const bool missing = (!platform::Trim(a.anchor.label).empty() && !place.label_found) ||
                       (!platform::Trim(a.anchor.until).empty() && !place.stop_found) ||
                       (place.candidates > 1 && a.anchor.occurrence == 1);
  AddTraceLine(
      kAnchorLabel, missing ? 1 : 0,
      doc + Es(", área ") + a.name + " (" + std::to_string(ms) + " ms" + read + "): " + text);
  return place.box;
}

int64_t CutAreaRoom(const AreaRect& box) {
  const int64_t w = box.straighten != 0 ? box.out_w : box.w;
  const int64_t h = box.straighten != 0 ? box.out_h : box.h;
  return box.rotate ? w : h;
}
