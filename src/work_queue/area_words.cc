#include "work_queue/area_words.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

#include "config/exchange_names.h"
#include "config/page_formats.h"
#include "imaging/area_cut.h"
#include "imaging/image_properties.h"
#include "imaging/image_tools.h"
#include "imaging/indexing_run.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "recognition/cross_checks.h"
#include "recognition/exact_values.h"
#include "recognition/index_recognition.h"
#include "recognition/sensible_values.h"
#include "recognition/tax_id.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/doc_type.h"
#include "templates/format_codes.h"

namespace {

constexpr char kLabel[] = "OCRPALABRA";
// The marker line after each area's text, as the engine reads the separator.
constexpr char kMarkerLine[] = "@ FINAL AREA @";

// A word's box in the area's own frame (the area's middle at 0, 0, upright
// as its crop is once straightened).
struct FrameBox {
  double u0, v0, u1, v1;
};

FrameBox InFrame(const PageWord& w, double cx, double cy, double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  const double c = std::cos(a), s = std::sin(a);
  FrameBox b{1e18, 1e18, -1e18, -1e18};
  const double corners[4][2] = {
      {w.x, w.y}, {w.x + w.w, w.y}, {w.x, w.y + w.h}, {w.x + w.w, w.y + w.h}};
  for (const auto& [px, py] : corners) {
    const double qx = px - cx, qy = py - cy;
    const double u = c * qx - s * qy, v = s * qx + c * qy;
    b.u0 = std::min(b.u0, u), b.u1 = std::max(b.u1, u);
    b.v0 = std::min(b.v0, v), b.v1 = std::max(b.v1, v);
  }
  return b;
}

// A word this much inside the area is in it; this little, outside it;
// between the two the area's edge cuts it.
constexpr double kInside = 0.9, kOutside = 0.1;

}  // namespace

bool AreasFromPageWordsOn() { return platform::Trim(settings.areas_from_page_words) != "0"; }

WordsOfArea WordsInArea(const std::vector<PageWord>& words, const AreaPlacement& place,
                        double width, double height) {
  WordsOfArea out;
  const double cx = place.x + place.w / 2, cy = place.y + place.h / 2;
  struct Placed {
    FrameBox b;
    const PageWord* w;
  };
  std::vector<Placed> inside;
  for (const PageWord& word : words) {
    if (platform::Trim(word.text).empty()) continue;
    const FrameBox b = InFrame(word, cx, cy, place.straighten);
    const double iw = std::min(b.u1, width / 2) - std::max(b.u0, -width / 2);
    const double ih = std::min(b.v1, height / 2) - std::max(b.v0, -height / 2);
    const double area = (b.u1 - b.u0) * (b.v1 - b.v0);
    const double share = iw > 0 && ih > 0 && area > 0 ? iw * ih / area : 0;
    if (share <= kOutside) continue;
    if (share < kInside) out.cut_words.push_back(word.text);
    inside.push_back({b, &word});
  }
  // Lines: a word joins the line it overlaps by half its height or more.
  std::sort(inside.begin(), inside.end(),
            [](const Placed& a, const Placed& b) { return a.b.v0 + a.b.v1 < b.b.v0 + b.b.v1; });
  struct Line {
    double v0, v1;
    std::vector<Placed> words;
  };
  std::vector<Line> lines;
  for (const Placed& p : inside) {
    Line* joined = nullptr;
    for (Line& l : lines) {
      const double overlap = std::min(l.v1, p.b.v1) - std::max(l.v0, p.b.v0);
      if (overlap * 2 >= std::min(l.v1 - l.v0, p.b.v1 - p.b.v0)) joined = &l;
    }
    if (!joined) {
      lines.push_back({p.b.v0, p.b.v1, {}});
      joined = &lines.back();
    }
    joined->words.push_back(p);
    ++out.words;
    const int c = p.w->confidence;
    if (c < 0) continue;
    out.least_confidence = out.least_confidence < 0 ? c : std::min(out.least_confidence, c);
    if (c < kLeastSureConfidence) out.unsure_words.push_back(p.w->text);
  }
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return a.v0 + a.v1 < b.v0 + b.v1; });
  for (Line& l : lines) {
    std::sort(l.words.begin(), l.words.end(),
              [](const Placed& a, const Placed& b) { return a.b.u0 < b.b.u0; });
    std::string text;
    for (const Placed& p : l.words) text += (text.empty() ? "" : " ") + p.w->text;
    out.lines.push_back(std::move(text));
  }
  return out;
}

