#include "templates/index_file.h"

#include <exception>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "templates/format_codes.h"
#include "templates/index_definitions.h"
#include "templates/safe_names.h"
#include "templates/subdoc.h"
#include "templates/template_text.h"

namespace {

constexpr char kLabel[] = "Error_FP300_CARGAR_IDX:";
constexpr int kMaxAreaKeys = 100;  // keys "1" .. "100" of [AREAS]

// Lines of a text file: CR LF, a lone LF or a lone CR ends a line; a last
// line without a line end counts.
std::vector<std::string> SplitLines(const std::string& data) {
  std::vector<std::string> lines;
  std::string cur;
  bool pending = false;
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
      pending = false;
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
    } else {
      cur.push_back(c);
      pending = true;
    }
  }
  if (pending) lines.push_back(std::move(cur));
  return lines;
}

// Leading number rounded into an Int16 when the text is numeric, else 0.
int16_t LeadingInt16(const std::string& t) {
  return platform::IsNumericEs(t) ? platform::ToInt16(platform::LeadingNumber(t)) : 0;
}
uint8_t LeadingByte(const std::string& t) {
  return platform::IsNumericEs(t) ? platform::ToByte(platform::LeadingNumber(t)) : 0;
}
// The workstation's number settings (decimal comma, thousands point).
int16_t LocaleInt16(const std::string& t) {
  return platform::IsNumericEs(t) ? platform::ToInt16(platform::CDblEs(t)) : 0;
}
double LocaleDouble(const std::string& t) {
  return platform::IsNumericEs(t) ? platform::CDblEs(t) : 0;
}

void ReadReadingRules(const std::string& ini, IndexEntry& ind) {
  const std::string section = platform::Trim(ind.id);
  auto get = [&](const char* key) { return platform::GetProfileString(ini, section, key); };
  ind.area = platform::Trim(get("AREA"));
  // A template keeps trailing blanks of the text before the value by closing
  // it with "~".
  ind.labels = platform::LTrim(get("VANTES"));
  if (!ind.labels.empty() && ind.labels.back() == '~') ind.labels.pop_back();
  ind.format = platform::Trim(get("FORMATO"));
  ind.min_length = platform::Trim(get("LONGITUD_MIN"));
  ind.text_after = platform::RTrim(get("VDESPUES"));
  ind.token = platform::Trim(get("NTOKEN"));
  if (platform::LeadingNumber(ind.min_length) == 0 && IsAmountWithMarks(ind.format))
    ind.min_length = std::string(1, '3');  // (a literal trips a g++ 12 -Wrestrict false positive)
}

// The keys of an area found from a label, or grown down to one; a plain
// area has none of them.
template <typename Get>
void ReadAreaAnchor(const Get& get, AreaAnchor& an) {
  an.label = get("ANCLA");
  if (!an.label.empty() && an.label.back() == '~') an.label.pop_back();
  an.zone_left = LocaleDouble(get("ANCLA_MX"));
  an.zone_top = LocaleDouble(get("ANCLA_MY"));
  an.zone_width = LocaleDouble(get("ANCLA_MW"));
  an.zone_height = LocaleDouble(get("ANCLA_MH"));
  an.dx = LocaleDouble(get("ANCLA_DX"));
  an.dy = LocaleDouble(get("ANCLA_DY"));
  const std::string n = get("ANCLA_N");
  an.occurrence = n.empty() ? 1 : LocaleInt16(n);
  an.until = get("HASTA");
  if (!an.until.empty() && an.until.back() == '~') an.until.pop_back();
  an.to_page_end = LocaleInt16(get("HASTA_FIN")) == 1;
}

