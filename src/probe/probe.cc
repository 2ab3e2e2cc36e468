/*
 * Explains, index by index, what area indexing would read and write for one document, and wraps
 * that in a command-line tool. ProbeDocument loads the template record, copies the area texts
 * under a TEMP prefix, joins them and passes them to ExplainIndexes, which runs the shared reading
 * and notes pieces, values and reasons in a ProbeReport. Strings in the report stay in
 * Windows-1252 until ProbeText or ProbeJson turns them into UTF-8. ProbeMain picks one of four
 * modes (one document, queue status, sample check, template words) and has to fill server_state
 * and load the settings before it starts any of them.
 */
#include "probe/probe.h"

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "config/entorno.h"
#include "config/exchange_names.h"
#include "imaging/area_cut.h"
#include "imaging/image_tools.h"
#include "imaging/indexing_run.h"
#include "imaging/registration.h"
#include "imaging/template_load.h"
#include "imaging/text_lines.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "probe/check.h"
#include "probe/in_process.h"
#include "probe/queue_status.h"
#include "recognition/exact_values.h"
#include "recognition/index_recognition.h"
#include "recognition/variants.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "tax_qr/qr_url.h"
#include "templates/doc_type.h"
#include "templates/subdoc.h"
#include "work_queue/exact_indexing.h"

namespace {

// Copies of a document's area texts in the TEMP folder, named with a prefix
// of this process (reading an OCR text rewrites it when it converts it from
// UTF-8), removed when done.
class TextCopies {
 public:
  // The TEMP folder and the process number are read once, here, so server_state must be filled
  // before a TextCopies is made. The prefix ends in "-" and goes straight before the file name:
  // "doc.1_AREA.txt" becomes "qorscan-probe-<pid>-doc.1_AREA.txt".
  TextCopies()
      : prefix_(Folder(server_state.temp_folder) + "qorscan-probe-" +
                std::to_string(server_state.pid) + "-") {}
  // An exception that left a destructor would end the process, so each deletion has its own try;
  // one copy that cannot be deleted does not keep the following ones from being removed.
  ~TextCopies() {
    for (const std::string& path : made_) {
      try {
        auto& fs = *platform::Plat().fs;
        if (fs.FileExists(path)) fs.Delete(path);
      } catch (const std::exception&) {
        // Best effort: a copy left behind in TEMP harms nothing.
      }
    }
  }
  // GatherAreaText gets this prefix in place of the OCR folder and so finds the copies under their
  // usual names.
  const std::string& prefix() const { return prefix_; }
  void Copy(const std::string& from, const std::string& name) {
    // Noted before the copy is made: if Copy throws half way, the destructor still finds and
    // removes what was written.
    made_.push_back(prefix_ + name);
    platform::Plat().fs->Copy(from, prefix_ + name);
  }

