#include "work_queue/page_words.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "config/exchange_names.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "qorscan_ocr/recognizer.h"
#include "runtime/settings.h"
#include "runtime/share_out.h"
#include "work_queue/claims.h"
#include "work_queue/queue.h"

namespace {

// The languages a template's zones are read in: its own (IDIOMA "ES" or
// "CA"), else Spanish and Catalan. One language is much quicker than two:
// with two, Tesseract reads again in the other every word it is unsure of.
std::string ZoneLanguages(const std::string& idioma) {
  const std::string code = platform::UCase(platform::Trim(idioma));
  if (code == "ES") return "spa";
  if (code == "CA") return "cat";
  return "spa+cat";
}

// The instances of each set of languages, loaded as needed (the time it
// takes added to `loading_ms`); false with the reason when the languages are
// missing (not tried again).
bool Readers(const std::string& langs, size_t n,
             std::vector<std::unique_ptr<qocr::Recognizer>>*& out, std::string& why,
             int64_t& loading_ms) {
  struct Loaded {
    std::vector<std::unique_ptr<qocr::Recognizer>> readers;
    std::string failed;
  };
  static std::map<std::string, Loaded> loaded;
  Loaded& l = loaded[langs];
  if (!l.failed.empty()) {
    why = l.failed;
    return false;
  }
  if (l.readers.size() < n) {
    const auto start = std::chrono::steady_clock::now();
    // The instances load side by side: each takes a while.
    const size_t more = n - l.readers.size();
    std::vector<std::unique_ptr<qocr::Recognizer>> loading(more);
    std::vector<std::string> errors(more);
    ShareOut(more, more, [&](size_t, size_t i) {
      auto r = std::make_unique<qocr::Recognizer>();
      if (!r->Init(langs, errors[i])) return;
      // Tesseract reads again, inverted, every line it is unsure of (white
      // on black); labels are dark on light, and a scan's noise makes many
      // lines unsure.
      r->SetVariable("tessedit_do_invert", "0");
      loading[i] = std::move(r);
    });
    // Fewer instances, when some do not load, read the zones.
    for (std::unique_ptr<qocr::Recognizer>& r : loading)
      if (r) l.readers.push_back(std::move(r));
    loading_ms += std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    if (l.readers.empty()) {
      l.failed = errors.front();
      why = l.failed;
      return false;
    }
  }
  out = &l.readers;
  return true;
}

// The words of one text line of a zone, left to right, and the height of
// its usual word.
struct InkLine {
  std::vector<qocr::WordBox> words;
  int height = 1;
};

int MedianHeight(const std::vector<qocr::WordBox>& words) {
  std::vector<int> h;
  for (const qocr::WordBox& w : words) h.push_back(w.h);
  if (h.empty()) return 1;
  std::nth_element(h.begin(), h.begin() + h.size() / 2, h.end());
  return std::max(1, h[h.size() / 2]);
}

// The lines of a zone's ink words, top to bottom: specks (dots, stray
// marks) left out, and the pieces of a word that its ink leaves apart
// joined.
std::vector<InkLine> InkLines(const std::vector<qocr::WordBox>& words) {
  std::vector<InkLine> lines;
  for (const qocr::WordBox& w : words) {
    if (w.line < 0 || w.line > 100000) continue;
    if (static_cast<size_t>(w.line) >= lines.size()) lines.resize(w.line + 1);
    lines[w.line].words.push_back(w);
  }
  for (InkLine& l : lines) {
    std::vector<qocr::WordBox>& ws = l.words;
    std::sort(ws.begin(), ws.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    const int h = MedianHeight(ws);
    ws.erase(std::remove_if(ws.begin(), ws.end(),
                            [&](const qocr::WordBox& w) { return w.h * 5 < h * 2; }),
             ws.end());
    std::vector<qocr::WordBox> joined;
    for (const qocr::WordBox& w : ws) {
      if (!joined.empty() && (w.x - (joined.back().x + joined.back().w)) * 10 < h * 3) {
        qocr::WordBox& j = joined.back();
        const int x1 = std::max(j.x + j.w, w.x + w.w), y1 = std::max(j.y + j.h, w.y + w.h);
        j.y = std::min(j.y, w.y);
        j.w = x1 - j.x;
        j.h = y1 - j.y;
        continue;
      }
      joined.push_back(w);
    }
    ws = std::move(joined);
    l.height = MedianHeight(ws);
  }
  lines.erase(
      std::remove_if(lines.begin(), lines.end(), [](const InkLine& l) { return l.words.empty(); }),
      lines.end());
  return lines;
}

// A stretch read of a line of an ink zone: its ink words [first, last] and
// what was read.
struct ReadSpan {
  size_t zone = 0, line = 0, first = 0, last = 0;
  std::vector<qocr::WordBox> words;
};

// True when `word` lies where the first word of label `a` may begin.
bool MayBegin(const AnchorLabel& a, const qocr::WordBox& word) {
  return word.x >= a.x0 && word.x <= a.x1 && word.y >= a.y0 && word.y <= a.y1;
}

// True when the words read hold the label's words one after another.
bool HoldsLabel(const std::vector<qocr::WordBox>& read, const std::vector<std::string>& parts) {
  for (size_t i = 0; i + parts.size() <= read.size(); ++i) {
    bool hit = true;
    for (size_t j = 0; j < parts.size() && hit; ++j)
      hit = ComparedWord(platform::Utf8ToCp1252(read[i + j].text)) == parts[j];
    if (hit) return true;
  }
  return false;
}

// One way a missing label may print: its words as compared, how many
// characters it has, how many its first word has and how many come before
// its last word. A label that begins in lower case («factura» of «Nº de
// factura») is the end of what the page prints: it begins inside a line.
struct LabelForm {
  std::vector<std::string> parts;
  size_t length = 0, first = 0, before_last = 0;
  bool inside_line = false;
};

LabelForm FormOf(const std::string& label) {
  LabelForm f;
  f.parts = LabelWords(label);
  f.length = label.size();
  f.first = std::min(label.find(' '), label.size());
  const size_t space = label.find_last_of(' ');
  f.before_last = space == std::string::npos ? 0 : space + 1;
  f.inside_line = !label.empty() && platform::UCase(label.substr(0, 1)) != label.substr(0, 1);
  return f;
}

// A label of the page to be found, and where it was found: the stretch
// that holds it (or, where the label is not found, the template's
// identifier).
struct Wanted {
  AnchorLabel label;
  std::vector<LabelForm> forms, identifier;
  std::optional<ReadSpan> found;
  // Its first word was read where it may begin, the rest misread: it is
  // not looked for elsewhere.
  bool placed = false;
};

// The quick reading of the labels of a page's zones: only the stretches of
// the zones' lines (found from their ink) where a label still missing may
// begin are read, until every label is found. Reading costs about the same
// for each letter, so the values beside the labels, and the lines above and
// below where the labels can be, are left unread. A stretch begins with a
// word at the place RegisterPage looks for the label, about as wide as the
// label's first word would print (letters are 0.3 to 1.5 times as wide as
// their line is high), and ends with the word where the last word of the
// longest such label would begin (its letters as wide as the first word's):
// the value after a label is left unread. Labels mostly begin a line or
// follow a wide gap, or begin in lower case inside a line: those places are
// read first, then any other for the labels still missing, then the same
// for the template's identifier where its index's label is not found. Each
// round's stretches are read side by side; a label is found in the first of
// its stretches, top to bottom, that holds it, and its identifier in any
// stretch read so far (a word read as a label's may be the identifier).
void ReadLabels(std::vector<std::unique_ptr<qocr::Recognizer>>& readers, const qocr::ZonePage& page,
                const std::vector<std::vector<InkLine>>& ink, std::vector<Wanted>& wanted) {
  static const std::atomic<bool> never{false};
  // Each word of a stretch is read on its own, so that a page's time is
  // near that of its longest word rather than of its longest label.
  struct Piece {
    size_t stretch;  // in `read`
    qocr::Recognizer::Zone box;
    std::vector<qocr::WordBox> words;
  };
  std::vector<std::vector<std::vector<bool>>> tried(ink.size());
  for (size_t z = 0; z < ink.size(); ++z) {
    tried[z].resize(ink[z].size());
    for (size_t li = 0; li < ink[z].size(); ++li)
      tried[z][li].assign(ink[z][li].words.size(), false);
  }
  std::set<std::array<int, 4>> begun;
  std::vector<ReadSpan> read;  // every stretch read, round after round
  // The first stretch of `in` that holds one of `forms` where `w` may
  // begin; with `place`, marks `w` placed where only its first word is read.
  auto find = [&](Wanted& w, std::span<const ReadSpan> in, const std::vector<LabelForm>& forms,
                  bool place) {
    for (const ReadSpan& c : in) {
      if (!MayBegin(w.label, ink[c.zone][c.line].words[c.first])) continue;
      bool holds = false;
      for (const LabelForm& f : forms) {
        holds = holds || HoldsLabel(c.words, f.parts);
        if (place) w.placed = w.placed || (f.parts.size() > 1 && HoldsLabel(c.words, {f.parts[0]}));
      }
      if (holds) {
        w.found = c;
        return;
      }
    }
  };
  for (const bool identifiers : {false, true}) {
    for (const bool line_starts : {true, false}) {
      auto forms = [&](const Wanted& w) -> const std::vector<LabelForm>& {
        return identifiers ? w.identifier : w.forms;
      };
      const size_t round = read.size();  // this round's stretches start here
      std::vector<Piece> pieces;
      for (size_t z = 0; z < ink.size(); ++z) {
        for (size_t li = 0; li < ink[z].size(); ++li) {
          const std::vector<qocr::WordBox>& l = ink[z][li].words;
          const double h = ink[z][li].height;
          for (size_t i = 0; i < l.size(); ++i) {
            const qocr::WordBox& first = l[i];
            const bool after_gap = i == 0 || first.x - (l[i - 1].x + l[i - 1].w) >= 1.2 * h;
            if (tried[z][li][i]) continue;
            // Zones overlap: a word begins one stretch at most.
            if (begun.count({first.x, first.y, first.w, first.h})) continue;
            // How far from the word's start the last word of the longest
            // such label may begin, give or take two letters.
            double reach = -1;
            for (const Wanted& w : wanted) {
              if (w.found || (w.placed && !identifiers) || !MayBegin(w.label, first)) continue;
              for (const LabelForm& f : forms(w)) {
                if (line_starts && !after_gap && !f.inside_line) continue;
                if (f.first > 0 && first.w >= 0.3 * h * f.first && first.w <= 1.5 * h * f.first)
                  reach = std::max(reach, first.w * (f.before_last + 2.0) / f.first);
              }
            }
            if (reach < 0) continue;
            begun.insert({first.x, first.y, first.w, first.h});
            size_t last = i;
            while (last + 1 < l.size() && l[last + 1].x - first.x < reach &&
                   l[last + 1].x - (l[last].x + l[last].w) < 1.2 * h)
              ++last;
            // The words' boxes with room around, as tall as the line's.
            int y0 = first.y, y1 = first.y + first.h;
            for (size_t k = i; k <= last; ++k)
              y0 = std::min(y0, l[k].y), y1 = std::max(y1, l[k].y + l[k].h);
            // Reading costs by the width: a fifth of the line's height on
            // either side, a third above and below.
            const int m = static_cast<int>(h / 3), side = static_cast<int>(h / 5);
            for (size_t k = i; k <= last; ++k) {
              tried[z][li][k] = true;
              pieces.push_back(
                  {read.size(), {l[k].x - side, y0 - m, l[k].w + 2 * side, y1 - y0 + 2 * m}, {}});
            }
            read.push_back({z, li, i, last, {}});
            i = last;
          }
        }
      }
      if (read.size() == round) continue;
      // The longest words first, so that no long one is left for last.
      std::vector<size_t> order(pieces.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return pieces[a].box.w > pieces[b].box.w; });
      ShareOut(pieces.size(), readers.size(), [&](size_t k, size_t i) {
        Piece& p = pieces[order[i]];
        readers[k]->ReadZoneWords(page, {p.box}, never, p.words, true);
      });
      for (Piece& p : pieces) {
        std::vector<qocr::WordBox>& words = read[p.stretch].words;
        words.insert(words.end(), p.words.begin(), p.words.end());
      }
      bool missing = false;
      for (Wanted& w : wanted) {
        if (!w.found && !identifiers) find(w, std::span(read).subspan(round), w.forms, true);
        if (!w.found) find(w, read, w.identifier, false);
        missing = missing || (!w.found && !w.placed);
      }
      if (!missing) return;
    }
  }
}

// The zone's words: its ink words, those of each stretch read replaced by
// the words read there.
void AddZoneWords(const std::vector<InkLine>& lines, std::vector<ReadSpan> spans,
                  std::vector<qocr::WordBox>& out) {
  // Of stretches that overlap (two labels read from the same words), the
  // longer.
  std::stable_sort(spans.begin(), spans.end(), [](const ReadSpan& a, const ReadSpan& b) {
    return a.last - a.first > b.last - b.first;
  });
  for (size_t i = 0; i < spans.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (spans[j].line == spans[i].line && spans[i].first <= spans[j].last &&
          spans[j].first <= spans[i].last) {
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i--));
        break;
      }
    }
  }
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::vector<qocr::WordBox>& l = lines[li].words;
    for (size_t i = 0; i < l.size(); ++i) {
      const ReadSpan* in = nullptr;
      for (const ReadSpan& s : spans)
        if (s.line == li && i >= s.first && i <= s.last) in = &s;
      if (in == nullptr) {
        out.push_back(l[i]);
        out.back().line = static_cast<int>(li);
        continue;
      }
      for (const qocr::WordBox& w : in->words) {
        out.push_back(w);
        out.back().line = static_cast<int>(li);
      }
      i = in->last;
    }
  }
}

