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

namespace {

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

void ReadReadingRules(const std::string& ini, GENIDX_INDICE& ind) {
  const std::string section = platform::Trim(ind.ID);
  auto get = [&](const char* key) { return platform::GetProfileString(ini, section, key); };
  ind.AREA = platform::Trim(get("AREA"));
  // A template keeps trailing blanks of the text before the value by closing
  // it with "~".
  ind.VANTES = platform::LTrim(get("VANTES"));
  if (!ind.VANTES.empty() && ind.VANTES.back() == '~') ind.VANTES.pop_back();
  ind.FORMATO = platform::Trim(get("FORMATO"));
  ind.LONGITUD_MIN = platform::Trim(get("LONGITUD_MIN"));
  ind.VDESPUES = platform::RTrim(get("VDESPUES"));
  ind.NTOKEN = platform::Trim(get("NTOKEN"));
  if (platform::LeadingNumber(ind.LONGITUD_MIN) == 0 && IsAmountWithMarks(ind.FORMATO))
    ind.LONGITUD_MIN = std::string(1, '3');  // (a literal trips a g++ 12 -Wrestrict false positive)
}

void ReadAreas(const std::string& ini, GENIDX& g) {
  for (int key = 1; key <= kMaxAreaKeys; ++key) {
    std::string name =
        platform::Trim(platform::GetProfileString(ini, "AREAS", std::to_string(key)));
    if (name.empty()) break;
    GENIDX_AREA& a = g.AREAS[++g.nAREAS];
    a = GENIDX_AREA();
    a.AREA = name;
    auto get = [&](const char* k) {
      return platform::Trim(platform::GetProfileString(ini, name, k));
    };
    a.PAG = LeadingInt16(get("PAG"));
    a.ALIGN = LocaleInt16(get("ALIGN"));
    a.OCR = LocaleInt16(get("OCR"));
    a.MY = LocaleDouble(get("MY"));
    a.MX = LocaleDouble(get("MX"));
    a.MH = LocaleDouble(get("MH"));
    a.MW = LocaleDouble(get("MW"));
  }
  // Areas past the last key are not read: say so, or the template's author
  // would look in vain for the missing values.
  if (g.nAREAS == kMaxAreaKeys - 1 &&
      !platform::Trim(platform::GetProfileString(ini, "AREAS", std::to_string(kMaxAreaKeys + 1)))
           .empty()) {
    Err_Add("Plantilla " + ini + Es(": más de ") + std::to_string(kMaxAreaKeys) +
                Es(" áreas; las siguientes no se leen"),
            16, "Error_FP300_CARGAR_IDX:");
  }
}

void ReadIdKeys(const std::string& ini, GENIDX& g) {
  auto get = [&](const char* k) {
    return platform::Trim(platform::GetProfileString(ini, "ID", k));
  };
  g.PAG_ID1 = LeadingInt16(get("PAG_ID1"));
  g.VAL_ID1 = get("VAL_ID1");
  g.ALIGN_ID1 = LeadingByte(get("ALIGN_ID1"));
  g.IDIOMA = get("IDIOMA");
}

void ReadRulesAndAreas(const std::string& ini, GENIDX& g) {
  for (int i = 0; i <= g.nINDICES; ++i) {
    if (platform::Trim(g.INDICES[i].ID).empty()) continue;
    ReadReadingRules(ini, g.INDICES[i]);
  }
  ReadAreas(ini, g);
}

}  // namespace

void ReadTemplateRules(const std::string& ini, GENIDX& W_GENIDX) {
  ReadIdKeys(ini, W_GENIDX);
  W_GENIDX.nAREAS = -1;
  ReadRulesAndAreas(ini, W_GENIDX);
}

