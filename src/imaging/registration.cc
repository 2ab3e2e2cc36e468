#include "imaging/registration.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "config/exchange_names.h"
#include "imaging/anchored_areas.h"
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
// The template's words: how far from its place a word is looked for (room
// for a shift of 5 mm and a turn of 2 degrees, and, in proportion to its
// distance from the page's middle, for a scan at another scale); how far
// the words that agree on a transform may miss it; how many must agree.
constexpr double kWordSearchMm = 12;
constexpr double kWordSearchShare = 0.1;
constexpr double kWordAgreeMm = 1.0;
constexpr int kMinWords = 4;
constexpr double kWordPairMm = 25;  // two words that fix a transform lie this far apart at least
constexpr int kWordCandidates = 4;  // a word found more often near its place anchors nothing
constexpr double kMaxTurn = 3;      // degrees
constexpr double kMinScale = 0.85, kMaxScale = 1.18;
constexpr double kNoScale = 0.002;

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

// Every place where the words of `label` (alternatives split at "|") stand
// on one line with their first word in the rectangle: the label's words and
// the word that follows it, or, for a value below its label, the first word
// of the next line under it.
std::vector<std::vector<const PageWord*>> FindLabel(const std::vector<Line>& lines,
                                                    const std::string& label, bool value_below,
                                                    double near_x0, double near_y0, double near_x1,
                                                    double near_y1, double dpi_x) {
  std::vector<std::vector<const PageWord*>> places;
  const std::vector<std::string> parts = LabelWords(label);
  if (parts.empty()) return places;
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
      std::vector<const PageWord*>& found =
          places.emplace_back(ws.begin() + i, ws.begin() + i + parts.size());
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
    }
  }
  return places;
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
    if (a.turn == 1) continue;        // turned areas: their text runs across
    if (AreaIsAnchored(a)) continue;  // it moves with its label, not with the page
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
      if (int confidence = -1; l >> confidence) w.confidence = std::clamp(confidence, -1, 100);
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

namespace {

constexpr char kTemplateWordsHeading[] = "#PALABRAS_PLANTILLA";

// A text without blanks, as word boxes files hold it.
std::string Joined(const std::string& cp1252) {
  std::string t = platform::Cp1252ToUtf8(cp1252);
  for (char& c : t)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = '_';
  return t;
}

// A number of millimetres with a decimal point, whatever the locale.
std::string MmText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  for (char* c = buf; *c; ++c)
    if (*c == ',') *c = '.';
  return buf;
}

}  // namespace