PageReading ReadZones(const std::string& langs, const std::string& image, int dpi, bool full,
                      const ZonesToRead& zones_to, const PageSamples* samples) {
  PageReading out;
  std::vector<std::unique_ptr<qocr::Recognizer>>* readers = nullptr;
  if (!Readers(langs, 1, readers, out.why, out.loading_ms)) return out;
  qocr::ZonePage page;
  const bool decoded = samples && samples->data
                           ? page.FromSamples(samples->data, samples->width, samples->height,
                                              samples->components, dpi, full, out.why)
                           : page.Decode(image, dpi, full, out.why);
  if (!decoded) return out;
  out.reduced = page.reduction() > 1;
  static const std::atomic<bool> never{false};
  // The quick reading takes the skew from the image, and looks for the
  // labels only where they can be at that skew: in the words' ink of each
  // zone that has labels. Any other zone (every zone of a full reading, or
  // at a skew not measured) is read whole.
  out.skew_measured = !full && page.MeasureSkew(out.skew);
  const std::vector<PageZone> zones = zones_to(out.skew_measured ? &out.skew : nullptr);
  std::vector<Wanted> wanted;
  std::vector<size_t> order;  // the zones, largest first
  for (size_t z = 0; z < zones.size(); ++z) {
    order.push_back(z);
    if (full || !out.skew_measured) continue;
    for (const AnchorLabel& l : zones[z].labels) {
      Wanted w{l, {}, {}, {}};
      for (const std::string& alt : l.alternatives) {
        LabelForm f = FormOf(alt);
        if (!f.parts.empty()) w.forms.push_back(std::move(f));
      }
      if (LabelForm f = FormOf(l.identifier); !f.parts.empty()) w.identifier.push_back(f);
      wanted.push_back(std::move(w));
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return static_cast<int64_t>(zones[a].w) * zones[a].h >
           static_cast<int64_t>(zones[b].w) * zones[b].h;
  });
  const bool by_labels = !wanted.empty();
  Readers(langs,
          by_labels ? ZoneReaders() : std::min(ZoneReaders(), std::max<size_t>(1, zones.size())),
          readers, out.why, out.loading_ms);
  std::vector<std::vector<qocr::WordBox>> read(zones.size());
  std::vector<std::vector<InkLine>> ink(zones.size());
  ShareOut(order.size(), readers->size(), [&](size_t k, size_t i) {
    const PageZone& z = zones[order[i]];
    if (by_labels && !z.labels.empty()) {
      ink[order[i]] = InkLines(page.InkWords(z.x, z.y, z.w, z.h));
    } else {
      (*readers)[k]->ReadZoneWords(page, {{z.x, z.y, z.w, z.h}}, never, read[order[i]]);
    }
  });
  if (!wanted.empty()) ReadLabels(*readers, page, ink, wanted);
  // The ink's words, with the words read where each label was found.
  for (size_t z = 0; z < ink.size() && by_labels; ++z) {
    std::vector<ReadSpan> spans;
    for (const Wanted& w : wanted)
      if (w.found && w.found->zone == z) spans.push_back(*w.found);
    AddZoneWords(ink[z], std::move(spans), read[z]);
  }
  int lines = 0;  // numbered across the zones
  for (const std::vector<qocr::WordBox>& zone : read) {
    int last = -1;
    for (const qocr::WordBox& b : zone) {
      PageWord w;
      w.x = b.x;
      w.y = b.y;
      w.w = b.w;
      w.h = b.h;
      w.line = lines + b.line;
      last = std::max(last, b.line);
      w.text = platform::Utf8ToCp1252(b.text);
      out.words.push_back(std::move(w));
    }
    lines += last + 1;
  }
  if (out.words.empty()) out.why = "la lectura de la página no dio palabras";
  return out;
}

}  // namespace