bool FP300_CARGAR_IDX(const std::string& path, GENIDX& W_GENIDX) {
  GENIDX& g = W_GENIDX;
  // Problems of the file's own content (unsafe names) are gathered and
  // reported once per load, so that a waiting document adds one line per pass.
  std::string problems;
  try {
    size_t cut = path.find_last_of("/\\");
    g.DIR_IDX = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    g.NAME_IDX = cut == std::string::npos ? path : path.substr(cut + 1);
    g.PATH_IDX = path;
    g.PATH_IDX2 = path;
    g.POS_IDOCU = -1;
    g.nPAGS = -1;
    g.nAREAS = -1;
    g.nINDICES = -1;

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
      g.IDOCU.clear();
      g.SUBDOC.clear();
      for (const std::string& line : SplitLines(data)) {
        if (line.empty()) continue;
        const char first = line[0];
        if (first == '>') {
          if (line.size() < 2) continue;
          if (g.nPAGS >= kMaxPags)
            throw platform::RuntimeError(Es("Subíndice fuera del intervalo: más de ") +
                                         std::to_string(kMaxPags + 1) + Es(" páginas"));
          const std::string rel = line.substr(1);
          ++g.nPAGS;
          if (PageLineStaysInFolder(rel)) {
            g.PAGS[g.nPAGS] = g.DIR_IDX + rel;
          } else {
            // Kept as a page without image, so that positions stay.
            g.PAGS[g.nPAGS].clear();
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
            g.DIMX = value;
          else if (key == "$DIMY")
            g.DIMY = value;
          else if (key == "$DPI")
            g.DPI = value;
          continue;
        }
        if (platform::EqualsNoCase(key, "IDOCU"))
          g.IDOCU = platform::UCase(value);
        else if (platform::EqualsNoCase(key, "SUBDOC"))
          g.SUBDOC = platform::UCase(value);
        params.emplace_back(std::move(key), std::move(value));
      }
    }

    // Codes become file names: one that is not a plain name names no template.
    if (!IsSafeTemplateCode(g.IDOCU)) {
      problems += Es(" código IDOCU no válido («") + g.IDOCU + Es("»), sin plantilla;");
    }
    const bool subdoc_safe = IsSafeTemplateCode(g.SUBDOC);
    if (!subdoc_safe) {
      problems += Es(" código SUBDOC no válido («") + g.SUBDOC + Es("»), sin plantilla;");
    }
    if (!problems.empty()) {
      Err_Add(Es("Archivo de índices ") + path + ":" + problems, 16, "Error_FP300_CARGAR_IDX:");
      problems.clear();
    }

    if (g.IDOCU.empty()) return true;

    for (int i = 0; i <= nIDOCUS && i <= kMaxIdocus; ++i) {
      if (IDOCUS[i].IDOCU == g.IDOCU) {
        g.POS_IDOCU = static_cast<int16_t>(i);
        break;
      }
    }

    g.VAL_ID1.clear();
    g.IDIOMA.clear();
    g.PAG_ID1 = 0;
    g.ALIGN_ID1 = 0;
    const bool has_subdoc = !g.SUBDOC.empty() && subdoc_safe;
    if (has_subdoc) {
      const std::string ini = FP960_SUBDOC_OBTEN_INI(g);
      if (!ini.empty()) {
        ReadIdKeys(ini, g);
      }
    }

    FPBL_FP200_CARGAR_INDICES_NEW_IDOCU(g);

    for (int i = 0; i <= g.nINDICES; ++i) {
      GENIDX_INDICE& ind = g.INDICES[i];
      ind.VALOR.clear();
      for (const auto& [key, value] : params) {
        if (key == ind.ID) {
          ind.VALOR = value;
          break;
        }
      }
    }

    if (g.SUBDOC.empty()) return true;
    if (!has_subdoc) return true;  // an unsafe code: no reading rules, no areas

    const std::string ini = FP960_SUBDOC_OBTEN_INI(g);
    if (ini.empty()) return true;
    ReadRulesAndAreas(ini, g);
    return true;
  } catch (const std::exception& e) {
    // The failure names the document, which may wait in the queue for good.
    Err_Add(Es("Archivo de índices ") + path + ": " + platform::ErrorText(e), 16,
            "Error_FP300_CARGAR_IDX:");
    return false;
  }
}
