// The settings of ENTORNO.INI: one member per key, with its default beside it,
// in one record that the loader fills once at start-up and everything else
// reads (db_server is emptied when the operator chooses to work without the
// database). Texts are Windows-1252; folders end with the separator when set.
// The table kSettings (settings.cc) is the one list of the keys: each row
// says how its value is converted, which member it fills, its after-reading
// defaults and whether it is a secret; the loader, the start-up defaults and
// the masking of passwords all walk it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct Settings {
  // Keys that the server acts on.
  std::string trace_all;       // TEST: numeric prefix not 0 = every trace line is written
  std::string engine_max_age;  // FINE_END: greatest age of one OCR engine process, seconds ("600")
  uint8_t engine_texts_not_utf8 = 0;  // OCR_!UTF8: 0 = engine texts are UTF-8 and are converted
  std::string ocr_session;            // OCRSESION: number naming the hot folder "<n>_QORSCAN" ("1")
  uint8_t skip_page_ocr = 0;        // QORP: 1 = skip the page OCR request and text assembly stages
  std::string engine_window_title;  // OCRVER: title of the engine's main window
  std::string engine_language;      // OCRLANG: "ENGLISH" selects the engine's English window texts
  uint8_t engine_on_demand = 0;     // OCRMODO: 0 = engine always running; else started on demand
  std::string one_image_per_area;   // OCRNOMERGE: "1" = one image per area; else one mosaic
  int16_t engine_batch_size = 0;    // GS_OCRMAX: batch size of images handed to the engine
  std::string ocr_folder;           // GS_OCRDIR: the OCR work folder
  std::string engine_command;       // GS_OCRF: command line that starts the OCR engine
  std::string work_queue_folder;    // DSCAN2PDF: the work-queue folder
  std::string connection_log_folder;  // DSCAN2BD: parent folder of "LOG/korveld.log"
  std::string supplier_plan_rules;    // PLAFAC: not empty = supplier-plan rules on
  std::string index_list_table;       // XW_LISIND: > 0 = index definitions from table XW_LISIND
  std::string index_label_tables;     // GI_DOCU: > 0 = index definitions from GI_DOCU_NOMETI
  std::string tenant;                 // WEB: tenant key of the database rows
  std::string company;                // EMPRESA: company key of the database rows
  std::string db_server;              // TCP_SERV: database server ("sqlite:<file>" = embedded)
  std::string db_port;                // TCP_PORT: database port
  std::string db_user;                // TCP_USU: database user
  std::string db_password;            // TCP_PASS: database password (never traced, never exported)
  std::string move_server;            // MOVE_SVR: traced after reading
  std::string move_id;                // MOVE_ID: traced after reading
  std::string register_pages =
      "1";  // OCRALINEA: "0" = areas cut where the template says ("1": registered)
  std::string cross_check_values =
      "1";  // OCRCORRIGE: "0" = values written as read ("1": cross-checks)
  int32_t child_wait_seconds =
      600;  // RUNWAITMAX: seconds after which a waited-for child is given up and ended (600)
  std::string read_tax_qr = "1";  // LEERQR: "0" = the pages' tax QR codes are not read
  std::string areas_from_page_words =
      "1";  // OCRPALABRA: "0" = areas always cut and read again ("1": page words where they settle)
  uint8_t several_servers =
      0;  // MULTISERVIDOR: 1 = several servers over one work queue, coordinated in PostgreSQL
  int32_t claim_lease_seconds =
      60;  // ARRIENDO: seconds a server's claim on a document lasts without being renewed (60)

  // Keys accepted and stored but read by nothing: clients' tools write them
  // into the same file.
  std::string ftp_web;            // FTPWEB
  std::string qorplenk;           // QORPLENK
  std::string ocr_second_server;  // OCR2SVR
  std::string gs_dimp;            // GS_DIMP
  std::string gestoria;           // GESTORIA
  std::string gdecimal;           // GDECIMAL
  std::string gopcini;            // GOPCINI
  std::string gs_ocrnv;           // GS_OCRNV
  std::string gs_ocrl;            // GS_OCRL
  std::string gs_lsdini;          // GS_LSDINI
  std::string gs_lang;            // GS_LANG
  std::string gs_base;            // GS_BASE
  std::string move_user;          // MOVE_USR
  std::string move_password;      // MOVE_PWD
  std::string default_plan;       // DEFPLAFAC
  std::string tray_processing;    // TRAYD_PRO
  std::string tray_done;          // TRAYD_OK
  std::string tray_failed;        // TRAYD_ERR
  std::string tray_deleted;       // TRAYD_DEL
  std::string grid_documents;     // GRID_DOCU
  std::string web_id_folder;      // WEB_DIRID
  std::string api_id_folder;      // API_DIRID
  std::string scan_trays_folder;  // DSCANTRAYS
  int16_t gs_local = 0;           // GS_LOCAL
  int16_t gs_grid = 0;            // GS_GRID
  int16_t ocr_active = 0;         // OCR_ACTIVO
};

// The server's settings; tests change them inside a ScopedSettings.
extern Settings settings;

// How the loader turns the text of a line (from character 11) into its member.
enum class SettingConv {
  kAsWritten,    // the raw value from character 11, spaces kept
  kTrimmed,      // spaces removed at both ends
  kNumberText,   // numeric prefix, written back in the default number form ("03" -> "3")
  kByte,         // numeric prefix, rounded halves to even, 0..255 or a failure
  kShort,        // numeric prefix, rounded halves to even, 16-bit signed or a failure
  kShortLocale,  // Spanish form (decimal comma), rounded, 16-bit; empty or not numeric fails
  kSeconds,      // numeric prefix, rounded; below 1 gives the default
};

// The member of Settings that a key fills; std::monostate for a key the
// server only passes on (libpq's own keys).
using SettingTarget = std::variant<std::monostate, std::string Settings::*, uint8_t Settings::*,
                                   int16_t Settings::*, int32_t Settings::*>;

struct Setting {
  const char* key;  // upper case, at most 10 characters but for MULTISERVIDOR (written whole)
  SettingConv conv;
  SettingTarget member = {};
  const char* if_empty = nullptr;   // after reading: given when the text is empty after trimming
  const char* at_start = nullptr;   // given by the start-up after loading when still empty or 0
  bool folder = false;              // after reading: a non-empty value ends with the separator
  const char* copy_from = nullptr;  // after reading: an empty value takes that key's value
  bool secret = false;              // a password: never traced, never exported, always masked
};

std::span<const Setting> SettingsTable();
// The row of an upper-case key; nullptr when the server does not know it.
const Setting* FindSetting(std::string_view upper_key);

// Every setting back to its default (tests).
void ResetSettings();

// The defaults that the start-up gives once the file is loaded (the at_start column).
void ApplyStartDefaults();

// Saves the settings and puts them back when it goes out of scope, so that a
// test may change any of them.
class ScopedSettings {
 public:
  ScopedSettings() : saved_(settings) {}
  ~ScopedSettings() { settings = saved_; }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  Settings saved_;
};
