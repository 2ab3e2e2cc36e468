// Settings globals: each key of ENTORNO.INI fills one process-wide global
// named PBL_ followed by the key (GS_OCRDIR fills PBL_DIR_OCR, DSCAN2PDF
// PBL_PATH_SCAN2PDF, DSCAN2BD PBL_PATH_SCAN2BD, DSCANTRAYS PBL_PATH_SCANTRAYS).
// Written once at start-up by FPBL0010_CARGAR_ENTORNO_INI, then only read
// (PBL_TCP_SERV is emptied when the operator chooses to work without the
// database). Texts are Windows-1252; folders end with the separator when set.
// The table kSettings (settings.cc) is the one list of the keys: each row
// says how its value is converted, which global it fills, its defaults and
// whether it is a secret; the loader, the reset, the start-up defaults and
// the masking of passwords all walk it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Keys that the server acts on.
extern std::string PBL_TEST;  // TEST: numeric prefix not 0 = every trace line is written
extern std::string
    PBL_FINE_END;               // FINE_END: greatest age of one OCR engine process, seconds ("600")
extern uint8_t PBL_OCR_NOUTF8;  // OCR_!UTF8: 0 = engine texts are UTF-8 and are converted
extern std::string PBL_OCRSESION;   // OCRSESION: number naming the hot folder "<n>_QORSCAN" ("1")
extern uint8_t PBL_QORP;            // QORP: 1 = skip the page OCR request and text assembly stages
extern std::string PBL_OCRVER;      // OCRVER: title of the engine's main window
extern std::string PBL_OCRLANG;     // OCRLANG: "ENGLISH" selects the engine's English window texts
extern uint8_t PBL_OCRMODO;         // OCRMODO: 0 = engine always running; else started on demand
extern std::string PBL_OCRNOMERGE;  // OCRNOMERGE: "1" = one image per area; else one mosaic
extern int16_t PBL_GS_OCRMAX;       // GS_OCRMAX: batch size of images handed to the engine
extern std::string PBL_DIR_OCR;     // GS_OCRDIR: the OCR work folder
extern std::string PBL_GS_OCRF;     // GS_OCRF: command line that starts the OCR engine
extern std::string PBL_PATH_SCAN2PDF;  // DSCAN2PDF: the work-queue folder
extern std::string PBL_PATH_SCAN2BD;   // DSCAN2BD: parent folder of "LOG/korveld.log"
extern std::string PBL_PLAFAC;         // PLAFAC: not empty = supplier-plan rules on
extern std::string PBL_XW_LISIND;      // XW_LISIND: > 0 = index definitions from table XW_LISIND
extern std::string PBL_GI_DOCU;        // GI_DOCU: > 0 = index definitions from GI_DOCU_NOMETI
extern std::string PBL_WEB;            // WEB: tenant key of the database rows
extern std::string PBL_EMPRESA;        // EMPRESA: company key of the database rows
extern std::string PBL_TCP_SERV;       // TCP_SERV: database server ("sqlite:<file>" = embedded)
extern std::string PBL_TCP_PORT;       // TCP_PORT: database port
extern std::string PBL_TCP_USU;        // TCP_USU: database user
extern std::string PBL_TCP_PASS;       // TCP_PASS: database password (never traced, never exported)
extern std::string PBL_MOVE_SVR;       // MOVE_SVR: traced after reading
extern std::string PBL_MOVE_ID;        // MOVE_ID: traced after reading
extern std::string
    PBL_OCRALINEA;  // OCRALINEA: "0" = areas cut where the template says ("1": registered)
extern std::string PBL_OCRCORRIGE;  // OCRCORRIGE: "0" = values written as read ("1": cross-checks)
extern int32_t PBL_RUNWAIT_MAX;  // RUNWAITMAX: seconds after which RUN_WAIT gives up a child (600)
extern uint8_t PBL_MULTISERVIDOR;  // MULTISERVIDOR: 1 = several servers over one work queue

// Keys accepted and stored but read by no operation.
extern std::string PBL_FTPWEB, PBL_QORPLENK, PBL_OCR2SVR, PBL_GS_DIMP, PBL_GESTORIA, PBL_GDECIMAL,
    PBL_GOPCINI, PBL_GS_OCRNV, PBL_GS_OCRL, PBL_GS_LSDINI, PBL_GS_LANG, PBL_GS_BASE, PBL_MOVE_USR,
    PBL_MOVE_PWD, PBL_DEFPLAFAC, PBL_TRAYD_PRO, PBL_TRAYD_OK, PBL_TRAYD_ERR, PBL_TRAYD_DEL,
    PBL_GRID_DOCU, PBL_WEB_DIRID, PBL_API_DIRID, PBL_PATH_SCANTRAYS;
extern int16_t PBL_GS_LOCAL, PBL_GS_GRID, PBL_OCR_ACTIVO;

// How the loader turns the text of a line (from character 11) into its global.
enum class SettingConv {
  kAsWritten,    // the raw value from character 11, spaces kept
  kTrimmed,      // spaces removed at both ends
  kNumberText,   // numeric prefix, written back in the default number form ("03" -> "3")
  kByte,         // numeric prefix, rounded halves to even, 0..255 or a failure
  kShort,        // numeric prefix, rounded halves to even, 16-bit signed or a failure
  kShortLocale,  // Spanish form (decimal comma), rounded, 16-bit; empty or not numeric fails
  kSeconds,      // numeric prefix, rounded; below 1 gives the start value
};

// The global a setting fills; std::monostate for a key the server only
// passes on (libpq's own keys).
using SettingTarget = std::variant<std::monostate, std::string*, uint8_t*, int16_t*, int32_t*>;

struct Setting {
  const char* key;  // upper case, at most 10 characters but for MULTISERVIDOR (written whole)
  SettingConv conv;
  SettingTarget global = {};
  const char* start = nullptr;      // the value before the file is read; nullptr = empty or 0
  const char* if_empty = nullptr;   // after reading: given when the text is empty after trimming
  const char* at_start = nullptr;   // given by Main after loading when still empty or 0
  bool folder = false;              // after reading: a non-empty value ends with the separator
  const char* copy_from = nullptr;  // after reading: an empty value takes that key's value
  bool secret = false;              // a password: never traced, never exported, always masked
};

std::span<const Setting> SettingsTable();
// The row of an upper-case key; nullptr when the server does not know it.
const Setting* FindSetting(std::string_view upper_key);

// Resets every settings global to its start value; tests.
void ResetSettings();

// The defaults that Main gives once the file is loaded (the at_start column).
void ApplyStartDefaults();