size_t ZoneReaders() {
  int threads = 0;
  std::istringstream command(settings.engine_command);
  const std::vector<std::string> args{std::istream_iterator<std::string>(command),
                                      std::istream_iterator<std::string>()};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--threads" && i + 1 < args.size()) value = args[i + 1];
    if (args[i].rfind("--threads=", 0) == 0) value = args[i].substr(10);
    if (!value.empty()) threads = static_cast<int>(platform::LeadingNumber(value));
  }
  if (threads < 1) threads = platform::UsableCpus();
  return static_cast<size_t>(std::clamp(threads, 1, 4));
}

PageWordsReader AnchorZoneReader(const std::string& idioma) {
  return [langs = ZoneLanguages(idioma)](const std::string& image, int dpi, bool full,
                                         const ZonesToRead& zones, const PageSamples* samples) {
    return ReadZones(langs, image, dpi, full, zones, samples);
  };
}

namespace {

// Word boxes kept for the area cut, by document base name.
std::map<std::string, std::vector<std::string>>& KeptWordBoxes() {
  static std::map<std::string, std::vector<std::string>> kept;
  return kept;
}

void DeleteWordBoxFiles(const std::vector<std::string>& files) {
  platform::FileSystem& fs = *platform::Plat().fs;
  for (const std::string& f : files)
    if (fs.FileExists(f)) fs.Delete(f);
}

std::vector<std::string> WordBoxesOfCopies(const std::vector<std::string>& copies) {
  std::vector<std::string> files;
  for (const std::string& c : copies) files.push_back(WordBoxesBesideImage(c));
  return files;
}

}  // namespace