 private:
  std::string prefix_;
  std::vector<std::string> made_;
};

std::string Utf8(const std::string& cp1252) { return platform::Cp1252ToUtf8(cp1252); }

// An area's piece for the terminal, one line per line of text with the
// number by which NTOKEN ("line:token") counts it, from 0: empty lines count
// too, the page joins ("---QORPAG") do not.
std::string NumberedLines(const std::string& piece) {
  std::string out;
  int n = 0;
  for (const std::string& l : TextLines(piece)) {
    std::string t = platform::RTrim(l);
    // The marker is 9 characters long and only the start of the line is compared, so whatever
    // follows it on the line does not matter. Such a line is shown without a number and leaves n
    // as it was.
    if (t.compare(0, 9, "---QORPAG") == 0) {
      out += "        " + t + "\n";
      continue;
    }
    // Room for the longest case: 4 blanks, 10 digits of an int, the colon and the closing zero
    // make 16.
    char num[16];
    std::snprintf(num, sizeof num, "    %3d:", n++);
    // An empty line shows its number alone, with no blank after the colon: "a", "", "b" come out
    // as "0: a", "1:", "2: b".
    out += num + (t.empty() ? "" : " " + t) + "\n";
  }
  return out;
}

// Which label alternative the search hits in the piece, each tried alone the
// way the per-index recognition tries the labels; `label_only` tells a label
// found with nothing readable after it.
void FindVariant(const IndexEntry& ind, ProbeIndex& p) {
  // A blank piece leaves variant empty. Reason tests for an area without text before it looks at
  // variant, so this case is not reported as a label that was not found.
  if (platform::Trim(p.piece).empty()) return;
  for (const std::string& alt : LabelAlternatives(ind.labels)) {
    std::string ntoken = platform::Trim(ind.token), minlen = ind.min_length;
    // For the two tax identifiers a minimum length that is zero by LeadingNumber is replaced by 8;
    // a minimum set in the template is kept.
    if ((ind.id == "REC_NIF" || ind.id == "EMI_NIF") && platform::LeadingNumber(minlen) == 0) {
      minlen = "8";
    }
    // Fresh copies for each alternative, so that nothing a search changes in its arguments reaches
    // the next try or the report's own piece.
    std::string format = ind.format, layout = ind.layout, value, text = p.piece, labels = alt;
    // This counter is global and outlives the call, so it goes back to zero before each try;
    // otherwise the tries of one alternative would count against the next.
    label_tries = 0;
    if (!SearchLabelAlternatives(ntoken, minlen, format, layout, value, text, labels)) continue;
    // A hit without a value does not settle the matter: the next alternative is tried. The first
    // one that brings a value, even the marker for "nothing readable", wins, so the order of the
    // alternatives in the label counts.
    if (value.empty()) continue;
    p.variant = alt;
    // A plain, case-sensitive search in the piece. With the label "Fecha factura:" and the text
    // "Fecha factura; 17/12/2026" the search above still hits, but this is false, which shows that
    // the match leaned on tolerance for OCR errors.
    p.variant_as_written = p.piece.find(alt) != std::string::npos;
    p.label_only = value == "@QORNULL@";
    return;
  }
}

// Goes from the broadest cause to the narrowest, and each test relies on those before it: a value
// found, no text, label not found, no label to look for, label found but nothing after it.
// FindVariant must have filled p.variant first.
std::string Reason(const ProbeIndex& p) {
  if (!p.recognised.empty()) return "";
  // Blanks, line ends and the "@" left by the markers are no text.
  if (p.piece.find_first_not_of(" \r\n@") == std::string::npos) {
    return Es("el área no tiene texto");
  }
  if (!platform::Trim(p.label).empty() && p.variant.empty()) {
    return Es("ninguna variante de la etiqueta aparece en el texto del área");
  }
  if (platform::Trim(p.label).empty()) return Es("no hay ningún valor legible con ese formato");
  return Es("no hay nada legible después de la etiqueta");
}

// True when the area of that name that gives the indexes their piece lies on
// a page the document lacks (it was not cut; its piece is empty).
bool OnMissingPage(const DocumentRecord& g, const std::string& area) {
  // The first area that has this name and also takes a piece decides; areas of the same name that
  // take none are passed over. When none fits the answer is false, and the caller falls back on
  // the reasons drawn from the piece.
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    if (g.areas[k].name == area && AreaTakesPiece(g, k)) return !AreaSelected(g, k);
  }
  return false;
}

}  // namespace

