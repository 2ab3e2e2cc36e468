#include "workbench/template_proposal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "platform/messages.h"
#include "platform/strings.h"
#include "recognition/index_recognition.h"
#include "recognition/tax_id.h"

namespace {

using Line = std::vector<PageWord>;

// What a word of the page can be as a value, and the FORMATO that reads it.
enum class Kind {
  kDate,
  kDateShort,
  kDateYearFirst,
  kDateWords,  // with the month's name, over several words
  kAmountComma,
  kAmountDot,
  kDigits,
  kTaxId,
  kText
};

struct KindInfo {
  Kind kind;
  const char* formato;
  const char* says;  // UTF-8
};
constexpr KindInfo kKinds[] = {
    {Kind::kDate, "DD/MM/YYYY", "una fecha día, mes, año de cuatro cifras"},
    {Kind::kDateShort, "DD/MM/YY", "una fecha día, mes, año de dos cifras"},
    {Kind::kDateYearFirst, "YYYY/MM/DD", "una fecha que empieza por el año"},
    {Kind::kDateWords, "DD de mmm de YYYY", "una fecha con el nombre del mes"},
    {Kind::kAmountComma, "9.999,9", "un importe con decimales «,»"},
    {Kind::kAmountDot, "9,999.9", "un importe con decimales «.»"},
    {Kind::kDigits, "99999", "cifras"},
    {Kind::kTaxId, "NIF", "un identificador fiscal válido"},
    {Kind::kText, "X", "una palabra"},
};
const KindInfo& Info(Kind k) {
  for (const KindInfo& i : kKinds)
    if (i.kind == k) return i;
  return kKinds[std::size(kKinds) - 1];
}

bool IsTaxId(const std::string& w) {
  const std::string n = recognition::NormalizedTaxId(w);
  return n.size() == 9 && recognition::TaxIdPasses(n);
}

Kind KindOf(const std::string& word) {
  std::string w = platform::Trim(word);
  while (!w.empty() && (w.back() == '\x80' || w.back() == ';' || w.back() == ':')) w.pop_back();
  static const std::regex date(R"(\d{1,2}[-/.]\d{1,2}[-/.]\d{4})");
  static const std::regex date_short(R"(\d{1,2}[-/.]\d{1,2}[-/.]\d{2})");
  static const std::regex year_first(R"(\d{4}[-/.]\d{1,2}[-/.]\d{1,2})");
  static const std::regex comma(R"([-+]?(\d{1,3}(\.\d{3})+|\d+),\d{1,2}-?)");
  static const std::regex dot(R"([-+]?(\d{1,3}(,\d{3})+|\d+)\.\d{1,2}-?)");
  static const std::regex digits(R"(\d+%?)");
  if (std::regex_match(w, date)) return Kind::kDate;
  if (std::regex_match(w, date_short)) return Kind::kDateShort;
  if (std::regex_match(w, year_first)) return Kind::kDateYearFirst;
  if (std::regex_match(w, comma)) return Kind::kAmountComma;
  if (std::regex_match(w, dot)) return Kind::kAmountDot;
  if (std::regex_match(w, digits)) return Kind::kDigits;
  if (IsTaxId(w)) return Kind::kTaxId;
  return Kind::kText;
}

bool IsAmountFormat(const std::string& f) {
  return f == "9.999,9" || f == "9,999.9" || f == "9.999'9";
}

// The kinds of value an index takes, the preferred first.
std::vector<Kind> KindsFor(const ProposalIndex& p) {
  const std::string hint = p.formats.empty() ? "" : p.formats.front();
  const std::string id = platform::UCase(p.entry.id);
  if (id == "EMI_NIF" || id == "REC_NIF" || hint == "NIF") return {Kind::kTaxId};
  const std::string type = platform::UCase(platform::Trim(p.entry.type));
  if (type == "F") return {Kind::kDate, Kind::kDateYearFirst, Kind::kDateShort, Kind::kDateWords};
  if (type == "N") {
    if (hint == "99999") return {Kind::kDigits, Kind::kAmountComma, Kind::kAmountDot};
    return {Kind::kAmountComma, Kind::kAmountDot, Kind::kDigits};
  }
  return {Kind::kText,          Kind::kDigits,      Kind::kDate,      Kind::kDateShort,
          Kind::kDateYearFirst, Kind::kAmountComma, Kind::kAmountDot, Kind::kTaxId};
}

std::string Digits(const std::string& s, bool drop_zeros = false) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9' && !(drop_zeros && c == '0')) d += c;
  return d;
}

