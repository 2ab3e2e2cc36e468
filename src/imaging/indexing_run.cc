#include "imaging/indexing_run.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "config/exchange_names.h"
#include "imaging/area_cut.h"
#include "imaging/image_tools.h"
#include "imaging/text_lines.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "recognition/cross_checks.h"
#include "recognition/index_recognition.h"
#include "recognition/sensible_values.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/doc_type.h"
#include "templates/format_codes.h"
#include "templates/index_conditions.h"
#include "templates/supplier_rules.h"

namespace {

// An exact value that differs from what was read.
constexpr char kExactValuesLabel[] = "VALORES_EXACTOS";
// A value that makes no sense, or an amount read again so that they agree.
constexpr char kSenseLabel[] = "VALORES";

const std::string kSpacedMarker = "@ FINAL AREA @";
const std::string kMarker = "FINAL AREA";

struct Markers {
  size_t p1, p2;  // 1-based positions, 0 = not found
};

Markers Find(const std::string& r) {
  return {platform::InStr(r, kSpacedMarker), platform::InStr(r, kMarker)};
}

bool IsMonthNameDate(const std::string& f) {
  const ValueFormat* v = FindValueFormat(f);
  return v && v->kind == FormatKind::kDate && v->date != DateForm::kNumeric &&
         v->date != DateForm::kNone;
}

void TraceCorrection(const std::string& doc, const std::string& id, const std::string& read,
                     const std::string& written, const std::string& why) {
  constexpr char kLabel[] = "OCRCORRIGE";
  AddTraceLine(kLabel, 1,
               doc + ": " + id + Es(" leído «") + read + Es("», escrito «") + written + Es("» (") +
                   Es(why) + ")");
}

}  // namespace

bool CrossChecksOn() { return platform::Trim(settings.cross_check_values) != "0"; }

std::string CrossChecked(const DocumentRecord& g, int16_t m, const std::string& value,
                         const std::string& doc, const SupplierIds& suppliers) {
  if (value.empty() || !CrossChecksOn()) return value;
  const IndexEntry& ind = g.indexes.at(m);
  const std::string format = platform::Trim(ind.format);
  if (ind.id == "EMI_NIF") {
    recognition::TaxIdSource source;
    const std::string id = recognition::SettledTaxId(value, g.template_tax_id, suppliers, &source);
    if (id.empty()) return value;
    TraceCorrection(
        doc, ind.id, value, id,
        source == recognition::TaxIdSource::kTemplate
            ? "no pasa la letra de control; a dos cambios o menos del VAL_ID1 de la plantilla"
            : "no pasa la letra de control; a dos cambios o menos de un solo proveedor de la empresa");
    return id;
  }
  if (IsAmountWithMarks(format)) {
    const std::string amount = recognition::SettledAmount(value);
    if (amount.empty()) return value;
    TraceCorrection(doc, ind.id, value, amount,
                    "importe con más de una marca decimal y una sola lectura");
    return amount;
  }
  if (IsMonthNameDate(format)) {
    // The month the date reader could not name stays as letters among the digits.
    const size_t from = value.find_first_not_of("0123456789/");
    if (from == std::string::npos) return value;
    size_t to = value.find_first_of("0123456789/", from);
    if (to == std::string::npos) to = value.size();
    const std::string month = recognition::SettledMonth(value.substr(from, to - from));
    if (month.empty()) return value;
    const std::string dated = value.substr(0, from) + month + value.substr(to);
    TraceCorrection(doc, ind.id, value, dated, "nombre de mes con confusiones habituales del OCR");
    return dated;
  }
  return value;
}

std::string TemplateTaxIdOfArea(const DocumentRecord& g, int16_t m, const std::string& value,
                                const std::string& area, const std::string& doc) {
  if (!CrossChecksOn() || g.indexes.at(m).id != "EMI_NIF") return value;
  if (!value.empty() && recognition::TaxIdPasses(recognition::NormalizedTaxId(value))) return value;
  const std::string id = recognition::TemplateTaxIdInArea(area, g.template_tax_id);
  if (id.empty() || id == platform::UCase(value)) return value;
  TraceCorrection(doc, "EMI_NIF", value, id,
                  value.empty() ? "sin valor tras la etiqueta; el VAL_ID1 de la plantilla, a dos "
                                  "cambios o menos, está en su área"
                                : "no pasa la letra de control; el VAL_ID1 de la plantilla, a dos "
                                  "cambios o menos, está en su área");
  return id;
}