std::string TemplateWordsPath(const std::string& template_file) {
  const size_t slash = template_file.find_last_of("/\\");
  const size_t dot = template_file.find_last_of('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? template_file.substr(0, dot) : template_file) + ".pal";
}

std::string TemplateWordsText(const std::vector<TemplateWord>& words) {
  std::string out = std::string(kTemplateWordsHeading) + "\n";
  for (const TemplateWord& w : words) {
    out += std::to_string(w.page) + " " + MmText(w.x) + " " + MmText(w.y) + " " + MmText(w.w) +
           " " + MmText(w.h) + " " + std::to_string(w.line) + " " + Joined(w.text) + "\n";
  }
  return out;
}

std::vector<TemplateWord> ReadTemplateWords(const std::string& path) {
  std::vector<TemplateWord> words;
  auto& fs = *platform::Plat().fs;
  try {
    if (path.empty() || !fs.FileExists(path)) return words;
    std::istringstream in(fs.ReadAll(path));
    in.imbue(std::locale::classic());
    std::string heading;
    std::getline(in, heading);
    if (!heading.empty() && heading.back() == '\r') heading.pop_back();
    if (heading != kTemplateWordsHeading) return words;
    for (std::string line; std::getline(in, line);) {
      std::istringstream l(line);
      l.imbue(std::locale::classic());
      TemplateWord w;
      std::string text;
      if (!(l >> w.page >> w.x >> w.y >> w.w >> w.h >> w.line >> text)) continue;
      for (char& c : text)
        if (c == '_') c = ' ';
      w.text = platform::Utf8ToCp1252(text);
      words.push_back(std::move(w));
    }
  } catch (const std::exception&) {
    words.clear();
  }
  return words;
}

std::vector<TemplateWord> RecordTemplateWords(const DocumentRecord& g) {
  struct Cached {
    int64_t len = -1, mtime = -1;
    std::vector<TemplateWord> words;
  };
  static std::mutex guard;
  static std::map<std::string, Cached> cache;
  if (platform::Trim(g.template_file).empty()) return {};
  const std::string path = TemplateWordsPath(g.template_file);
  auto& fs = *platform::Plat().fs;
  int64_t len = -1, mtime = -1;
  try {
    if (fs.FileExists(path)) {
      len = fs.FileLen(path);
      mtime = platform::FileModTime(path);
    }
  } catch (const std::exception&) {
    len = -1;
  }
  if (len < 0) return {};
  const std::lock_guard<std::mutex> lock(guard);
  Cached& c = cache[path];
  if (c.len != len || c.mtime != mtime) {
    c.len = len;
    c.mtime = mtime;
    c.words = ReadTemplateWords(path);
  }
  return c.words;
}

std::vector<TemplateWord> SampleWords(int page, const std::vector<PageWord>& words, double dpi_x,
                                      double dpi_y) {
  std::vector<TemplateWord> out;
  if (dpi_x <= 0 || dpi_y <= 0) return out;
  for (const PageWord& w : words) {
    const std::string plain = Plain(w.text);
    int letters = 0;
    for (char c : plain) letters += c < '0' || c > '9';
    if (plain.size() < 3 || 2 * letters <= static_cast<int>(plain.size())) continue;
    out.push_back({page, w.x * 25.4 / dpi_x, w.y * 25.4 / dpi_y, w.w * 25.4 / dpi_x,
                   w.h * 25.4 / dpi_y, w.line, w.text});
  }
  return out;
}

std::vector<TemplateWord> CommonWords(const std::vector<std::vector<TemplateWord>>& samples) {
  constexpr double kSamePlaceMm = 4;
  std::vector<TemplateWord> out;
  if (samples.empty()) return out;
  for (const TemplateWord& w : samples.front()) {
    const std::string key = Plain(w.text);
    bool everywhere = true;
    for (size_t k = 1; k < samples.size() && everywhere; ++k) {
      everywhere = false;
      for (const TemplateWord& o : samples[k]) {
        if (o.page == w.page && Plain(o.text) == key &&
            std::hypot(o.x + o.w / 2 - w.x - w.w / 2, o.y + o.h / 2 - w.y - w.h / 2) <=
                kSamePlaceMm) {
          everywhere = true;
          break;
        }
      }
    }
    if (everywhere) out.push_back(w);
  }
  return out;
}

namespace {

using Point = std::complex<double>;

// A word of the template and a place of the page where the same word
// stands; both about the page's middle, in pixels.
struct WordMatch {
  int word;  // which of the template's words (matches of one word follow one another)
  Point q, p;
};

// A transform of the template's frame onto the page: p = z q + t, z the
// scale and turn.
struct WordFit {
  Point z{1, 0}, t{0, 0};
  int agree = 0;             // words that agree with it
  double miss = 0;           // how far they miss it, all told
  std::vector<size_t> used;  // the agreeing match of each of them
};

// The template's words of page `page` and the page's words of the same
// text near their places; a template word found more than a few times
// there is left out.
std::vector<WordMatch> MatchTemplateWords(const std::vector<TemplateWord>& template_words, int page,
                                          const std::vector<PageWord>& words, double width,
                                          double height, double mx, double my) {
  std::multimap<std::string, const PageWord*> by_text;
  for (const PageWord& w : words) {
    std::string t = Plain(w.text);
    if (t.size() >= 3) by_text.emplace(std::move(t), &w);
  }
  const Point c{width / 2, height / 2};
  std::vector<WordMatch> matches;
  int n = 0;
  for (const TemplateWord& t : template_words) {
    if (t.page != page) continue;
    const std::string key = Plain(t.text);
    if (key.size() < 3) continue;
    const Point q = Point{(t.x + t.w / 2) * mx, (t.y + t.h / 2) * my} - c;
    const double room = kWordSearchMm * mx + kWordSearchShare * std::abs(q);
    std::vector<WordMatch> near;
    const auto [from, to] = by_text.equal_range(key);
    for (auto it = from; it != to; ++it) {
      const PageWord* w = it->second;
      const Point p = Point{w->x + w->w / 2, w->y + w->h / 2} - c;
      if (std::abs(p - q) <= room) near.push_back({n, q, p});
    }
    if (near.empty() || std::ssize(near) > kWordCandidates) continue;
    matches.insert(matches.end(), near.begin(), near.end());
    ++n;
  }
  return matches;
}

// How many words agree with the transform z, t within `tolerance` pixels,
// each word by its nearest match.
void Score(const std::vector<WordMatch>& m, Point z, Point t, double tolerance, WordFit& fit) {
  fit.z = z;
  fit.t = t;
  fit.agree = 0;
  fit.miss = 0;
  fit.used.clear();
  for (size_t i = 0; i < m.size();) {
    size_t best = i;
    double best_d = 1e18;
    size_t j = i;
    for (; j < m.size() && m[j].word == m[i].word; ++j) {
      const double d = std::abs(z * m[j].q + t - m[j].p);
      if (d < best_d) {
        best_d = d;
        best = j;
      }
    }
    if (best_d <= tolerance) {
      ++fit.agree;
      fit.miss += best_d;
      fit.used.push_back(best);
    }
    i = j;
  }
}

bool Better(const WordFit& a, const WordFit& b) {
  return a.agree > b.agree || (a.agree == b.agree && a.miss < b.miss);
}

bool Plausible(Point z) {
  const double scale = std::abs(z);
  return scale >= kMinScale && scale <= kMaxScale && std::fabs(std::arg(z)) <= Rad(kMaxTurn);
}

// The least-squares transform of the matches `used`; with `turn` false not
// turned, with `scale` false at scale 1.
void Refit(const std::vector<WordMatch>& m, const std::vector<size_t>& used, bool turn, bool scale,
           Point& z, Point& t) {
  Point qm{0, 0}, pm{0, 0};
  for (size_t i : used) {
    qm += m[i].q;
    pm += m[i].p;
  }
  qm /= static_cast<double>(used.size());
  pm /= static_cast<double>(used.size());
  Point num{0, 0};
  double den = 0;
  for (size_t i : used) {
    num += (m[i].p - pm) * std::conj(m[i].q - qm);
    den += std::norm(m[i].q - qm);
  }
  if (den <= 0) {
    z = 1;
  } else if (turn && scale) {
    z = num / den;
  } else if (turn) {
    z = std::abs(num) > 0 ? num / std::abs(num) : Point{1, 0};
  } else if (scale) {
    z = num.real() / den;
  } else {
    z = 1;
  }
  t = pm - z * qm;
}

// The transform that most of the template's words agree on: each pair of
// matches of two words far enough apart proposes one, the one with the
// most words within kWordAgreeMm wins (ties: the one they miss least), and
// it is fitted again to its words. False when fewer than kMinWords agree.
bool FitTemplateWords(const std::vector<WordMatch>& m, double mx, WordFit& best) {
  const double tolerance = kWordAgreeMm * mx, apart = kWordPairMm * mx;
  best = WordFit{};
  WordFit fit;
  auto propose = [&](size_t a, size_t b) {
    if (m[a].word == m[b].word || std::abs(m[a].q - m[b].q) < apart) return;
    const Point z = (m[a].p - m[b].p) / (m[a].q - m[b].q);
    if (!Plausible(z)) return;
    Score(m, z, m[a].p - z * m[a].q, tolerance, fit);
    if (Better(fit, best)) best = fit;
  };
  const size_t n = m.size();
  constexpr size_t kAllPairsUpTo = 80, kSampledPairs = 4000;
  if (n <= kAllPairsUpTo) {
    for (size_t a = 0; a < n; ++a)
      for (size_t b = a + 1; b < n; ++b) propose(a, b);
  } else {
    // A fixed sequence, so that the same page always gives the same result.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<size_t>(state >> 33) % n;
    };
    for (size_t k = 0; k < kSampledPairs; ++k) propose(next(), next());
  }
  if (best.agree < kMinWords) return false;
  for (int round = 0; round < 2; ++round) {
    Point z, t;
    Refit(m, best.used, true, true, z, t);
    if (!Plausible(z)) return false;
    Score(m, z, t, tolerance, fit);
    if (fit.agree < kMinWords) return false;
    best = fit;
  }
  return true;
}

// The page registered on its template's words, when enough agree.
bool RegisterOnTemplateWords(const std::vector<TemplateWord>& template_words, int page,
                             const std::vector<PageWord>& words, double width, double height,
                             double dpi_x, double dpi_y, PageRegistration& r) {
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  const std::vector<WordMatch> m =
      MatchTemplateWords(template_words, page, words, width, height, mx, my);
  WordFit fit;
  if (!FitTemplateWords(m, mx, fit)) return false;
  // A turn or a scale too small to tell from none is none: a clean page is
  // cut exactly where the template says.
  const bool turn = std::fabs(std::arg(fit.z)) >= Rad(kNoSkew);
  const bool scale = std::fabs(std::abs(fit.z) - 1) >= kNoScale;
  Point z = fit.z, t = fit.t;
  if (!turn || !scale) Refit(m, fit.used, turn, scale, z, t);
  r.angle = std::arg(z) * 180 / kPi;
  r.scale = std::abs(z);
  r.dx = std::fabs(t.real()) < kNoShiftMm * mx ? 0 : t.real();
  r.dy = std::fabs(t.imag()) < kNoShiftMm * my ? 0 : t.imag();
  r.anchors = fit.agree;
  r.registered = true;
  return true;
}

// The shifts (template's frame, pixels) that one place of a label allows:
// its words lie inside their area with kMarginMm to spare.
struct ShiftBox {
  double x0, y0, x1, y1;
  int anchor;
};

}  // namespace

