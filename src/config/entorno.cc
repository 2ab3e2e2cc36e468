// The environment file ENTORNO.INI: fixed columns, key in characters 1 to 10,
// value from character 11. Every key the server knows is one row of
// kSettings below, walked by the loader; the rules applied after the whole
// file is read (defaults, folders) are columns of the same rows.
#include "config/entorno.h"

#include <cmath>
#include <limits>
#include <variant>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

namespace {

enum class Conv {
  kAsWritten,    // the raw value from character 11, spaces kept
  kTrimmed,      // spaces removed at both ends
  kNumberText,   // numeric prefix, written back in the default number form ("03" -> "3")
  kByte,         // numeric prefix, rounded halves to even, 0..255 or a failure
  kShort,        // numeric prefix, rounded halves to even, 16-bit signed or a failure
  kShortLocale,  // Spanish form (decimal comma), rounded, 16-bit; empty or not numeric fails
  kSeconds,      // numeric prefix, rounded; below 1 keeps the default
};

using Target = std::variant<std::string*, uint8_t*, int16_t*, int32_t*>;

struct Setting {
  const char* key;        // upper case, at most 10 characters
  Conv conv;
  Target global;
  const char* if_empty;   // after reading: value given when the stored text is empty after trimming
  bool folder;            // after reading: a non-empty value is trimmed and ends with the separator
  const char* copy_from;  // after reading: an empty value takes that key's (already a folder) value
};

// clang-format off
const Setting kSettings[] = {
    // Keys that the server acts on.
    {"TEST",       Conv::kAsWritten,   &PBL_TEST,          nullptr, false, nullptr},  // numeric prefix not 0: every trace line
    {"FINE_END",   Conv::kTrimmed,     &PBL_FINE_END,      "600",   false, nullptr},  // greatest age of one engine process, s
    {"OCR_!UTF8",  Conv::kByte,        &PBL_OCR_NOUTF8,    nullptr, false, nullptr},  // 0 = engine texts are UTF-8
    {"OCRSESION",  Conv::kNumberText,  &PBL_OCRSESION,     "1",     false, nullptr},  // names the hot folder "<n>_QORSCAN"
    {"QORP",       Conv::kByte,        &PBL_QORP,          nullptr, false, nullptr},  // 1 = no page OCR stages
    {"OCRVER",     Conv::kTrimmed,     &PBL_OCRVER,        nullptr, false, nullptr},  // engine main window title
    {"OCRLANG",    Conv::kTrimmed,     &PBL_OCRLANG,       nullptr, false, nullptr},  // "ENGLISH" = English window texts
    {"OCRMODO",    Conv::kByte,        &PBL_OCRMODO,       nullptr, false, nullptr},  // 0 = engine always running
    {"OCRNOMERGE", Conv::kNumberText,  &PBL_OCRNOMERGE,    nullptr, false, nullptr},  // "1" = one image per area
    {"GS_OCRMAX",  Conv::kShort,       &PBL_GS_OCRMAX,     nullptr, false, nullptr},  // images per engine batch
    {"GS_OCRDIR",  Conv::kTrimmed,     &PBL_DIR_OCR,       nullptr, true,  nullptr},  // OCR work folder
    {"GS_OCRF",    Conv::kAsWritten,   &PBL_GS_OCRF,       nullptr, false, nullptr},  // engine command line
    {"DSCAN2PDF",  Conv::kAsWritten,   &PBL_PATH_SCAN2PDF, nullptr, true,  nullptr},  // work-queue folder
    {"DSCAN2BD",   Conv::kAsWritten,   &PBL_PATH_SCAN2BD,  nullptr, true,  nullptr},  // parent of LOG/korveld.log
    {"PLAFAC",     Conv::kAsWritten,   &PBL_PLAFAC,        nullptr, false, nullptr},  // not empty = supplier-plan rules
    {"XW_LISIND",  Conv::kAsWritten,   &PBL_XW_LISIND,     nullptr, false, nullptr},  // > 0 = definitions from XW_LISIND
    {"GI_DOCU",    Conv::kAsWritten,   &PBL_GI_DOCU,       nullptr, false, nullptr},  // > 0 = definitions from GI_DOCU_NOMETI
    {"WEB",        Conv::kAsWritten,   &PBL_WEB,           nullptr, false, nullptr},  // tenant key
    {"EMPRESA",    Conv::kAsWritten,   &PBL_EMPRESA,       nullptr, false, nullptr},  // company key
    {"TCP_SERV",   Conv::kAsWritten,   &PBL_TCP_SERV,      nullptr, false, nullptr},  // database server
    {"TCP_PORT",   Conv::kAsWritten,   &PBL_TCP_PORT,      nullptr, false, nullptr},  // database port
    {"TCP_USU",    Conv::kAsWritten,   &PBL_TCP_USU,       nullptr, false, nullptr},  // database user
    {"TCP_PASS",   Conv::kAsWritten,   &PBL_TCP_PASS,      nullptr, false, nullptr},  // database password: secret
    {"MOVE_SVR",   Conv::kAsWritten,   &PBL_MOVE_SVR,      nullptr, false, nullptr},  // traced after reading
    {"MOVE_ID",    Conv::kAsWritten,   &PBL_MOVE_ID,       nullptr, false, nullptr},  // traced after reading
    // This port's own key: seconds after which RUN_WAIT gives up waiting for
    // a child process and ends it (600 when missing, 0 or negative).
    {"RUNWAITMAX", Conv::kSeconds,     &PBL_RUNWAIT_MAX,   nullptr, false, nullptr},

    // Keys accepted and stored but read by no operation.
    {"FTPWEB",     Conv::kTrimmed,     &PBL_FTPWEB,        nullptr, true,  nullptr},
    {"QORPLENK",   Conv::kTrimmed,     &PBL_QORPLENK,      nullptr, false, nullptr},
    {"OCR2SVR",    Conv::kTrimmed,     &PBL_OCR2SVR,       nullptr, false, nullptr},
    {"GS_DIMP",    Conv::kTrimmed,     &PBL_GS_DIMP,       nullptr, false, nullptr},
    {"GESTORIA",   Conv::kTrimmed,     &PBL_GESTORIA,      nullptr, false, nullptr},
    {"GDECIMAL",   Conv::kTrimmed,     &PBL_GDECIMAL,      nullptr, false, nullptr},
    {"GOPCINI",    Conv::kTrimmed,     &PBL_GOPCINI,       nullptr, false, nullptr},
    {"GS_OCRNV",   Conv::kTrimmed,     &PBL_GS_OCRNV,      nullptr, false, nullptr},
    {"GS_OCRL",    Conv::kAsWritten,   &PBL_GS_OCRL,       nullptr, false, nullptr},
    {"GS_LSDINI",  Conv::kAsWritten,   &PBL_GS_LSDINI,     nullptr, false, nullptr},
    {"GS_LANG",    Conv::kAsWritten,   &PBL_GS_LANG,       nullptr, false, nullptr},
    {"GS_BASE",    Conv::kAsWritten,   &PBL_GS_BASE,       nullptr, false, nullptr},
    {"MOVE_USR",   Conv::kAsWritten,   &PBL_MOVE_USR,      nullptr, false, nullptr},
    {"MOVE_PWD",   Conv::kAsWritten,   &PBL_MOVE_PWD,      nullptr, false, nullptr},  // secret
    {"DEFPLAFAC",  Conv::kAsWritten,   &PBL_DEFPLAFAC,     nullptr, false, nullptr},
    {"TRAYD_PRO",  Conv::kAsWritten,   &PBL_TRAYD_PRO,     nullptr, false, nullptr},
    {"TRAYD_OK",   Conv::kAsWritten,   &PBL_TRAYD_OK,      nullptr, false, nullptr},
    {"TRAYD_ERR",  Conv::kAsWritten,   &PBL_TRAYD_ERR,     nullptr, false, nullptr},
    {"TRAYD_DEL",  Conv::kAsWritten,   &PBL_TRAYD_DEL,     nullptr, false, nullptr},
    {"GRID_DOCU",  Conv::kAsWritten,   &PBL_GRID_DOCU,     "M_FACTURAS_RECIBIDAS", false, nullptr},
    {"WEB_DIRID",  Conv::kAsWritten,   &PBL_WEB_DIRID,     nullptr, true,  nullptr},
    {"API_DIRID",  Conv::kAsWritten,   &PBL_API_DIRID,     nullptr, true,  "WEB_DIRID"},
    {"DSCANTRAYS", Conv::kAsWritten,   &PBL_PATH_SCANTRAYS, nullptr, true, nullptr},
    {"GS_LOCAL",   Conv::kShort,       &PBL_GS_LOCAL,      nullptr, false, nullptr},
    {"GS_GRID",    Conv::kShortLocale, &PBL_GS_GRID,       nullptr, false, nullptr},
    {"OCR_ACTIVO", Conv::kShortLocale, &PBL_OCR_ACTIVO,    nullptr, false, nullptr},
};
// clang-format on

const char* const kLabel = "Cargar_ENTORNO";

// Keys whose values are secrets: never traced, never in a child's
// environment. PGPASSWORD and PGPASSFILE are libpq's own (README lets
// ENTORNO.INI carry libpq's variables): the server keeps them in its own
// environment for libpq, and from every child.
const char* const kSecretKeys[] = {"TCP_PASS", "MOVE_PWD", "PGPASSWORD", "PGPASSFILE"};

bool IsSecretKey(const std::string& upper_key) {
  for (const char* k : kSecretKeys)
    if (upper_key == k) return true;
  return false;
}

// Secrets that libpq reads from the environment.
bool IsLibpqKey(const std::string& upper_key) { return upper_key.rfind("PG", 0) == 0; }

const Setting* Find(const std::string& upper_key) {
  for (const Setting& s : kSettings)
    if (upper_key == s.key) return &s;
  return nullptr;
}

// Converts and stores one value; throws RuntimeError when it does not fit.
void Store(const Setting& s, const std::string& value) {
  switch (s.conv) {
    case Conv::kAsWritten:
      *std::get<std::string*>(s.global) = value;
      break;
    case Conv::kTrimmed:
      *std::get<std::string*>(s.global) = platform::Trim(value);
      break;
    case Conv::kNumberText:
      *std::get<std::string*>(s.global) = platform::NumberText(platform::Val(value));
      break;
    case Conv::kByte:
      *std::get<uint8_t*>(s.global) = platform::ToByte(platform::Val(value));
      break;
    case Conv::kShort:
      *std::get<int16_t*>(s.global) = platform::ToInt16(platform::Val(value));
      break;
    case Conv::kShortLocale:
      *std::get<int16_t*>(s.global) = platform::ToInt16(platform::CDblEs(value));
      break;
    case Conv::kSeconds: {
      double v = platform::RoundHalfEven(platform::Val(value));
      int32_t& g = *std::get<int32_t*>(s.global);
      if (v >= 1)
        g = v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(v);
      else
        g = 600;
      break;
    }
  }
}

std::string* TextOf(const Setting& s) {
  auto p = std::get_if<std::string*>(&s.global);
  return p ? *p : nullptr;
}

void ApplyAfterReading() {
  for (const Setting& s : kSettings) {
    std::string* text = TextOf(s);
    if (text && s.if_empty && platform::Trim(*text).empty()) *text = s.if_empty;
  }
  for (const Setting& s : kSettings) {
    std::string* text = TextOf(s);
    if (!text) continue;
    if (s.folder && !text->empty()) {
      // A value of blanks stays as it is: only a non-empty trimmed value is a folder.
      std::string t = platform::Trim(*text);
      *text = t.empty() ? t : platform::WithTrailingSep(t);
    } else if (s.copy_from && text->empty()) {
      if (const Setting* from = Find(s.copy_from)) *text = *TextOf(*from);
    }
  }
}

}  // namespace