IndexReader CrossCheckedReader(const std::string& doc,
                               std::shared_ptr<std::chrono::steady_clock::duration> checking) {
  // The company's supplier identifiers are asked for once per document, and
  // only when a tax identifier needs them.
  auto ids = std::make_shared<std::optional<std::vector<std::string>>>();
  const SupplierIds suppliers = [ids] {
    if (!*ids) *ids = SupplierIdentifiers();
    return **ids;
  };
  return [doc, suppliers, checking](DocumentRecord& g, int16_t& m, std::string& piece) {
    const std::string area = piece;
    std::string value = RecognizeIndexValue(g, m, piece);
    const auto checks_start = std::chrono::steady_clock::now();
    value = TemplateTaxIdOfArea(g, m, CrossChecked(g, m, value, doc, suppliers), area, doc);
    if (checking) *checking += std::chrono::steady_clock::now() - checks_start;
    return value;
  };
}

std::string AreaPiece(const std::string& r) {
  Markers m = Find(r);
  if (m.p2 > 0 && m.p2 < m.p1) return r.substr(0, m.p2 - 1);
  if (m.p1 > 0) return r.substr(0, m.p1 - 1);
  if (m.p2 > 0) return r.substr(0, m.p2 - 1);
  return r;
}

std::string AfterAreaPiece(const std::string& r) {
  Markers m = Find(r);
  size_t end;  // 1-based position of the marker's last character
  if (m.p2 > 0 && m.p2 < m.p1) {
    end = m.p2 + kMarker.size() - 1;
  } else if (m.p1 > 0) {
    end = m.p1 + kSpacedMarker.size() - 1;
  } else if (m.p2 > 0) {
    end = m.p2 + kMarker.size() - 1;
  } else {
    return r;
  }
  if (end + 1 >= r.size()) return "";
  return r.substr(end);
}

std::string GatherAreaText(DocumentRecord& g, const std::string& idx_name) {
  return GatherAreaText(g, idx_name, Folder(settings.ocr_folder));
}

std::string GatherAreaText(DocumentRecord& g, const std::string& idx_name, const std::string& ocr) {
  if (OcrNoMergeMode() != 1) {
    std::string path = ocr + MosaicFileName(idx_name, ".txt");
    return ReadOcrTextFile(path);
  }
  std::string t;
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    if (!AreaTakesPiece(g, k)) continue;
    // An area on a page the document lacks was not cut: its piece is empty.
    if (AreaSelected(g, k)) {
      std::string path = ocr + AreaFileName(idx_name, k, ".txt");
      t += ReadOcrTextFile(path);
    }
    t += "@FINAL AREA@";
  }
  return t;
}

void RecognizeAreaTexts(DocumentRecord& g, const std::string& text, const IndexReader& read) {
  std::string rest = text;
  for (int m = 0; m < std::ssize(g.indexes); ++m) {
    if (g.indexes[m].mark >= 0) g.indexes[m].done = 0;
  }
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    // The same areas, in the same order, as the cut gave a place in the text.
    if (!AreaTakesPiece(g, k)) continue;
    const std::string area = g.areas[k].name;
    bool handled = false;
    for (int16_t m = 0; m < std::ssize(g.indexes); ++m) {
      IndexEntry& ind = g.indexes[m];
      if (ind.area != area || ind.mark < 0 || ind.done != 0) continue;
      ind.done = 1;
      std::string piece = AreaPiece(rest);
      int16_t pos = m;
      g.indexes[m].value = read(g, pos, piece);
      handled = true;
    }
    if (handled) rest = AfterAreaPiece(rest);
  }
}

IndexDecision DecideIndex(DocumentRecord& g, int16_t m) {
  IndexDecision d;
  d.applies = ApplyIndexCondition(g, m, d.caption, d.default_value, d.condition);
  const IndexEntry& ind = IndexAt(g, m);  // VALOR as the conditions left it
  if (!d.applies && ind.value.empty() && !d.default_value.empty()) {
    d.written = true;
    d.written_value = d.default_value;
  } else if (!ind.value.empty() || d.applies) {
    d.written = true;
    d.written_value = ind.value;
  }
  return d;
}