// True when `got` (what the recognition gave) is the value of the word.
bool SameValue(Kind k, const std::string& word, const std::string& got) {
  if (got.empty()) return false;
  switch (k) {
    case Kind::kDateWords: {
      // The day and the year stand in what was read; the month is a number.
      std::string day = Digits(word.substr(0, word.find(' ')));
      const std::string year = Digits(word.substr(word.find_last_of(' ') + 1));
      if (day.size() == 1) day = "0" + day;
      const std::string d = Digits(got);
      return d.find(year) != std::string::npos && d.find(day) != std::string::npos;
    }
    case Kind::kDate:
    case Kind::kDateShort:
    case Kind::kDateYearFirst: {
      std::string a = Digits(word, true), b = Digits(got, true);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      return a == b;
    }
    case Kind::kAmountComma:
    case Kind::kAmountDot:
    case Kind::kDigits:
      return Digits(word) == Digits(got) && got.find_first_of("0123456789") == 0;
    case Kind::kTaxId:
      return recognition::NormalizedTaxId(word) == recognition::NormalizedTaxId(got);
    case Kind::kText:
      return platform::Trim(word) == platform::Trim(got);
  }
  return false;
}

struct Box {
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  void Add(const PageWord& w) {
    x0 = std::min(x0, w.x);
    y0 = std::min(y0, w.y);
    x1 = std::max(x1, w.x + w.w);
    y1 = std::max(y1, w.y + w.h);
  }
};

// A label found on a page and the value found with it.
struct Match {
  int page = 0;  // index into pages
  size_t line = 0, first = 0, end = 0;
  std::string label;   // the words of the page, as read
  std::string source;  // UTF-8: where the label comes from
  PageWord value;
  std::string formato;  // the FORMATO that reads the value
  bool below = false;
  Kind kind = Kind::kText;
  double score = -1;
};

std::string Joined(const Line& l, size_t a, size_t b) {
  std::string s;
  for (size_t i = a; i < b; ++i) s += (i > a ? " " : "") + l[i].text;
  return s;
}

double Mm(double px, double dpi) { return px * 25.4 / (dpi > 0 ? dpi : 300); }
double Px(double mm, double dpi) { return mm * (dpi > 0 ? dpi : 300) / 25.4; }

// The area drawn around `b` on page `pg`, in millimetres to a tenth, with
// no other key.
EditableArea ProposedArea(const std::string& name, const ProposalPage& pg, const Box& b) {
  EditableArea a;
  a.name = name;
  a.pag = std::to_string(pg.number);
  a.mx = Mm(b.x0, pg.dpi_x);
  a.my = Mm(b.y0, pg.dpi_y);
  a.mw = Mm(b.x1 - b.x0, pg.dpi_x);
  a.mh = Mm(b.y1 - b.y0, pg.dpi_y);
  for (double* v : {&a.mx, &a.my, &a.mw, &a.mh}) *v = std::round(*v * 10) / 10;
  return a;
}

// A month's name as dates write it (Catalan, Spanish, abbreviated), in any
// letter case; «març» and «MARÇ» alike.
bool IsMonthName(std::string w) {
  static const char* const kMonths[] = {
      "GENER",     "FEBRER",    "MAR\xC7", "ABRIL",    "MAIG",     "JUNY",      "JULIOL",
      "AGOST",     "SETEMBRE",  "OCTUBRE", "NOVEMBRE", "DESEMBRE", "ENERO",     "FEBRERO",
      "MARZO",     "MAYO",      "JUNIO",   "JULIO",    "AGOSTO",   "SETIEMBRE", "SEPTIEMBRE",
      "NOVIEMBRE", "DICIEMBRE", "ENE",     "FEB",      "MAR",      "ABR",       "MAY",
      "JUN",       "JUL",       "AGO",     "SEP",      "OCT",      "NOV",       "DIC"};
  while (!w.empty() && (w.back() == '.' || w.back() == ',')) w.pop_back();
  for (char& c : w) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '\xE7') c = '\xC7';
  }
  return std::any_of(std::begin(kMonths), std::end(kMonths), [&](const char* m) { return w == m; });
}