std::string WhyReadAgain(const AreaEvidence& e) {
  if (!e.page_words) return Es("sin palabras de la página");
  if (e.turned) return Es("área girada");
  if (e.words.words == 0) return Es("ninguna palabra en el área");
  for (const AreaValue& v : e.values) {
    const std::string read = v.id + Es(" «") + v.value + Es("»");
    if (!v.holds) return Es("valor sin confirmar: ") + read;
    if (v.on_cut_word) return read + Es(" en una palabra cortada por el borde del área");
    if (v.on_unsure_word) return read + Es(" en una palabra de confianza baja");
  }
  return "";
}

namespace {

// The runs of letters and digits of a text, in upper case.
std::vector<std::string> Runs(const std::string& text) {
  std::vector<std::string> runs(1);
  for (const char c : platform::UCase(text)) {
    if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0xC0) {
      runs.back() += c;
    } else if (!runs.back().empty()) {
      runs.emplace_back();
    }
  }
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

bool IsMonthNameDate(const ValueFormat* f) {
  return f && f->kind == FormatKind::kDate && f->date != DateForm::kNumeric &&
         f->date != DateForm::kNone;
}

}  // namespace

std::optional<std::string> HeldValue(const IndexEntry& ind, const std::string& value,
                                     const std::string& piece, const std::string& template_id) {
  const std::string code = platform::Trim(ind.format);
  const ValueFormat* f = FindValueFormat(code);
  if (ind.id == "EMI_NIF") {
    const std::string own = platform::Trim(template_id);
    const std::string id = recognition::NormalizedTaxId(value);
    if (own.empty()) {
      if (!id.empty() && recognition::TaxIdPasses(id)) return value;
      return std::nullopt;
    }
    if (id == recognition::NormalizedTaxId(own)) return value;
    // The cross-checks put the template's own identifier in place of one
    // that fails its check when the area holds it.
    if (recognition::TaxIdPasses(id)) return std::nullopt;
    const std::string found = recognition::TemplateTaxIdInArea(piece, template_id);
    if (found.empty()) return std::nullopt;
    return found;
  }
  if (value.empty()) return std::nullopt;
  if (f && f->kind == FormatKind::kNif) {
    if (recognition::TaxIdPasses(recognition::NormalizedTaxId(value))) return value;
    return std::nullopt;
  }
  if (IsAmountWithMarks(code)) {
    if (recognition::SettledAmount(value).empty()) return value;
    return std::nullopt;
  }
  if (f && f->kind == FormatKind::kDate) {
    const size_t from = value.find_first_not_of("0123456789/");
    if (from == std::string::npos) return value;
    if (!IsMonthNameDate(f)) return std::nullopt;
    // The month the date reader could not name, as the cross-checks settle it.
    size_t to = value.find_first_of("0123456789/", from);
    if (to == std::string::npos) to = value.size();
    const std::string month = recognition::SettledMonth(value.substr(from, to - from));
    if (month.empty() || value.find_first_not_of("0123456789/", to) != std::string::npos)
      return std::nullopt;
    return value.substr(0, from) + month + value.substr(to);
  }
  return value;
}