std::string IndexFileContent(DocumentRecord& g, const std::string& old) {
  std::vector<std::string> kept;
  for (const std::string& line : TextLines(old)) {
    if (!line.empty() && (line[0] == '#' || line[0] == '$' || line[0] == '>')) {
      if (kept.size() >= 32767) throw platform::RuntimeError("Desbordamiento");
      kept.push_back(line);
    }
  }
  std::string out = "IDOCU=" + g.doc_type + "\r\n" + "SUBDOC=" + g.supplier_template + "\r\n";
  for (int16_t m = 0; m < std::ssize(g.indexes); ++m) {
    IndexDecision d = DecideIndex(g, m);
    if (d.written) out += g.indexes[m].id + "=" + d.written_value + "\r\n";
  }
  for (const std::string& line : kept) out += line + "\r\n";
  return out;
}

namespace {

std::vector<recognition::ExactFill> FillExactValuesByMap(
    DocumentRecord& g, const recognition::ExactValues& values, const std::string& doc,
    const std::vector<std::pair<std::string, std::string>>& map) {
  std::vector<recognition::ExactFill> fills = recognition::ApplyExactValues(g, values, map);
  for (const recognition::ExactFill& f : fills) {
    if (f.differs)
      AddTraceLine(kExactValuesLabel, 1, recognition::DisagreementText(f, doc, values.source));
  }
  return fills;
}

}  // namespace

void FillExactValues(DocumentRecord& g, const recognition::ExactValues& values,
                     const std::string& doc) {
  FillExactValuesByMap(
      g, values, doc, recognition::ExactIndexMap(DocumentTypeFilePath(platform::Trim(g.doc_type))));
}

std::vector<recognition::ExactFill> ReadIndexValues(DocumentRecord& g, const std::string& text,
                                                    const recognition::ExactValues* exact,
                                                    const std::string& doc,
                                                    const IndexReader& read) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto checking = std::make_shared<Clock::duration>(Clock::duration::zero());
  RecognizeAreaTexts(g, text, read ? read : CrossCheckedReader(doc, checking));
  const auto read_end = Clock::now();
  const auto map = recognition::ExactIndexMap(DocumentTypeFilePath(platform::Trim(g.doc_type)));
  std::vector<recognition::ExactFill> fills;
  if (exact) fills = FillExactValuesByMap(g, *exact, doc, map);
  if (CrossChecksOn()) {
    for (const recognition::SenseNote& n :
         recognition::MakeValuesSensible(g, map, platform::Plat().clock->Now().year))
      AddTraceLine(kSenseLabel, 1, doc + ": " + n.text);
  }
  // The reading's cost and the checks' share of it (the cross-checks of
  // each value, the exact values, the sense checks), in the full trace.
  const auto end = Clock::now();
  auto ms = [](Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double, std::milli>(d).count());
    std::string out = text;
    for (char& c : out)
      if (c == '.') c = ',';
    return out;
  };
  AddTraceLine(kSenseLabel, 0,
               doc + Es(": índices leídos en ") + ms(end - start) + Es(" ms, de ellos ") +
                   ms(*checking + (end - read_end)) + Es(" ms de comprobaciones"));
  return fills;
}

bool IndexDocumentAreas(DocumentRecord& g, const recognition::ExactValues* exact,
                        const std::function<bool()>& may_write) {
  constexpr char kLabel[] = "Error_FG100_OCR_UN_IDX_vv:";
  return RunReported(kLabel, false, [&] {
    std::string idx_name;
    if (!AreaDocName(g.index_path, idx_name)) return false;
    ReadIndexValues(g, GatherAreaText(g, idx_name), exact, idx_name);

    auto& fs = *platform::Plat().fs;
    std::string old;
    const auto not_rewritten = [](const std::string& failure) {
      return Es("No se pudo leer el archivo de índices; no se reescribe: ") + failure;
    };
    if (!RunReported(kLabel, {.message = not_rewritten}, [&] { old = fs.ReadAll(g.index_path); }))
      return true;
    const std::string content = IndexFileContent(g, old);
    if (may_write && !may_write()) return false;
    fs.WriteAtomic(g.index_path, content);
    return true;
  });
}