PageRegistration RegisterPage(const DocumentRecord& g, int page, const std::vector<PageWord>& words,
                              double width, double height, double dpi_x, double dpi_y,
                              const double* skew, double search_mm) {
  return RegisterPage(g, page, words, RecordTemplateWords(g), width, height, dpi_x, dpi_y, skew,
                      search_mm);
}

PageRegistration RegisterPage(const DocumentRecord& g, int page, const std::vector<PageWord>& words,
                              const std::vector<TemplateWord>& template_words, double width,
                              double height, double dpi_x, double dpi_y, const double* skew,
                              double search_mm) {
  PageRegistration r;
  if (words.empty()) {
    r.why = "sin palabras de la página";
    return r;
  }
  if (RegisterOnTemplateWords(template_words, page, words, width, height, dpi_x, dpi_y, r))
    return r;
  const std::vector<Line> lines = Lines(words);
  if (skew != nullptr) {
    r.angle = std::fabs(*skew) < kNoSkew ? 0 : *skew;
  } else if (!MeasureSkew(lines, dpi_x, r.angle, r.why)) {
    return r;
  }
  const double cx = width / 2, cy = height / 2;
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  // Every place where a label stands near its area, and the shifts it allows.
  std::vector<ShiftBox> boxes;
  int found = 0;
  const std::vector<Anchor> anchors =
      PageAnchors(g, page, width, height, dpi_x, dpi_y, r.angle, search_mm);
  for (int k = 0; k < std::ssize(anchors); ++k) {
    const Anchor& an = anchors[k];
    const TemplateArea& a = *an.area;
    const double ax = a.left * mx, ay = a.top * my, aw = a.width * mx, ah = a.height * my;
    const AnchorLabel& l = an.label;
    std::vector<std::string> labels = l.alternatives;
    if (!l.identifier.empty()) labels.push_back(l.identifier);
    for (const std::string& label : labels) {
      const std::vector<std::vector<const PageWord*>> places =
          FindLabel(lines, label, ValueBelowLabel(*an.index), l.x0, l.y0, l.x1, l.y1, dpi_x);
      for (const std::vector<const PageWord*>& ws : places) {
        const Box b = UnturnedBox(ws, r.angle, cx, cy);
        boxes.push_back({b.x1 - (ax + aw) + kMarginMm * mx, b.y1 - (ay + ah) + kMarginMm * my,
                         b.x0 - ax - kMarginMm * mx, b.y0 - ay - kMarginMm * my, k});
      }
      if (!places.empty()) {
        ++found;
        break;
      }
    }
  }
  if (found < kMinAnchors) {
    r.why = found == 0 ? "ninguna etiqueta de la plantilla cerca de sus áreas"
                       : "una sola etiqueta de la plantilla cerca de sus áreas";
    return r;
  }
  // The shift that the most labels allow (anchors' shifts may miss one
  // another by kAgreeMm), the one closest to none among equals; a label
  // that allows another (misread, or found at the wrong place) is left out.
  const double hx = kAgreeMm * mx / 2, hy = kAgreeMm * my / 2;
  std::vector<double> xs{0}, ys{0};
  for (const ShiftBox& b : boxes) {
    xs.insert(xs.end(), {b.x0 - hx, b.x1 + hx});
    ys.insert(ys.end(), {b.y0 - hy, b.y1 + hy});
  }
  auto allows = [&](const ShiftBox& b, double x, double y) {
    return x >= b.x0 - hx - 1e-9 && x <= b.x1 + hx + 1e-9 && y >= b.y0 - hy - 1e-9 &&
           y <= b.y1 + hy + 1e-9;
  };
  int best = 0;
  double best_x = 0, best_y = 0;
  for (double x : xs) {
    for (double y : ys) {
      std::vector<bool> agrees(anchors.size(), false);
      int n = 0;
      for (const ShiftBox& b : boxes) {
        if (agrees[b.anchor] || !allows(b, x, y)) continue;
        agrees[b.anchor] = true;
        ++n;
      }
      if (n > best || (n == best && std::hypot(x, y) < std::hypot(best_x, best_y))) {
        best = n;
        best_x = x;
        best_y = y;
      }
    }
  }
  if (best < kMinAnchors) {
    r.why = "las etiquetas no coinciden en el desplazamiento";
    return r;
  }
  Interval sx, sy;
  std::vector<bool> taken(anchors.size(), false);
  for (const ShiftBox& b : boxes) {
    if (taken[b.anchor] || !allows(b, best_x, best_y)) continue;
    taken[b.anchor] = true;
    sx.Narrow(b.x0, b.x1);
    sy.Narrow(b.y0, b.y1);
  }
  r.anchors = best;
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
  const double rx = (x + w / 2 - cx) * r.scale, ry = (y + h / 2 - cy) * r.scale;
  const double nx = cx + c * rx - s * ry + r.dx, ny = cy + s * rx + c * ry + r.dy;
  w *= r.scale;
  h *= r.scale;
  p.w = w;
  p.h = h;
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
    if (a.turn == 1 || AreaIsAnchored(a)) continue;  // an anchored area moves with its label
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

// For a page whose anchors' zones (`read`, pixels) hold too few of the
// template's words for a registration on them, where the others stand: the
// boxes of the lines richest in words (pixels, where the template puts
// them), at most `most`.
std::vector<Box> TemplateWordLines(const DocumentRecord& g, int page, double dpi_x, double dpi_y,
                                   const std::vector<Box>& read, size_t most) {
  std::vector<Box> boxes;
  const double mx = dpi_x / 25.4, my = dpi_y / 25.4;
  const std::vector<TemplateWord> words = RecordTemplateWords(g);
  int inside = 0;
  for (const TemplateWord& w : words) {
    const double x = (w.x + w.w / 2) * mx, y = (w.y + w.h / 2) * my;
    for (const Box& b : read) {
      if (w.page == page && x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) {
        ++inside;
        break;
      }
    }
  }
  // Room for some of them to be misread.
  if (inside >= 2 * kMinWords) return boxes;
  std::map<int, std::pair<Box, int>> lines;  // by line: its box and its letters
  for (const TemplateWord& w : words) {
    if (w.page != page) continue;
    auto [it, fresh] = lines.try_emplace(w.line, Box{w.x, w.y, w.x + w.w, w.y + w.h}, 0);
    Box& b = it->second.first;
    if (!fresh)
      b = {std::min(b.x0, w.x), std::min(b.y0, w.y), std::max(b.x1, w.x + w.w),
           std::max(b.y1, w.y + w.h)};
    it->second.second += static_cast<int>(Plain(w.text).size());
  }
  std::vector<std::pair<int, Box>> richest;
  for (const auto& [line, box_letters] : lines)
    richest.emplace_back(box_letters.second, box_letters.first);
  std::stable_sort(richest.begin(), richest.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  if (richest.size() > most) richest.resize(most);
  for (const auto& [letters, b] : richest)
    boxes.push_back({b.x0 * mx, b.y0 * my, b.x1 * mx, b.y1 * my});
  return boxes;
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
  // Room for a turn of 2.5 degrees at the page's corner.
  const double moved = turn * std::hypot(width, height) / 2;
  for (const Box& b : TemplateWordLines(g, page, dpi_x, dpi_y, boxes, 3)) {
    const double rx = kRoomMm * mx + moved, ry = kRoomMm * my + moved;
    boxes.push_back({b.x0 - rx, b.y0 - ry, b.x1 + rx, b.y1 + ry});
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
  // The template's words at that skew: lines read whole, with room for the
  // shift, turned as the page is.
  // A reader may read no more of the anchors' zones than their labels: the
  // template's words among them, when enough for a registration on them
  // with some misread and spread over the page, need no more; else the
  // richest line beside them (few labels: three lines).
  std::set<std::string> printed;
  for (const TemplateWord& w : RecordTemplateWords(g))
    if (w.page == page) printed.insert(Plain(w.text));
  int label_words = 0;
  for (const Anchor& an : anchors) {
    int most = 0;
    for (const std::string& alt : an.label.alternatives) {
      int n = 0;
      for (const std::string& part : LabelWords(alt)) n += part.size() >= 3 && printed.count(part);
      most = std::max(most, n);
    }
    label_words += most;
  }
  // Labels of three areas or more lie far enough apart to fix a turn.
  const int areas = static_cast<int>(AnchoringAreas(g, page).size());
  size_t lines = areas >= kMinAnchors ? 1 : 3;
  if (label_words >= kMinWords + 2 && areas > kMinAnchors) lines = 0;
  for (const Box& b : TemplateWordLines(g, page, dpi_x, dpi_y, {}, lines)) {
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    const double rx = b.x0 + w / 2 - width / 2, ry = b.y0 + h / 2 - height / 2;
    const double zx = width / 2 + c * rx - s * ry, zy = height / 2 + s * rx + c * ry;
    const double hw = (std::fabs(c) * w + std::fabs(s) * h) / 2 + (kShiftSearchMm + 2) * mx;
    const double hh = (std::fabs(s) * w + std::fabs(c) * h) / 2 + (kShiftSearchMm + 2) * my;
    boxes.push_back({zx - hw, zy - hh, zx + hw, zy + hh});
    labels.emplace_back();
  }
  return ZonesOnPage(boxes, width, height, false, std::move(labels));
}