void ReadAreas(const std::string& ini, DocumentRecord& g) {
  for (int key = 1; key <= kMaxAreaKeys; ++key) {
    std::string name =
        platform::Trim(platform::GetProfileString(ini, "AREAS", std::to_string(key)));
    if (name.empty()) break;
    TemplateArea& a = g.areas.emplace_back();
    a.name = name;
    auto get = [&](const char* k) {
      return platform::Trim(platform::GetProfileString(ini, name, k));
    };
    a.page = LeadingInt16(get("PAG"));
    a.turn = LocaleInt16(get("ALIGN"));
    a.ocr_code = LocaleInt16(get("OCR"));
    a.top = LocaleDouble(get("MY"));
    a.left = LocaleDouble(get("MX"));
    a.height = LocaleDouble(get("MH"));
    a.width = LocaleDouble(get("MW"));
    ReadAreaAnchor(get, a.anchor);
  }
  // Areas past the last key are not read: say so, or the template's author
  // would look in vain for the missing values.
  if (std::ssize(g.areas) == kMaxAreaKeys &&
      !platform::Trim(platform::GetProfileString(ini, "AREAS", std::to_string(kMaxAreaKeys + 1)))
           .empty()) {
    ReportError("Plantilla " + ini + Es(": más de ") + std::to_string(kMaxAreaKeys) +
                    Es(" áreas; las siguientes no se leen"),
                kFailureStyle, kLabel);
  }
}

void ReadIdKeys(const std::string& ini, DocumentRecord& g) {
  auto get = [&](const char* k) {
    return platform::Trim(platform::GetProfileString(ini, "ID", k));
  };
  g.id_page = LeadingInt16(get("PAG_ID1"));
  g.template_tax_id = get("VAL_ID1");
  g.id_align = LeadingByte(get("ALIGN_ID1"));
  g.language = get("IDIOMA");
}

void ReadRulesAndAreas(const std::string& ini, DocumentRecord& g) {
  for (int i = 0; i < std::ssize(g.indexes); ++i) {
    if (platform::Trim(g.indexes[i].id).empty()) continue;
    ReadReadingRules(ini, g.indexes[i]);
  }
  ReadAreas(ini, g);
}

}  // namespace

void ReadTemplateRules(const std::string& ini, DocumentRecord& record) {
  ReadIdKeys(ini, record);
  record.template_file = ini;
  record.areas.clear();
  ReadRulesAndAreas(ini, record);
}

