#include "runtime/settings.h"

#include <cstdlib>
#include <type_traits>

std::string PBL_TEST, PBL_FINE_END, PBL_OCRSESION, PBL_OCRVER, PBL_OCRLANG, PBL_OCRNOMERGE,
    PBL_DIR_OCR, PBL_GS_OCRF, PBL_PATH_SCAN2PDF, PBL_PATH_SCAN2BD, PBL_PLAFAC, PBL_XW_LISIND,
    PBL_GI_DOCU, PBL_WEB, PBL_EMPRESA, PBL_TCP_SERV, PBL_TCP_PORT, PBL_TCP_USU, PBL_TCP_PASS,
    PBL_MOVE_SVR, PBL_MOVE_ID, PBL_OCRALINEA, PBL_OCRCORRIGE;
uint8_t PBL_OCR_NOUTF8 = 0, PBL_QORP = 0, PBL_OCRMODO = 0, PBL_MULTISERVIDOR = 0;
int16_t PBL_GS_OCRMAX = 0;
int32_t PBL_RUNWAIT_MAX = 600;

std::string PBL_FTPWEB, PBL_QORPLENK, PBL_OCR2SVR, PBL_GS_DIMP, PBL_GESTORIA, PBL_GDECIMAL,
    PBL_GOPCINI, PBL_GS_OCRNV, PBL_GS_OCRL, PBL_GS_LSDINI, PBL_GS_LANG, PBL_GS_BASE, PBL_MOVE_USR,
    PBL_MOVE_PWD, PBL_DEFPLAFAC, PBL_TRAYD_PRO, PBL_TRAYD_OK, PBL_TRAYD_ERR, PBL_TRAYD_DEL,
    PBL_GRID_DOCU, PBL_WEB_DIRID, PBL_API_DIRID, PBL_PATH_SCANTRAYS;
int16_t PBL_GS_LOCAL = 0, PBL_GS_GRID = 0, PBL_OCR_ACTIVO = 0;