bool OnCutWord(const std::string& value, const std::vector<std::string>& cut_words) {
  const std::vector<std::string> runs = Runs(value);
  std::string joined;
  for (const std::string& r : runs) joined += r;
  for (const std::string& word : cut_words) {
    std::string w;
    for (const std::string& r : Runs(word)) w += r;
    if (w.size() >= 2 && joined.find(w) != std::string::npos) return true;
    for (const std::string& r : runs)
      if (r.size() >= 2 && w.find(r) != std::string::npos) return true;
  }
  return false;
}

bool RestsOnWord(const std::string& value, const std::vector<std::string>& words) {
  const std::vector<std::string> runs = Runs(value);
  std::string joined;
  for (const std::string& r : runs) joined += r;
  if (joined.empty()) return false;
  for (const std::string& word : words) {
    const std::vector<std::string> word_runs = Runs(word);
    std::string w;
    for (const std::string& r : word_runs) w += r;
    if (w.empty()) continue;
    if (w.size() >= 3 && joined.find(w) != std::string::npos) return true;
    // The value inside a longer word, beside letters alone: not the last
    // digits of a larger amount.
    if (const size_t at = w.find(joined); at != std::string::npos) {
      const std::string rest = w.substr(0, at) + w.substr(at + joined.size());
      if (std::none_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(c) != 0; }))
        return true;
    }
    if (w.size() >= 2 && std::all_of(word_runs.begin(), word_runs.end(), [&](const std::string& r) {
          return std::find(runs.begin(), runs.end(), r) != runs.end();
        }))
      return true;
  }
  return false;
}

namespace {

// A page of the document as its areas see it.
struct PageAtHand {
  ImageProperties props;
  std::vector<PageWord> words;
  PageRegistration registration;
};

PageAtHand LookAtPage(const DocumentRecord& g, int page_number, const std::string& page,
                      const std::string& doc) {
  PageAtHand p;
  auto& fs = *platform::Plat().fs;
  if (!fs.FileExists(page)) return p;
  const std::string bytes = fs.ReadAll(page);
  p.props = ImagePropertiesOfBytes(bytes, PageFormatOfName(page));
  std::string copy;
  if (PageCopyPath(page, doc, g.pages.size() == 1, copy))
    p.words = ReadPageWords(WordBoxesBesideImage(copy), bytes);
  if (p.words.empty() || p.props.dpi_x <= 0 || p.props.dpi_y <= 0 || !RegistrationOn()) return p;
  // Measured as the cut measures a page with word boxes.
  p.registration = RegisterPage(g, page_number, p.words, p.props.width_px, p.props.height_px,
                                p.props.dpi_x, p.props.dpi_y);
  return p;
}

// The text of an area text file as the indexing reads it, through a file of
// the server's own.
std::string AsIndexingReadsIt(const std::string& file, const std::string& doc) {
  auto& fs = *platform::Plat().fs;
  std::string path = OwnTempFolder() + doc + "_PALABRAS.txt";
  fs.WriteAll(path, file);
  std::string text = ReadOcrTextFile(path);
  if (fs.FileExists(path)) fs.Delete(path);
  return text;
}

// The decision's own time, for its trace line.
std::string Took(std::chrono::steady_clock::time_point start) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count()) +
         " ms";
}

// `level` 0: only in the full trace (a page without the engine's words,
// such as every page of a document handed over without page OCR).
PageWordsDecision Decline(const std::string& doc, const std::string& why,
                          std::chrono::steady_clock::time_point start, int16_t level = 1) {
  AddTraceLine(kLabel, level,
               doc + Es(": se recorta el mosaico (") + why + "; " + Took(start) + ")");
  return {};
}

constexpr char kPageWordTextsHeading[] = "#PALABRAS_MOSAICO";

void DeleteIfThere(const std::string& path) {
  auto& fs = *platform::Plat().fs;
  if (fs.FileExists(path)) fs.Delete(path);
}