// A date written with the month's name from candidate `i` on («3 de març de
// 2026», «1 d'octubre de 2026», «3 MARÇ 2026»): the number of words it takes
// (0 = none) and its FORMATO.
size_t MonthDateAt(const std::vector<const PageWord*>& c, size_t i, std::string& formato) {
  auto word = [&](size_t k) { return k < c.size() ? c[k]->text : std::string(); };
  auto year = [&](size_t k, std::string& y) {
    std::string t = word(k);
    while (!t.empty() && (t.back() == '.' || t.back() == ',')) t.pop_back();
    if ((t.size() != 4 && t.size() != 2) || Digits(t) != t) return false;
    y = t.size() == 4 ? "YYYY" : "YY";
    return true;
  };
  const std::string day = word(i);
  if (day.empty() || day.size() > 2 || Digits(day) != day) return 0;
  std::string y;
  const std::string de = platform::LCase(word(i + 1));
  // Between «de» and «de» any word of letters stands for the month (OCR may
  // have read «març» as «marg»: the server's month check reads it).
  auto letters = [](const std::string& w) {
    return w.size() >= 3 && std::all_of(w.begin(), w.end(), [](char ch) {
             return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    static_cast<unsigned char>(ch) >= 0xC0 || ch == '.';
           });
  };
  if (de == "de" && (IsMonthName(word(i + 2)) || letters(word(i + 2))) &&
      platform::LCase(word(i + 3)) == "de" && year(i + 4, y)) {
    formato = "DD de mmm de " + y;
    return 5;
  }
  if (de.rfind("d'", 0) == 0 && IsMonthName(word(i + 1).substr(2)) &&
      platform::LCase(word(i + 2)) == "de" && year(i + 3, y)) {
    formato = "DD de mmm de " + y;
    return 4;
  }
  if (IsMonthName(word(i + 1)) && year(i + 2, y)) {
    formato = "DD mmm " + y;
    return 3;
  }
  return 0;
}

// The first value of `candidates` of one of `kinds`, the preferred kind
// first: one word, or the words of a date with the month's name joined.
bool ValueAmong(const std::vector<const PageWord*>& candidates, const std::vector<Kind>& kinds,
                Kind& kind, PageWord& value, std::string& formato) {
  for (Kind k : kinds)
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (k == Kind::kDateWords) {
        const size_t n = MonthDateAt(candidates, i, formato);
        if (n == 0) continue;
        Box b;
        value = *candidates[i];
        for (size_t j = i; j < i + n; ++j) {
          b.Add(*candidates[j]);
          if (j > i) value.text += " " + candidates[j]->text;
        }
        value.x = b.x0;
        value.y = b.y0;
        value.w = b.x1 - b.x0;
        value.h = b.y1 - b.y0;
        kind = k;
        return true;
      }
      if (KindOf(candidates[i]->text) == k) {
        kind = k;
        value = *candidates[i];
        formato = Info(k).formato;
        return true;
      }
    }
  return false;
}

// The area text of the words whose middle lies in `b`, as the OCR of the cut
// area would give it: one line per text line, each ended by a blank and CR LF.
std::string AreaText(const std::vector<Line>& lines, const Box& b) {
  std::string text;
  for (const Line& l : lines) {
    std::string row;
    for (const PageWord& w : l) {
      const double cx = w.x + w.w / 2, cy = w.y + w.h / 2;
      if (cx >= b.x0 && cx <= b.x1 && cy >= b.y0 && cy <= b.y1)
        row += (row.empty() ? "" : " ") + w.text;
    }
    if (!row.empty()) text += row + " \r\n";
  }
  return text + " \r\n";
}

// The NTOKEN with which the server's recognition reads the value `word` of
// kind `k` after `label` in `text`; false when none of the usual ones does.
bool ChooseNtoken(const IndexEntry& entry, const std::string& label, const std::string& formato,
                  Kind k, const std::string& word, const std::string& text, std::string& ntoken,
                  std::string& got) {
  for (const char* t : {"", "1", "2", "3", "-1", "1:1", "1:2", "1:3", "1:-1", "2:1", "2:2"}) {
    DocumentRecord g;
    IndexEntry e = entry;
    e.area = "A";
    e.labels = label;
    e.format = formato;
    e.token = t;
    e.min_length = IsAmountFormat(formato) ? "3" : "";
    g.indexes.push_back(e);
    int16_t i = 0;
    std::string piece = text;
    const std::string value = RecognizeIndexValue(g, i, piece);
    if (SameValue(k, word, value)) {
      ntoken = t;
      got = value;
      return true;
    }
  }
  return false;
}