std::string JsonString(const std::string& cp1252) {
  std::string s = Utf8(cp1252), out = "\"";
  // The bytes are taken as unsigned: the UTF-8 bytes of "é" are above 0x7F and with a signed char
  // would be negative, pass the test for control characters below and be escaped wrongly. As it is
  // they go out unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::vector<std::string> LabelAlternatives(const std::string& vantes) {
  std::vector<std::string> out;
  size_t start = 0;
  // Cuts at each bar and drops what is blank after trimming. "Total factura | TOTAL:|  " has bars
  // at 14 and 22 and gives "Total factura" and "TOTAL:"; the blanks after the second bar give
  // nothing. A bar at the very end is harmless, as substr accepts a start equal to the length.
  for (;;) {
    size_t bar = vantes.find('|', start);
    std::string alt = platform::Trim(
        vantes.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (!alt.empty()) out.push_back(alt);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

namespace {

// The codes found on the pages as the report shows them: the first tax QR
// whose values hold is the one whose values are taken.
std::vector<ProbeQr> ProbeQrCodes(const std::vector<PageQrCode>& codes) {
  std::vector<ProbeQr> out;
  bool taken = false;
  for (const PageQrCode& c : codes) {
    ProbeQr q;
    q.page = c.page;
    q.pdf_page = c.pdf_page;
    q.readable = c.readable;
    // The report holds Windows-1252 like its other strings, while the parser below gets the code's
    // text as it was read.
    q.text = platform::Utf8ToCp1252(c.text);
    if (c.readable) {
      const tax_qr::ParsedQr parsed = tax_qr::ParseTaxQrUrl(c.text);
      q.tax = parsed.qr.has_value();
      q.refused = parsed.reason;
      // The order of these two lines matters: used looks at taken before this code sets it. With
      // two valid tax codes the first gets used = true and the second used = false, though both
      // have tax = true.
      q.used = q.tax && !taken;
      taken = taken || q.tax;
    }
    const QrBox box = QrBoxMm(c);
    q.x_mm = box.x_mm;
    q.y_mm = box.y_mm;
    q.w_mm = box.w_mm;
    q.h_mm = box.h_mm;
    for (int i = 0; i < 4; ++i) {
      q.corners[i][0] = c.corners[i].x;
      q.corners[i][1] = c.corners[i].y;
    }
    q.dpi = c.dpi_x;
    out.push_back(std::move(q));
  }
  return out;
}

// Millimetres with one decimal, Spanish style ("157,3").
std::string Mm(double v) {
  // snprintf rounds to one decimal before the point is changed, so 157.32 gives "157,3".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  for (char& ch : s)
    if (ch == '.') ch = ',';
  return s;
}

// The same for JSON ("157.3").
std::string JsonNumber(double v) {
  // JSON accepts only a point here. snprintf takes the decimal sign from the C locale in force, so
  // a numeric locale with a comma would make the output invalid.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string QrLine(const ProbeQr& q) {
  std::string where = Es("Código QR en la página ") + std::to_string(q.page);
  if (q.pdf_page > 0) where += Es(" (PDF, su página ") + std::to_string(q.pdf_page) + ")";
  // Without a resolution the position in millimetres is left out of the line; the page and the
  // content are still shown.
  if (q.dpi > 0)
    where += ", de " + Mm(q.x_mm) + " a " + Mm(q.x_mm + q.w_mm) +
             Es(" mm desde la izquierda y de ") + Mm(q.y_mm) + " a " + Mm(q.y_mm + q.h_mm) +
             " mm desde arriba";
  if (!q.readable) return where + ": ilegible";
  // A used code is a tax code as well, so used has to be asked first; a refusal comes after both,
  // since it tells a rejected tax code from one that is no tax code at all.
  std::string what = q.used               ? Es("QR tributario, sus valores se usan")
                     : q.tax              ? Es("QR tributario; no se usa, ya se usa otro")
                     : !q.refused.empty() ? Es("QR tributario ignorado: ") + q.refused
                                          : Es("no es un QR tributario");
  // One line: a payment code's line ends are shown as "\n".
  std::string text;
  for (char ch : q.text) text += ch == '\n' ? "\\n" : ch == '\r' ? "\\r" : std::string(1, ch);
  return where + ": " + text + " (" + what + ")";
}

}  // namespace

// Works in two passes: the shared reading runs over the whole record first, with a callback that
// notes what it sees, and then each index is explained from those notes and from the record as the
// reading left it. The record is changed on the way, so pass one that may be altered.
void ExplainIndexes(DocumentRecord& g, const std::string& text, ProbeReport& report) {
  report.indexes.clear();
  // Indexed by the position of the index in the record. An index for which the reader is never
  // called keeps an empty piece and an empty value.
  std::vector<std::string> pieces(kMaxIndices + 1);
  std::vector<std::string> recognised(kMaxIndices + 1);
  // The server's own reading of the values, each index's piece and what
  // recognition gave it noted on the way.
  std::string doc;
  AreaDocName(g.index_path, doc);
  const IndexReader read = CrossCheckedReader(doc);
  std::vector<PageQrCode> qr_codes;
  // An empty result is normal for a document that states no exact values; the reading then gets a
  // null pointer. The codes found on the pages are collected by the same call.
  const std::optional<recognition::ExactValues> exact = DocumentExactValues(g, &qr_codes);
  report.qr_codes = ProbeQrCodes(qr_codes);
  if (exact) {
    report.exact_source = exact->source;
    report.exact_detail = exact->detail;
  }
  const std::vector<recognition::ExactFill> fills =
      ReadIndexValues(g, text, exact ? &*exact : nullptr, doc,
                      [&](DocumentRecord& t, int16_t& i, std::string& piece) {
                        // Position and piece are noted before the call, because both go on by
                        // reference and the reader may change them. The at() calls throw on a
                        // position outside the vectors instead of writing past them.
                        const int16_t m = i;
                        pieces.at(m) = piece;
                        std::string value = read(t, i, piece);
                        recognised.at(m) = value;
                        return value;
                      });

  for (int16_t m = 0; m < std::ssize(g.indexes); ++m) {
    const IndexEntry& ind = g.indexes[m];
    ProbeIndex p;
    // The loop does not stop at a match, so if two fills named the same index the later one would
    // stand.
    for (const recognition::ExactFill& f : fills) {
      if (f.index != ind.id) continue;
      p.exact = f.exact;
      p.exact_differs = f.differs;
    }
    p.id = ind.id;
    p.area = ind.area;
    p.label = ind.labels;
    p.piece = pieces[m];
    p.recognised = recognised[m];
    FindVariant(ind, p);
    // Has to come after ReadIndexValues, as it decides on the values now in the record. An index
    // can have nothing recognised and still be written: a fixed currency with no area gives "EUR".
    IndexDecision d = DecideIndex(g, m);
    p.applies = d.applies;
    p.caption = d.caption;
    p.written = d.written;
    p.written_value = d.written_value;
    // The first case that fits gives the reason. An exact value needs none, whatever the areas
    // gave. A missing page is asked before Reason, which would see the empty piece and say just
    // that the area has no text. The last three explain an index that was not read: excluded,
    // without an area, or naming an area that matches none with a page.
    if (!p.exact.empty())
      p.reason.clear();
    else if (ind.done == 1 && p.recognised.empty() && OnMissingPage(g, ind.area))
      p.reason = Es("el área está en una página que el documento no tiene");
    else if (ind.done == 1)
      p.reason = Reason(p);
    else if (ind.mark < 0)
      p.reason = Es("el índice está excluido (MARCA negativa)");
    else if (ind.area.empty())
      p.reason = Es("el índice no tiene área");
    else
      p.reason = Es("ningún área de la plantilla con página se llama así");
    report.indexes.push_back(p);
  }
}

bool ProbeDocument(const std::string& index_path, ProbeReport& report, std::string& error) {
  auto& fs = *platform::Plat().fs;
  // A report used for an earlier document starts empty again, even when this call fails; texts and
  // missing are appended to below.
  report = ProbeReport{};
  report.index_path = index_path;
  if (!fs.FileExists(index_path)) {
    error = Es("No existe el archivo de índices ") + index_path;
    return false;
  }
  std::string idx_name;
  if (!AreaDocName(index_path, idx_name)) {
    error = Es("No se puede separar la ruta del archivo de índices ") + index_path;
    return false;
  }
  auto g = std::make_unique<DocumentRecord>();
  if (LoadAreaTemplate(index_path, *g) != TemplateLoad::kLoaded) {
    error = Es("No se pudo cargar la plantilla del documento ") + index_path +
            Es(" (vea el registro qorscan.log en la carpeta TEMP)");
    return false;
  }
  report.idocu = g->doc_type;
  report.subdoc = g->supplier_template;
  // A document whose type or template does not exist would be shown as one
  // whose every value is empty: say which is missing instead.
  const std::string type_file = DocumentTypeFilePath(platform::Trim(g->doc_type));
  // The type file is looked for only when the record came out without indexes; a record that has
  // some goes on without this check.
  if (g->indexes.empty() && (type_file.empty() || !fs.FileExists(type_file))) {
    error = Es("No existe el tipo de documento «") + g->doc_type + Es("»") +
            (type_file.empty() ? std::string() : " (" + type_file + ")");
    return false;
  }
  // A blank template name is accepted: such a document is probed without a supplier template.
  if (!platform::Trim(g->supplier_template).empty()) {
    const std::string ini = SupplierTemplatePath(*g);
    if (ini.empty() || !fs.FileExists(ini)) {
      error = Es("No existe la plantilla «") + g->supplier_template + Es("»") +
              (ini.empty() ? std::string() : " (" + ini + ")");
      return false;
    }
  }
  report.per_area = OcrNoMergeMode() == 1;

  // Copies of the area texts, read in place of the originals.
  const std::string ocr = Folder(settings.ocr_folder);
  TextCopies copies;
  std::vector<std::string> names;
  if (report.per_area) {
    for (int k = 0; k < std::ssize(g->areas); ++k) {
      // The number in the file name is the area's position in the record, not a running count: if
      // area 1 of 0, 1 and 2 is not selected, the texts are those numbered 0 and 2.
      if (AreaSelected(*g, k)) names.push_back(AreaFileName(idx_name, k, ".txt"));
    }
  } else {
    names.push_back(MosaicFileName(idx_name, ".txt"));
  }
  // The full path goes into texts in each case and into missing as the very same string, because
  // ProbeText and ProbeJson find the absent ones by comparing the two lists.
  for (const std::string& name : names) {
    report.texts.push_back(ocr + name);
    if (fs.FileExists(ocr + name)) {
      copies.Copy(ocr + name, name);
    } else {
      report.missing.push_back(ocr + name);
    }
  }
  // Once indexed, the document's area texts are gone: the probe has nothing
  // to explain, and --comprobar reads the document afresh.
  if (!report.texts.empty() && report.missing.size() == report.texts.size() &&
      !DocumentExactValues(*g)) {
    error = Es("Los textos de áreas ya no están en la carpeta de trabajo OCR (") +
            report.missing.front() +
            Es("): el documento ya se indexó o aún no se recortó; use --comprobar con una carpeta "
               "de muestras");
    return false;
  }
  // The copies must still exist here; they are removed when the function returns, on errors too.
  const std::string text = GatherAreaText(*g, idx_name, copies.prefix());

  ExplainIndexes(*g, text, report);
  return true;
}

std::string ProbeText(const ProbeReport& r) {
  std::string o;
  // The one place where ordinary lines become UTF-8, so what is passed in must be Windows-1252:
  // text with accents goes through Es, and plain ASCII literals need nothing.
  auto line = [&o](const std::string& cp1252) { o += Utf8(cp1252) + "\n"; };
  line("Documento: " + r.index_path);
  line("Tipo de documento (IDOCU): " + r.idocu + "   Subdocumento (SUBDOC): " + r.subdoc);
  line(Es(r.per_area ? "Textos de áreas (una imagen por área):" : "Texto de áreas (mosaico):"));
  for (const std::string& t : r.texts) {
    bool missing = false;
    for (const std::string& m : r.missing) missing = missing || m == t;
    line("  " + t + (missing ? Es("  (no está en la carpeta de trabajo OCR)") : ""));
  }
  if (!r.exact_source.empty())
    line("Valores exactos de " + r.exact_source +
         (r.exact_detail.empty() ? "" : " (" + r.exact_detail + ")"));
  for (const ProbeQr& q : r.qr_codes) line(QrLine(q));
  for (const ProbeIndex& p : r.indexes) {
    line("");
    line(Es("Índice ") + p.id);
    line(Es("  Área: ") + (p.area.empty() ? Es("(ninguna)") : p.area));
    line("  Etiqueta: " + (platform::Trim(p.label).empty() ? "(sin etiqueta)" : p.label));
    line(Es("  Variante que acertó: ") +
         (p.variant.empty()
              ? std::string("(ninguna)")
              : p.variant + (p.variant_as_written ? Es(" (tal como está escrita)")
                                                  : Es(" (con confusiones de OCR)"))));
    if (TextLines(p.piece).empty()) {
      line(Es("  Texto del área: (vacío)"));
    } else {
      line(Es("  Texto del área (cada línea con su número, desde 0; las vacías también cuentan):"));
      // Goes around the line helper, as the numbered lines bring their own line ends; the
      // conversion to UTF-8 is therefore done here.
      o += Utf8(NumberedLines(p.piece));
    }
    line("  Valor reconocido: " + p.recognised);
    if (!p.exact.empty())
      line("  Valor exacto: " + p.exact +
           (p.exact_differs ? Es(" (distinto del reconocido: se escribe el exacto)") : ""));
    line(Es("  Se aplica: ") + (p.applies ? Es("sí") : "no"));
    line(Es("  Rótulo: ") + p.caption);
    line(Es("  Valor que se escribiría: ") +
         (p.written ? p.id + "=" + p.written_value : Es("(no se escribe ninguna línea)")));
    if (!p.reason.empty()) line(Es("  Motivo: ") + p.reason);
  }
  return o;
}

// The JSON is put together by hand: texts pass through JsonString, which adds the quotes, while
// numbers and true or false are written bare. A new text field needs JsonString too, or a quote in
// it would break the output.
std::string ProbeJson(const ProbeReport& r) {
  std::string o = "{\n  \"documento\": " + JsonString(r.index_path) +
                  ",\n  \"idocu\": " + JsonString(r.idocu) +
                  ",\n  \"subdoc\": " + JsonString(r.subdoc) + ",\n  \"modo\": \"" +
                  (r.per_area ? "por_area" : "mosaico") + "\",\n  \"textos\": [";
  for (size_t i = 0; i < r.texts.size(); ++i) {
    bool missing = false;
    for (const std::string& m : r.missing) missing = missing || m == r.texts[i];
    o += std::string(i ? ", " : "") + "{\"ruta\": " + JsonString(r.texts[i]) +
         ", \"existe\": " + (missing ? "false" : "true") + "}";
  }
  o += "],\n  \"valores_exactos_de\": " + JsonString(r.exact_source);
  o += ",\n  \"valores_exactos_donde\": " + JsonString(r.exact_detail);
  o += ",\n  \"codigos_qr\": [";
  for (size_t i = 0; i < r.qr_codes.size(); ++i) {
    const ProbeQr& q = r.qr_codes[i];
    std::string corners;
    for (int k = 0; k < 4; ++k)
      corners += std::string(k ? ", " : "") + "[" + std::to_string(q.corners[k][0]) + ", " +
                 std::to_string(q.corners[k][1]) + "]";
    o += std::string(i ? "," : "") + "\n    {\"pagina\": " + std::to_string(q.page) +
         ", \"pagina_pdf\": " + std::to_string(q.pdf_page) + ", \"texto\": " + JsonString(q.text) +
         ", \"legible\": " + (q.readable ? "true" : "false") +
         ", \"tributario\": " + (q.tax ? "true" : "false") +
         ", \"usado\": " + (q.used ? "true" : "false") + ", \"motivo\": " + JsonString(q.refused) +
         ", \"mm\": {\"x\": " + JsonNumber(q.x_mm) + ", \"y\": " + JsonNumber(q.y_mm) +
         ", \"ancho\": " + JsonNumber(q.w_mm) + ", \"alto\": " + JsonNumber(q.h_mm) +
         "}, \"esquinas_px\": [" + corners + "], \"ppp\": " + JsonNumber(q.dpi) + "}";
  }
  // With no codes the list closes at once as "[]"; otherwise the bracket gets a line of its own
  // after the last entry.
  o += r.qr_codes.empty() ? "]" : "\n  ]";
  o += ",\n  \"indices\": [";
  for (size_t i = 0; i < r.indexes.size(); ++i) {
    const ProbeIndex& p = r.indexes[i];
    o += std::string(i ? "," : "") + "\n    {\"id\": " + JsonString(p.id) +
         ", \"area\": " + JsonString(p.area) + ", \"etiqueta\": " + JsonString(p.label) +
         ", \"variante\": " + JsonString(p.variant) +
         ", \"variante_tal_cual\": " + (p.variant_as_written ? "true" : "false") +
         ", \"texto_area\": " + JsonString(p.piece) +
         ", \"valor_reconocido\": " + JsonString(p.recognised) +
         ", \"valor_exacto\": " + JsonString(p.exact) +
         ", \"exacto_distinto\": " + (p.exact_differs ? "true" : "false") +
         ", \"se_aplica\": " + (p.applies ? "true" : "false") +
         ", \"rotulo\": " + JsonString(p.caption) +
         ", \"se_escribe\": " + (p.written ? "true" : "false") +
         ", \"valor_escrito\": " + JsonString(p.written_value) +
         ", \"motivo\": " + JsonString(p.reason) + "}";
  }
  o += "\n  ]\n}\n";
  return o;
}

// Ends with 0 when the work was done, 1 for wrong usage or a result that is not good (a wrong
// field, no samples, no common words), and 2 when something could not be read or an exception came
// up.
int ProbeMain(int argc, char** argv) {
  bool json = false, queue = false, bad = false, help = false;
  std::string index_path, trace_log, check_folder, words_template;
  std::vector<std::string> word_samples;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Must stay the first test: once the template is known, arguments that do not begin with "--"
    // are samples, and further down they would be taken for an index file.
    if (!words_template.empty() && a.rfind("--", 0) != 0) {
      word_samples.push_back(a);
    } else if (a == "--palabras" && i + 2 < argc && words_template.empty()) {
      words_template = argv[++i];
    } else if (a == "--json") {
      json = true;
    } else if (a == "--cola") {
      queue = true;
    } else if (a == "--comprobar" && i + 1 < argc && check_folder.empty()) {
      check_folder = argv[++i];
    } else if (a == "--registro" && i + 1 < argc) {
      trace_log = argv[++i];
    } else if (a == "-h" || a == "--help") {
      help = true;
    } else if (!index_path.empty() || a.rfind("--", 0) == 0) {
      bad = true;
    } else {
      index_path = a;
    }
  }
  // Exactly one mode must be chosen: "--cola" together with an index file counts 2, no argument at
  // all counts 0, and both show the usage. JSON output exists for the single document and the
  // queue alone.
  const int modes = (queue ? 1 : 0) + (check_folder.empty() ? 0 : 1) +
                    (index_path.empty() ? 0 : 1) + (words_template.empty() ? 0 : 1);
  if (help || bad || modes != 1 || (json && (!check_folder.empty() || !words_template.empty()))) {
    (help && argc == 2 ? std::cout : std::cerr)
        << "Uso: qorscan-probe [--json] <archivo de índices .idx>\n"
           "     qorscan-probe --cola [--json] [--registro <qorscan.log>]\n"
           "     qorscan-probe --comprobar <carpeta de muestras>\n"
           "     qorscan-probe --palabras <plantilla .INI> <muestra .idx>...\n"
           "Ejecútelo en la carpeta del programa (lee el mismo ENTORNO.INI que el "
           "servidor).\nCon un archivo de índices muestra, índice por índice, lo que la "
           "indexación por áreas encontraría en los textos de áreas de la carpeta de "
           "trabajo OCR, sin cambiar ningún archivo del documento.\nCon --cola muestra "
           "cuántos documentos esperan en cada estado, el más antiguo de cada uno, con "
           "MULTISERVIDOR qué servidor tiene cada documento, y los últimos errores del "
           "registro de trazas.\nCon --comprobar lee cada documento "
           "de la carpeta que tiene al lado sus valores esperados (<base>.esperado), "
           "recortando y reconociendo sus áreas aquí mismo, y dice campo por campo si "
           "está bien; termina con estado 1 si algún campo está mal.\nCon --palabras lee "
           "enteras las páginas de las muestras de un proveedor y guarda junto a la plantilla "
           "(<plantilla>.pal) las palabras que todas tienen en el mismo sitio (nombre, "
           "dirección, títulos): el registro de sus páginas se apoya en ellas.\n";
    return help && argc == 2 ? 0 : 1;
  }
  // The probe's own trace lines and working copies go to a folder of its own,
  // so that the server's trace log is left as the server wrote it.
  std::string own_temp = platform::TempFolder() + "qorscan-probe.XXXXXX";
  // mkdtemp writes the final name over the X's, hence the writable data(). If it fails, the name
  // is cleared and the ordinary TEMP folder is used below; the cleanup then has nothing to remove.
  if (mkdtemp(own_temp.data()) == nullptr) own_temp.clear();
  // Stands outside the try block so that the folder goes on each return and after an exception.
  // The form of remove_all with an error code is used because the destructor must not throw.
  struct RemoveOwnTemp {
    std::string dir;
    ~RemoveOwnTemp() {
      if (dir.empty()) return;
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{own_temp};
  try {
    // These fields come before LoadEnvironmentFile and the modes, which work from them; the TEMP
    // folder and process number also name the text copies.
    server_state.program_folder = platform::ProgramFolder();
    server_state.temp_folder = own_temp.empty() ? platform::TempFolder() : own_temp + "/";
    server_state.user_folder = platform::WithTrailingSep(platform::UserFolder());
    server_state.pid = platform::CurrentPid();
    UseImageMagickPolicy(server_state.program_folder, own_temp);
    if (!LoadEnvironmentFile()) {
      std::cerr << Utf8(Es("No se pudo leer ") + server_state.program_folder + "ENTORNO.INI\n");
      return 2;
    }
    if (queue) {
      TraceLogChoice log{trace_log, true, {}};
      // A log named with --registro is taken as given; the search runs only without one. It gets
      // the ordinary TEMP folder, not the one just made for this run, which cannot hold a server's
      // log.
      if (trace_log.empty()) {
        TraceLogSearch search;
        search.program_folder = server_state.program_folder;
        search.own_temp = platform::TempFolder();
        log = FindServerTraceLog(search);
      }
      QueueStatus status =
          ReadQueueStatus(settings.work_queue_folder, log.path, platform::NowEpochSeconds());
      status.trace_log_tried = log.tried;
      ReadQueueClaims(status);
      std::cout << (json ? QueueStatusJson(status) : QueueStatusText(status));
      return 0;
    }
    if (!words_template.empty()) {
      int count = 0;
      std::string error;
      if (!MakeTemplateWords(words_template, word_samples, count, error)) {
        std::cerr << Utf8(error) << "\n";
        return 2;
      }
      std::cout << Utf8(Es("Palabras de la plantilla: ") + std::to_string(count) + " en " +
                        TemplateWordsPath(words_template) + " (de " +
                        std::to_string(word_samples.size()) + " muestras)")
                << "\n";
      // Samples that share no words are not an error, but a script can tell by status 1 that the
      // pages got nothing to be registered by.
      return count > 0 ? 0 : 1;
    }
    if (!check_folder.empty()) {
      if (!platform::Plat().fs->DirExists(check_folder)) {
        std::cerr << Utf8(Es("No existe la carpeta de muestras ") + check_folder) << "\n";
        return 2;
      }
      CheckReport r = CheckFolder(platform::WithTrailingSep(check_folder));
      std::cout << CheckText(r);
      // A folder without samples to check also gives 1, so an empty run does not pass for a good
      // one.
      return r.wrong > 0 || r.docs.empty() ? 1 : 0;
    }
    ProbeReport report;
    std::string error;
    if (!ProbeDocument(index_path, report, error)) {
      std::cerr << Utf8(error) << "\n";
      return 2;
    }
    std::cout << (json ? ProbeJson(report) : ProbeText(report));
    return 0;
  } catch (const std::exception& e) {
    // ErrorText's message is joined to the Spanish prefix in Windows-1252 and converted once for
    // the terminal.
    std::cerr << Utf8(Es("Error: ") + platform::ErrorText(e)) << "\n";
    return 2;
  }
}