bool FPBL0010_CARGAR_ENTORNO_INI() {
  try {
    // Whether from this file or the service's environment, the secrets
    // never reach a child.
    for (const char* k : kSecretKeys) platform::KeepFromChildren(k);
    std::string data = platform::Plat().fs->ReadAll(PBL_DIR_APP + "ENTORNO.INI");
    size_t i = 0;
    while (i < data.size()) {
      size_t e = data.find_first_of("\r\n", i);
      if (e == std::string::npos) e = data.size();
      std::string line = data.substr(i, e - i);
      i = e + 1;
      if (e < data.size() && data[e] == '\r' && i < data.size() && data[i] == '\n') ++i;

      if (line.size() < 2 || line[0] == '#') continue;
      std::string key, value;
      if (line.size() <= 10) {
        key = platform::Trim(line);
      } else {
        key = platform::Trim(line.substr(0, 10));
        value = line.substr(10);
      }
      std::string upper = platform::UCase(key);
      bool secret = IsSecretKey(upper);
      std::string shown_value = secret ? "****" : value;
      std::string shown_line = secret && line.size() > 10 ? line.substr(0, 10) + "****" : line;
      std::string text = "W_Var(" + key + "), W_Val(" + shown_value + ")Linea->" + shown_line;
      Trace_Add(kLabel, 0, text);
      if (platform::Val(PBL_TEST) >= 999) Err_Add(text, 64, " : FPBL0010_CARGAR_ENTORNO");

      // Child processes inherit the settings, but never the passwords; the
      // server keeps libpq's for libpq.
      if (!secret || IsLibpqKey(upper)) platform::SetEnv(IsLibpqKey(upper) ? upper : key, value);

      if (const Setting* s = Find(upper)) Store(*s, value);
    }
    ApplyAfterReading();
    Trace_Add(kLabel, 1, "PBL_MOVE_SVR(" + PBL_MOVE_SVR + ")");
    Trace_Add(kLabel, 1, "PBL_MOVE_ID(" + PBL_MOVE_ID + ")");
    Trace_Add(kLabel, 1, "PBL_PATH_SCAN2PDF(" + PBL_PATH_SCAN2PDF + ")");
    Trace_Add(kLabel, 1, "PBL_PATH_SCAN2BD(" + PBL_PATH_SCAN2BD + ")");
    return true;
  } catch (const std::exception& e) {
    Err_Add(e.what(), 16, "Error_FPBL0010_CARGAR_ENTORNO_INI:");
    return false;
  }
}