// White room around an area's words, for the OCR of its crop: 2 mm on
// each side, less where another text line comes closer (half the gap).
void Margins(Box& b, const std::vector<Line>& lines, const ProposalPage& pg) {
  double top = Px(2, pg.dpi_y), bottom = top, left = Px(2, pg.dpi_x);
  for (const Line& l : lines)
    for (const PageWord& w : l) {
      const double cx = w.x + w.w / 2, cy = w.y + w.h / 2;
      if (cx >= b.x0 && cx <= b.x1 && cy >= b.y0 && cy <= b.y1) continue;  // inside
      const bool across = w.x < b.x1 && w.x + w.w > b.x0;
      const bool level = w.y < b.y1 && w.y + w.h > b.y0;
      if (across && w.y + w.h <= b.y0) top = std::min(top, (b.y0 - (w.y + w.h)) / 2);
      if (across && w.y >= b.y1) bottom = std::min(bottom, (w.y - b.y1) / 2);
      if (level && w.x + w.w <= b.x0) left = std::min(left, (b.x0 - (w.x + w.w)) / 2);
    }
  b.x0 -= left;
  b.y0 -= top;
  b.y1 += bottom;
}

std::string Quoted(const std::string& s) { return Es("«") + s + Es("»"); }

}  // namespace

std::vector<std::vector<PageWord>> PageLines(const std::vector<PageWord>& words) {
  std::map<int, Line> by_line;
  for (const PageWord& w : words) by_line[w.line].push_back(w);
  std::vector<Line> lines;
  for (auto& [n, l] : by_line) {
    std::sort(l.begin(), l.end(), [](const PageWord& a, const PageWord& b) { return a.x < b.x; });
    lines.push_back(std::move(l));
  }
  auto top = [](const Line& l) {
    double y = 1e18;
    for (const PageWord& w : l) y = std::min(y, w.y);
    return y;
  };
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const Line& a, const Line& b) { return top(a) < top(b); });
  return lines;
}