PageWordsDecision FromPageWords(const DocumentRecord& g, const std::string& doc,
                                std::chrono::steady_clock::time_point start) {
  std::map<std::string, PageAtHand> pages;
  // The area text, Windows-1252, as the engine would write the mosaic's, and
  // the areas that the mosaic would show.
  std::string text;
  std::map<int, AreaEvidence> cut;
  // The areas whose words leave them uncertain, with why (the first).
  std::map<int, std::string> uncertain;
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    if (!AreaTakesPiece(g, k)) continue;
    const TemplateArea& a = g.areas[k];
    std::string page;
    // An area on a page the document lacks has an empty piece either way.
    if (AreaSelected(g, k, &page)) {
      auto it = pages.find(page);
      if (it == pages.end())
        it = pages.emplace(page, LookAtPage(g, AreaPageNumber(g, k), page, doc)).first;
      const PageAtHand& p = it->second;
      const ImageProperties& pp = p.props;
      // The cut leaves out an area of a page it cannot measure.
      if (pp.dpi_x <= 0 || pp.dpi_y <= 0)
        return Decline(doc, Es("página sin resolución"), start, 0);
      AreaEvidence& e = cut[k];
      e.page_words = !p.words.empty();
      e.turned = a.turn == 1;
      const double w = pp.dpi_x * a.width / 25.4, h = pp.dpi_y * a.height / 25.4;
      const AreaPlacement place =
          PlaceArea(p.registration, pp.dpi_x * a.left / 25.4, pp.dpi_y * a.top / 25.4, w, h,
                    pp.width_px, pp.height_px);
      e.words = WordsInArea(p.words, place, w, h);
      if (const std::string why = WhyReadAgain(e); !why.empty()) uncertain[k] = why;
      for (const std::string& line : e.words.lines) text += line + "\r\n";
    }
    text += std::string(kMarkerLine) + "\r\n";
  }
  // Without any page's words the document is read as it was cut before.
  bool any_words = false;
  for (const auto& [k, e] : cut) any_words = any_words || e.page_words;
  if (!any_words && !cut.empty())
    return Decline(
        doc, Es("área ") + g.areas[cut.begin()->first].name + ": " + uncertain[cut.begin()->first],
        start, 0);

  // The values, recognised in the pieces as the indexing recognises them.
  const std::string file =
      settings.engine_texts_not_utf8 == 0 ? platform::Cp1252ToUtf8(text) : text;
  DocumentRecord c = g;
  std::map<int16_t, std::string> pieces;  // by index
  RecognizeAreaTexts(c, AsIndexingReadsIt(file, doc),
                     [&](DocumentRecord& r, int16_t& m, std::string& piece) {
                       pieces[m] = piece;
                       return RecognizeIndexValue(r, m, piece);
                     });
  for (auto& [k, e] : cut) {
    if (uncertain.count(k)) continue;
    for (int16_t m = 0; m < std::ssize(c.indexes); ++m) {
      IndexEntry& ind = c.indexes[m];
      if (ind.area != g.areas[k].name || ind.mark < 0) continue;
      std::optional<std::string> held = HeldValue(ind, ind.value, pieces[m], g.template_tax_id);
      // Without the cross-checks a value is written as it is read.
      if (held && *held != ind.value && !CrossChecksOn()) held.reset();
      e.values.push_back({ind.id, ind.value, held.has_value(),
                          OnCutWord(ind.value, e.words.cut_words),
                          RestsOnWord(ind.value, e.words.unsure_words)});
      if (held) ind.value = *held;
    }
    if (const std::string why = WhyReadAgain(e); !why.empty()) uncertain[k] = why;
  }
  const std::string texts_path = Folder(settings.ocr_folder) + PageWordTextsPath(doc);
  // Values that do not agree with each other (the amounts, a date), as the
  // words give them all: which is wrong is not known, the whole mosaic is
  // read.
  const auto map = recognition::ExactIndexMap(DocumentTypeFilePath(platform::Trim(g.doc_type)));
  const std::vector<recognition::SenseNote> notes =
      recognition::MakeValuesSensible(c, map, platform::Plat().clock->Now().year);
  if (!notes.empty()) return Decline(doc, Es("los valores no cuadran: ") + notes[0].text, start);
  if (!uncertain.empty()) {
    std::string whys;
    for (const auto& [k, why] : uncertain)
      whys += (whys.empty() ? "" : "; ") + Es("área ") + g.areas[k].name + ": " + why;
    // Every area to read again: the whole mosaic, as without the words.
    if (uncertain.size() == cut.size()) return Decline(doc, whys, start);
    PageWordsDecision d;
    d.mosaic = PageWordsDecision::Mosaic::kSome;
    std::string heading = kPageWordTextsHeading;
    for (const auto& [k, e] : cut) {
      if (uncertain.count(k)) {
        d.to_read.push_back(k);
        heading += " " + std::to_string(k);
      } else {
        d.left_out.push_back(k);
      }
    }
    platform::Plat().fs->WriteAtomic(texts_path, heading + "\n" + file);
    AddTraceLine(kLabel, 1,
                 doc + Es(": se recorta un mosaico de ") + std::to_string(d.to_read.size()) +
                     Es(" de ") + std::to_string(cut.size()) + Es(" áreas (") + whys + "; " +
                     Took(start) + ")");
    return d;
  }
  platform::Plat().fs->WriteAtomic(Folder(settings.ocr_folder) + MosaicFileName(doc, ".txt"), file);
  AddTraceLine(kLabel, 1,
               doc + Es(": las áreas se leen de las palabras de la página (") +
                   std::to_string(cut.size()) + Es(" áreas, sin mosaico; ") + Took(start) + ")");
  return {PageWordsDecision::Mosaic::kNone, {}, {}};
}

}  // namespace