bool LoadIndexFile(const std::string& path, DocumentRecord& record) {
  DocumentRecord& g = record;
  // Problems of the file's own content (unsafe names) are gathered and
  // reported once per load, so that a waiting document adds one line per pass.
  std::string problems;
  // A failure names the document's file, as the document may wait in the queue for good.
  const auto about_file = [&](const std::string& failure) {
    return Es("Archivo de índices ") + path + ": " + failure;
  };
  return RunReported(kLabel, false, {.message = about_file}, [&] {
    size_t cut = path.find_last_of("/\\");
    g.index_folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    g.index_name = cut == std::string::npos ? path : path.substr(cut + 1);
    g.index_path = path;
    g.loaded_path = path;
    g.doc_type_pos = -1;
    g.pages.clear();
    g.areas.clear();
    g.indexes.clear();
    g.template_file.clear();

    std::vector<std::pair<std::string, std::string>> params;
    params.reserve(100);
    bool opened = true;
    std::string data;
    try {
      data = platform::Plat().fs->ReadAll(path);
    } catch (const std::exception&) {
      opened = false;  // an index file that cannot be opened gives nothing
    }
    if (opened) {
      g.doc_type.clear();
      g.supplier_template.clear();
      for (const std::string& line : SplitLines(data)) {
        if (line.empty()) continue;
        const char first = line[0];
        if (first == '>') {
          if (line.size() < 2) continue;
          if (std::ssize(g.pages) > kMaxPages)
            throw platform::RuntimeError(Es("Subíndice fuera del intervalo: más de ") +
                                         std::to_string(kMaxPages + 1) + Es(" páginas"));
          const std::string rel = line.substr(1);
          if (PageLineStaysInFolder(rel)) {
            g.pages.push_back(g.index_folder + rel);
          } else {
            // Kept as a page without image, so that positions stay.
            g.pages.emplace_back();
            problems += Es(" página fuera de la carpeta del archivo («") + rel + Es("»);");
          }
          continue;
        }
        const size_t eq = line.find('=');
        if (first == '#' || eq == std::string::npos) continue;
        std::string key = platform::Trim(std::string_view(line).substr(0, eq));
        std::string value = platform::Trim(std::string_view(line).substr(eq + 1));
        if (first == '$') {
          if (key == "$DIMX")
            g.dim_x = value;
          else if (key == "$DIMY")
            g.dim_y = value;
          else if (key == "$DPI")
            g.dpi = value;
          continue;
        }
        if (platform::EqualsNoCase(key, "IDOCU"))
          g.doc_type = platform::UCase(value);
        else if (platform::EqualsNoCase(key, "SUBDOC"))
          g.supplier_template = platform::UCase(value);
        params.emplace_back(std::move(key), std::move(value));
      }
    }

    // Codes become file names: one that is not a plain name names no template.
    if (!IsSafeTemplateCode(g.doc_type)) {
      problems += Es(" código IDOCU no válido («") + g.doc_type + Es("»), sin plantilla;");
    }
    const bool subdoc_safe = IsSafeTemplateCode(g.supplier_template);
    if (!subdoc_safe) {
      problems +=
          Es(" código SUBDOC no válido («") + g.supplier_template + Es("»), sin plantilla;");
    }
    if (!problems.empty()) {
      ReportError(Es("Archivo de índices ") + path + ":" + problems, kFailureStyle, kLabel);
      problems.clear();
    }

    if (g.doc_type.empty()) return true;

    for (int i = 0; i < std::ssize(document_types); ++i) {
      if (document_types[i].code == g.doc_type) {
        g.doc_type_pos = static_cast<int16_t>(i);
        break;
      }
    }

    g.template_tax_id.clear();
    g.language.clear();
    g.id_page = 0;
    g.id_align = 0;
    const bool has_subdoc = !g.supplier_template.empty() && subdoc_safe;
    if (has_subdoc) {
      const std::string ini = SupplierTemplatePath(g);
      if (!ini.empty()) {
        // A template that the workbench would refuse is not read by halves:
        // the document waits, and the trace line names the file and line.
        auto& fs = *platform::Plat().fs;
        std::string why;
        if (fs.FileExists(ini) && !CheckTemplateText(fs.ReadAll(ini), why))
          throw platform::RuntimeError(Es("La plantilla ") + ini + Es(" está mal formada: ") + why +
                                       Es("; el documento espera a que se corrija"));
        ReadIdKeys(ini, g);
      }
    }

    LoadIndexDefinitions(g);

    for (int i = 0; i < std::ssize(g.indexes); ++i) {
      IndexEntry& ind = g.indexes[i];
      ind.value.clear();
      for (const auto& [key, value] : params) {
        if (key == ind.id) {
          ind.value = value;
          break;
        }
      }
    }

    if (g.supplier_template.empty()) return true;
    if (!has_subdoc) return true;  // an unsafe code: no reading rules, no areas

    const std::string ini = SupplierTemplatePath(g);
    if (ini.empty()) return true;
    g.template_file = ini;
    ReadRulesAndAreas(ini, g);
    return true;
  });
}

void SetIndexFileSupplierTemplate(const std::string& path, const std::string& code) {
  auto& fs = *platform::Plat().fs;
  std::string out;
  bool written = false;
  auto key_of = [](const std::string& line) {
    const size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : platform::Trim(line.substr(0, eq));
  };
  const std::vector<std::string> lines = SplitLines(fs.ReadAll(path));
  for (const std::string& line : lines) {
    const std::string key = key_of(line);
    if (platform::EqualsNoCase(key, "SUBDOC")) continue;
    out += line + "\r\n";
    if (!written && platform::EqualsNoCase(key, "IDOCU")) {
      out += "SUBDOC=" + code + "\r\n";
      written = true;
    }
  }
  if (!written) out = "SUBDOC=" + code + "\r\n" + out;
  fs.WriteAtomic(path, out);
}