TemplateProposal ProposeTemplate(const std::vector<ProposalPage>& pages,
                                 const std::vector<ProposalIndex>& indexes,
                                 const std::string& language) {
  TemplateProposal out;
  out.model.pag_id1 = "1";
  out.model.idioma = language;
  std::vector<std::vector<Line>> lines;
  for (const ProposalPage& p : pages) lines.push_back(PageLines(p.words));

  // The supplier's tax identifier: the first valid one, top to bottom, page by page.
  int tax_page = -1;
  PageWord tax_word;
  for (size_t p = 0; p < pages.size() && tax_page < 0; ++p)
    for (const Line& l : lines[p]) {
      for (const PageWord& w : l)
        if (IsTaxId(w.text)) {
          tax_page = static_cast<int>(p);
          tax_word = w;
          break;
        }
      if (tax_page >= 0) break;
    }

  const bool any_other = std::any_of(indexes.begin(), indexes.end(), [](const ProposalIndex& i) {
    return !i.labels.empty() || !i.formats.empty();
  });
  for (const ProposalIndex& pi : indexes) {
    ProposedIndex r;
    r.id = pi.entry.id;
    EditableIndex ei{pi.entry.id, "", "", "", "", "", ""};
    const std::vector<Kind> kinds = KindsFor(pi);
    // The labels to look for: the other templates', the prompt (also
    // without its small words: «Cuota de IVA», «Cuota IVA»), the name.
    constexpr char kOtherTemplates[] = "de otras plantillas del tipo";
    std::vector<std::pair<std::string, std::string>> labels;  // (label, source)
    for (const std::string& l : pi.labels) labels.emplace_back(l, kOtherTemplates);
    const std::string caption =
        platform::Trim(std::regex_replace(pi.entry.caption, std::regex(R"(\{[^}]*\})"), ""));
    if (!caption.empty()) {
      labels.emplace_back(caption, "la descripción del índice");
      static const std::regex small(R"(\s+(de|del|la|el|los|las|en)(?=\s))", std::regex::icase);
      const std::string plain = std::regex_replace(caption, small, "");
      if (plain != caption) labels.emplace_back(plain, "la descripción del índice");
    }
    labels.emplace_back(pi.entry.id, "el nombre del índice");

    // The value of a label at words [s, e) of line `li` of page `p`: after it
    // on its line when the next word is near, else below it.
    auto value_of = [&](size_t p, size_t li, size_t s, size_t e, Match& m) {
      const Line& l = lines[p][li];
      const double dx = pages[p].dpi_x, dy = pages[p].dpi_y;
      Box lb;
      for (size_t j = s; j < e; ++j) lb.Add(l[j]);
      m.page = static_cast<int>(p);
      m.line = li;
      m.first = s;
      m.end = e;
      m.label = Joined(l, s, e);
      std::vector<const PageWord*> after;
      if (e < l.size() && Mm(l[e].x - lb.x1, dx) <= 12)
        for (size_t j = e; j < l.size(); ++j) after.push_back(&l[j]);
      if (ValueAmong(after, kinds, m.kind, m.value, m.formato)) return true;
      for (size_t below = li + 1; below < lines[p].size() && below <= li + 2; ++below) {
        std::vector<const PageWord*> under;
        for (const PageWord& w : lines[p][below])
          if (w.x < lb.x1 + Px(5, dx) && w.x + w.w > lb.x0 - Px(5, dx) && Mm(w.y - lb.y1, dy) <= 15)
            under.push_back(&w);
        if (under.empty()) continue;
        m.below = ValueAmong(under, kinds, m.kind, m.value, m.formato);
        return m.below;
      }
      return false;
    };

    Match best;
    // What no other template of the type reads from the paper (a name the
    // database gives) is not proposed from a word that happens to match.
    const bool others_read_it = !pi.labels.empty() || !pi.formats.empty();
    if (!others_read_it && any_other) {
      r.reason =
          Es("ninguna otra plantilla del tipo lo lee del papel (lo da la base de datos o el "
             "cliente)");
      out.model.indexes.push_back(ei);
      out.indexes.push_back(r);
      continue;
    }
    for (const auto& [label, source] : labels) {
      const std::vector<std::string> want = LabelWords(label);
      if (want.empty()) continue;
      for (size_t p = 0; p < pages.size(); ++p) {
        for (size_t li = 0; li < lines[p].size(); ++li) {
          const Line& l = lines[p][li];
          for (size_t s = 0; s + want.size() <= l.size(); ++s) {
            bool hit = true;
            for (size_t j = 0; j < want.size() && hit; ++j)
              hit = ComparedWord(l[s + j].text) == want[j];
            if (!hit) continue;
            Match m;
            m.source = source;
            m.score = 0;
            if (value_of(p, li, s, s + want.size(), m)) {
              m.score += 100;
              // A word for a text index: the longer, and with digits, the
              // likelier a value than a stray word («Nº» under a title).
              if (m.kind == Kind::kText)
                m.score += std::min<double>(6, static_cast<double>(m.value.text.size())) / 2 +
                           (Digits(m.value.text).empty() ? 0 : 2);
            }
            std::string written = label;
            if (!written.empty() && written.back() == '~') written.pop_back();
            if (m.label == platform::Trim(written)) m.score += 4;
            if (source == kOtherTemplates) m.score += 2;
            m.score += 2.0 * static_cast<double>(want.size()) + (m.below ? 0 : 1);
            m.score -= 0.001 * static_cast<double>(li) + 0.1 * static_cast<double>(p);
            if (m.score > best.score) best = m;
          }
        }
      }
    }
    // A date without a known label: the first one on the page that follows a
    // label of its own («Data: 05/11/2026»).
    if (best.score < 100 && kinds.front() == Kind::kDate)
      for (size_t p = 0; p < pages.size() && best.score < 100; ++p)
        for (size_t li = 0; li < lines[p].size() && best.score < 100; ++li)
          for (size_t s = 0; s < lines[p][li].size() && best.score < 100; ++s) {
            const std::string& w = lines[p][li][s].text;
            if (w.size() < 2 || w.back() != ':' || LabelWords(w).empty()) continue;
            Match m;
            if (!value_of(p, li, s, s + 1, m)) continue;
            m.source = "la palabra delante de la primera fecha de la página";
            m.score = 100;
            best = m;
          }

    const bool nif = kinds.front() == Kind::kTaxId;
    if (best.score < 100 && nif && tax_page >= 0) {
      // No label known: the area around the identifier read, without a label.
      const ProposalPage& pg = pages[tax_page];
      Box b;
      b.Add(tax_word);
      b.x1 += Px(2, pg.dpi_x);
      Margins(b, lines[tax_page], pg);
      r.found = true;
      r.value = tax_word.text;
      r.formato = "NIF";
      r.reason = Es("ninguna etiqueta conocida en la página: el área rodea el identificador "
                    "fiscal ") +
                 Quoted(tax_word.text) + Es(" y, sin etiqueta, se lee el primer NIF del área");
      ei.area = pi.entry.id;
      ei.formato = "NIF";
      out.model.areas.push_back(ProposedArea(pi.entry.id, pg, b));
    } else if (best.score < 0) {
      std::string tried;
      for (const auto& [label, source] : labels)
        tried += (tried.empty() ? "" : ", ") + Quoted(label);
      r.reason = Es("no está en la página ninguna de sus etiquetas: ") + tried;
    } else if (best.score < 100) {
      std::string says;
      for (Kind k : kinds) says += (says.empty() ? "" : Es(" ni ")) + Es(Info(k).says);
      r.label = best.label;
      r.reason = Es("la etiqueta ") + Quoted(best.label) + Es(" está en la página ") +
                 std::to_string(pages[best.page].number) + Es(", pero ni detrás ni debajo hay ") +
                 says;
    } else {
      const ProposalPage& pg = pages[best.page];
      const Line& l = lines[best.page][best.line];
      Box b;
      for (size_t j = best.first; j < best.end; ++j) b.Add(l[j]);
      b.Add(best.value);
      // Room for a longer value on the right, up to the next word.
      double room = Px(10, pg.dpi_x);
      for (const Line& other : lines[best.page])
        for (const PageWord& w : other)
          if (w.x > best.value.x + best.value.w && w.y < best.value.y + best.value.h &&
              w.y + w.h > best.value.y)
            room = std::min(room, w.x - (best.value.x + best.value.w) - Px(1, pg.dpi_x));
      b.x1 = std::max(b.x1, best.value.x + best.value.w + std::max(0.0, room));
      Margins(b, lines[best.page], pg);
      b.x0 = std::max(0.0, b.x0);
      b.y0 = std::max(0.0, b.y0);
      if (pg.width > 0) b.x1 = std::min(b.x1, pg.width);
      if (pg.height > 0) b.y1 = std::min(b.y1, pg.height);
      const KindInfo& info = Info(best.kind);
      std::string formato = best.formato;
      if (best.kind == Kind::kText && !pi.formats.empty() && pi.formats.front().rfind("X", 0) == 0)
        formato = pi.formats.front();
      std::string ntoken, got;
      const std::string text = AreaText(lines[best.page], b);
      const bool read = ChooseNtoken(pi.entry, best.label, formato, best.kind, best.value.text,
                                     text, ntoken, got);
      r.found = true;
      r.label = best.label;
      r.value = best.value.text;
      r.formato = formato;
      r.ntoken = ntoken;
      r.reason = Es("etiqueta ") + Quoted(best.label) + " (" + Es(best.source) +
                 Es(") en la página ") + std::to_string(pg.number) + "; " + Es("valor ") +
                 Quoted(best.value.text) + (best.below ? Es(" debajo") : Es(" detrás")) + ": " +
                 Es(info.says) + ", FORMATO " + formato;
      if (best.kind == Kind::kDigits && Digits(best.value.text).size() < 3 &&
          platform::UCase(platform::Trim(pi.entry.type)) == "N")
        r.reason += Es(" (como importe, ") + Quoted(Digits(best.value.text)) +
                    Es(" sería demasiado corto: un importe pide 3 caracteres o más)");
      if (!read)
        r.reason +=
            Es("; ningún NTOKEN de los habituales lo lee en el texto propuesto: "
               "compruébelo con «Leer»");
      else if (ntoken.empty())
        r.reason += Es("; sin NTOKEN se lee ") + Quoted(got);
      else
        r.reason += "; NTOKEN=" + ntoken + Es(": así se lee ") + Quoted(got);
      ei.area = pi.entry.id;
      ei.vantes = best.label;
      ei.formato = formato;
      ei.ntoken = ntoken;
      out.model.areas.push_back(ProposedArea(pi.entry.id, pg, b));
      if (nif && IsTaxId(best.value.text) && tax_page >= 0) {
        // The identifier after the supplier's label is the supplier's.
        tax_page = best.page;
        tax_word = best.value;
      }
    }
    out.model.indexes.push_back(ei);
    out.indexes.push_back(r);
  }
  if (tax_page >= 0) {
    out.tax_id = recognition::NormalizedTaxId(tax_word.text);
    out.model.val_id1 = out.tax_id;
    out.model.pag_id1 = std::to_string(pages[tax_page].number);
    out.tax_id_reason = Es("leído en la página ") + std::to_string(pages[tax_page].number) + " (" +
                        Quoted(tax_word.text) + Es("), con su carácter de control correcto");
  } else {
    out.tax_id_reason =
        Es("no hay en la página un CIF o NIF con su carácter de control correcto: escríbalo en "
           "VAL_ID1");
  }
  return out;
}