void KeepWordBoxesForIndexing(const std::string& base, const std::vector<std::string>& copies) {
  if (ClaimsOn()) {
    DropWordBoxes(base, copies);
    return;
  }
  KeptWordBoxes()[base] = WordBoxesOfCopies(copies);
}

void DropWordBoxes(const std::string& base, const std::vector<std::string>& copies) {
  auto& kept = KeptWordBoxes();
  if (auto it = kept.find(base); it != kept.end()) {
    const std::vector<std::string> files = std::move(it->second);
    kept.erase(it);
    DeleteWordBoxFiles(files);
  }
  DeleteWordBoxFiles(WordBoxesOfCopies(copies));
}

void SweepKeptWordBoxes() {
  // Documents looked at per call, after the last one looked at, so that a
  // queue of many answered documents costs each pass little.
  constexpr size_t kPerCall = 64;
  static std::string after;
  auto& kept = KeptWordBoxes();
  platform::FileSystem& fs = *platform::Plat().fs;
  const size_t looks = std::min(kPerCall, kept.size());
  auto it = kept.upper_bound(after);
  for (size_t n = 0; n < looks && !kept.empty(); ++n) {
    if (it == kept.end()) it = kept.begin();
    after = it->first;
    const std::string doc = settings.work_queue_folder + it->first;
    if (fs.FileExists(doc + kStateYA1) || fs.FileExists(doc + kStateYAu)) {
      ++it;
      continue;
    }
    const std::vector<std::string> files = std::move(it->second);
    it = kept.erase(it);
    DeleteWordBoxFiles(files);
  }
}