namespace {

// The title of the engine's main window when OCRVER does not name it.
constexpr const char* kFineReaderTitle = "ABBYY FineReader 10 Corporate Edition";

using enum SettingConv;

// One row per key; settings.h says what each global is for.
// clang-format off
const Setting kSettings[] = {
    // Keys that the server acts on.
    {.key = "TEST", .conv = kAsWritten, .global = &PBL_TEST},
    {.key = "FINE_END", .conv = kTrimmed, .global = &PBL_FINE_END, .if_empty = "600"},
    {.key = "OCR_!UTF8", .conv = kByte, .global = &PBL_OCR_NOUTF8},
    {.key = "OCRSESION", .conv = kNumberText, .global = &PBL_OCRSESION, .if_empty = "1"},
    {.key = "QORP", .conv = kByte, .global = &PBL_QORP},
    {.key = "OCRVER", .conv = kTrimmed, .global = &PBL_OCRVER, .at_start = kFineReaderTitle},
    {.key = "OCRLANG", .conv = kTrimmed, .global = &PBL_OCRLANG, .at_start = "SPANISH"},
    {.key = "OCRMODO", .conv = kByte, .global = &PBL_OCRMODO},
    {.key = "OCRNOMERGE", .conv = kNumberText, .global = &PBL_OCRNOMERGE},
    {.key = "GS_OCRMAX", .conv = kShort, .global = &PBL_GS_OCRMAX, .at_start = "1"},
    {.key = "GS_OCRDIR", .conv = kTrimmed, .global = &PBL_DIR_OCR, .folder = true},
    {.key = "GS_OCRF", .conv = kAsWritten, .global = &PBL_GS_OCRF},
    {.key = "DSCAN2PDF", .conv = kAsWritten, .global = &PBL_PATH_SCAN2PDF, .folder = true},
    {.key = "DSCAN2BD", .conv = kAsWritten, .global = &PBL_PATH_SCAN2BD, .folder = true},
    {.key = "PLAFAC", .conv = kAsWritten, .global = &PBL_PLAFAC},
    {.key = "XW_LISIND", .conv = kAsWritten, .global = &PBL_XW_LISIND},
    {.key = "GI_DOCU", .conv = kAsWritten, .global = &PBL_GI_DOCU},
    {.key = "WEB", .conv = kAsWritten, .global = &PBL_WEB},
    {.key = "EMPRESA", .conv = kAsWritten, .global = &PBL_EMPRESA},
    {.key = "TCP_SERV", .conv = kAsWritten, .global = &PBL_TCP_SERV},
    {.key = "TCP_PORT", .conv = kAsWritten, .global = &PBL_TCP_PORT},
    {.key = "TCP_USU", .conv = kAsWritten, .global = &PBL_TCP_USU},
    {.key = "TCP_PASS", .conv = kAsWritten, .global = &PBL_TCP_PASS, .secret = true},
    {.key = "MOVE_SVR", .conv = kAsWritten, .global = &PBL_MOVE_SVR},
    {.key = "MOVE_ID", .conv = kAsWritten, .global = &PBL_MOVE_ID},
    // This port's own key: seconds after which RUN_WAIT gives up waiting for
    // a child process and ends it (600 when missing, 0 or negative).
    {.key = "RUNWAITMAX", .conv = kSeconds, .global = &PBL_RUNWAIT_MAX, .start = "600"},
    // 1 = several servers share the work-queue folder, coordinated by claims
    // in the central PostgreSQL database named by TCP_SERV. Longer than the
    // ten key columns: written whole, a blank, then the value.
    {.key = "MULTISERVIDOR", .conv = kByte, .global = &PBL_MULTISERVIDOR},
    // This port's own keys for office scans: 0 cuts the areas where the
    // template says (no page registration), 0 writes values as read (no
    // cross-checks).
    {.key = "OCRALINEA", .conv = kNumberText, .global = &PBL_OCRALINEA, .start = "1",
     .if_empty = "1"},
    {.key = "OCRCORRIGE", .conv = kNumberText, .global = &PBL_OCRCORRIGE, .start = "1",
     .if_empty = "1"},

    // Keys accepted and stored but read by no operation.
    {.key = "FTPWEB", .conv = kTrimmed, .global = &PBL_FTPWEB, .folder = true},
    {.key = "QORPLENK", .conv = kTrimmed, .global = &PBL_QORPLENK},
    {.key = "OCR2SVR", .conv = kTrimmed, .global = &PBL_OCR2SVR},
    {.key = "GS_DIMP", .conv = kTrimmed, .global = &PBL_GS_DIMP},
    {.key = "GESTORIA", .conv = kTrimmed, .global = &PBL_GESTORIA},
    {.key = "GDECIMAL", .conv = kTrimmed, .global = &PBL_GDECIMAL},
    {.key = "GOPCINI", .conv = kTrimmed, .global = &PBL_GOPCINI},
    {.key = "GS_OCRNV", .conv = kTrimmed, .global = &PBL_GS_OCRNV},
    {.key = "GS_OCRL", .conv = kAsWritten, .global = &PBL_GS_OCRL},
    {.key = "GS_LSDINI", .conv = kAsWritten, .global = &PBL_GS_LSDINI},
    {.key = "GS_LANG", .conv = kAsWritten, .global = &PBL_GS_LANG},
    {.key = "GS_BASE", .conv = kAsWritten, .global = &PBL_GS_BASE},
    {.key = "MOVE_USR", .conv = kAsWritten, .global = &PBL_MOVE_USR},
    {.key = "MOVE_PWD", .conv = kAsWritten, .global = &PBL_MOVE_PWD, .secret = true},
    {.key = "DEFPLAFAC", .conv = kAsWritten, .global = &PBL_DEFPLAFAC},
    {.key = "TRAYD_PRO", .conv = kAsWritten, .global = &PBL_TRAYD_PRO},
    {.key = "TRAYD_OK", .conv = kAsWritten, .global = &PBL_TRAYD_OK},
    {.key = "TRAYD_ERR", .conv = kAsWritten, .global = &PBL_TRAYD_ERR},
    {.key = "TRAYD_DEL", .conv = kAsWritten, .global = &PBL_TRAYD_DEL},
    {.key = "GRID_DOCU", .conv = kAsWritten, .global = &PBL_GRID_DOCU,
     .if_empty = "M_FACTURAS_RECIBIDAS"},
    {.key = "WEB_DIRID", .conv = kAsWritten, .global = &PBL_WEB_DIRID, .folder = true},
    {.key = "API_DIRID", .conv = kAsWritten, .global = &PBL_API_DIRID, .folder = true,
     .copy_from = "WEB_DIRID"},
    {.key = "DSCANTRAYS", .conv = kAsWritten, .global = &PBL_PATH_SCANTRAYS, .folder = true},
    {.key = "GS_LOCAL", .conv = kShort, .global = &PBL_GS_LOCAL},
    {.key = "GS_GRID", .conv = kShortLocale, .global = &PBL_GS_GRID},
    {.key = "OCR_ACTIVO", .conv = kShortLocale, .global = &PBL_OCR_ACTIVO},

    // libpq's own secrets, which ENTORNO.INI may carry: not stored, kept in
    // the server's own environment for libpq and out of every child's.
    {.key = "PGPASSWORD", .conv = kAsWritten, .secret = true},
    {.key = "PGPASSFILE", .conv = kAsWritten, .secret = true},
};
// clang-format on

template <typename T>
T NumberOf(const char* text) {
  return text ? static_cast<T>(std::strtol(text, nullptr, 10)) : T{};
}

}  // namespace

std::span<const Setting> SettingsTable() { return kSettings; }

const Setting* FindSetting(std::string_view upper_key) {
  for (const Setting& s : kSettings)
    if (upper_key == s.key) return &s;
  return nullptr;
}

void ResetSettings() {
  for (const Setting& s : kSettings) {
    std::visit(
        [&](auto global) {
          using T = std::remove_pointer_t<decltype(global)>;
          if constexpr (std::is_same_v<T, std::string>) {
            *global = s.start ? s.start : "";
          } else if constexpr (std::is_pointer_v<decltype(global)>) {
            *global = NumberOf<T>(s.start);
          }
        },
        s.global);
  }
}

void ApplyStartDefaults() {
  for (const Setting& s : kSettings) {
    if (!s.at_start) continue;
    std::visit(
        [&](auto global) {
          using T = std::remove_pointer_t<decltype(global)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (global->empty()) *global = s.at_start;
          } else if constexpr (std::is_pointer_v<decltype(global)>) {
            if (*global == 0) *global = NumberOf<T>(s.at_start);
          }
        },
        s.global);
  }
}