std::string PageWordTextsPath(const std::string& idx_name) { return idx_name + ".palabras"; }

PageWordsDecision AreaTextFromPageWords(const DocumentRecord& g) {
  const auto start = std::chrono::steady_clock::now();
  std::string doc;
  try {
    if (!AreaDocName(g.index_path, doc)) return {};
    // An earlier pass's texts would be joined with this pass's mosaic.
    DeleteIfThere(Folder(settings.ocr_folder) + PageWordTextsPath(doc));
    if (!AreasFromPageWordsOn() || OcrNoMergeMode() == 1 || !AnyAreaSelected(g)) return {};
    return FromPageWords(g, doc, start);
  } catch (const std::exception& e) {
    // The cut that follows reports what fails for it.
    if (!doc.empty()) Decline(doc, e.what(), start);
    return {};
  }
}

void JoinPageWordTexts(const DocumentRecord& g, const std::string& idx_name) {
  auto& fs = *platform::Plat().fs;
  const std::string ocr = Folder(settings.ocr_folder);
  const std::string words_path = ocr + PageWordTextsPath(idx_name);
  if (!fs.FileExists(words_path)) return;
  const std::string mosaic_path = ocr + MosaicFileName(idx_name, ".txt");
  std::string words = fs.ReadAll(words_path);
  const size_t eol = words.find('\n');
  std::istringstream heading(words.substr(0, eol));
  std::string label;
  heading >> label;
  std::vector<int> read;
  for (int k; heading >> k;) read.push_back(k);
  words = eol == std::string::npos ? "" : words.substr(eol + 1);
  if (label == kPageWordTextsHeading && fs.FileExists(mosaic_path)) {
    // Each area's piece, in the order of the pieces of both texts.
    std::string mosaic = fs.ReadAll(mosaic_path), joined;
    for (int k = 0; k < std::ssize(g.areas); ++k) {
      if (!AreaTakesPiece(g, k)) continue;
      const bool from_mosaic = std::find(read.begin(), read.end(), k) != read.end();
      joined += AreaPiece(from_mosaic ? mosaic : words) + kMarkerLine + "\r\n";
      mosaic = AfterAreaPiece(mosaic);
      words = AfterAreaPiece(words);
    }
    fs.WriteAtomic(mosaic_path, joined);
  }
  fs.Delete(words_path);
}
