#include "runtime/settings.h"

#include <cstdlib>
#include <type_traits>

Settings settings;

namespace {

// The title of the engine's main window when OCRVER does not name it.
constexpr const char* kFineReaderTitle = "ABBYY FineReader 10 Corporate Edition";

using enum SettingConv;

// One row per key; settings.h says what each global is for.
// clang-format off
const Setting kSettings[] = {
    // Keys that the server acts on.
    {.key = "TEST", .conv = kAsWritten, .member = &Settings::trace_all},
    {.key = "FINE_END", .conv = kTrimmed, .member = &Settings::engine_max_age, .if_empty = "600"},
    {.key = "OCR_!UTF8", .conv = kByte, .member = &Settings::engine_texts_not_utf8},
    {.key = "OCRSESION", .conv = kNumberText, .member = &Settings::ocr_session, .if_empty = "1"},
    {.key = "QORP", .conv = kByte, .member = &Settings::skip_page_ocr},
    {.key = "OCRVER", .conv = kTrimmed, .member = &Settings::engine_window_title, .at_start = kFineReaderTitle},
    {.key = "OCRLANG", .conv = kTrimmed, .member = &Settings::engine_language, .at_start = "SPANISH"},
    {.key = "OCRMODO", .conv = kByte, .member = &Settings::engine_on_demand},
    {.key = "OCRNOMERGE", .conv = kNumberText, .member = &Settings::one_image_per_area},
    {.key = "GS_OCRMAX", .conv = kShort, .member = &Settings::engine_batch_size, .at_start = "1"},
    {.key = "GS_OCRDIR", .conv = kTrimmed, .member = &Settings::ocr_folder, .folder = true},
    {.key = "GS_OCRF", .conv = kAsWritten, .member = &Settings::engine_command},
    {.key = "DSCAN2PDF", .conv = kAsWritten, .member = &Settings::work_queue_folder, .folder = true},
    {.key = "DSCAN2BD", .conv = kAsWritten, .member = &Settings::connection_log_folder, .folder = true},
    {.key = "PLAFAC", .conv = kAsWritten, .member = &Settings::supplier_plan_rules},
    {.key = "XW_LISIND", .conv = kAsWritten, .member = &Settings::index_list_table},
    {.key = "GI_DOCU", .conv = kAsWritten, .member = &Settings::index_label_tables},
    {.key = "WEB", .conv = kAsWritten, .member = &Settings::tenant},
    {.key = "EMPRESA", .conv = kAsWritten, .member = &Settings::company},
    {.key = "TCP_SERV", .conv = kAsWritten, .member = &Settings::db_server},
    {.key = "TCP_PORT", .conv = kAsWritten, .member = &Settings::db_port},
    {.key = "TCP_USU", .conv = kAsWritten, .member = &Settings::db_user},
    {.key = "TCP_PASS", .conv = kAsWritten, .member = &Settings::db_password, .secret = true},
    {.key = "MOVE_SVR", .conv = kAsWritten, .member = &Settings::move_server},
    {.key = "MOVE_ID", .conv = kAsWritten, .member = &Settings::move_id},
    // Seconds after which a waited-for child process is given up and ended
    // (600 when missing, 0 or negative).
    {.key = "RUNWAITMAX", .conv = kSeconds, .member = &Settings::child_wait_seconds},
    // 1 = several servers share the work-queue folder, coordinated by claims
    // in the central PostgreSQL database named by TCP_SERV. Longer than the
    // ten key columns: written whole, a blank, then the value.
    {.key = "MULTISERVIDOR", .conv = kByte, .member = &Settings::several_servers},
    // With several servers: seconds that a claim lasts unless its holder
    // renews it (60 when missing, 0 or negative); then another server takes
    // the document over.
    {.key = "ARRIENDO", .conv = kSeconds, .member = &Settings::claim_lease_seconds},
    // For office scans: 0 cuts the areas where the template says (no page
    // registration), 0 writes values as read (no cross-checks).
    {.key = "OCRALINEA", .conv = kNumberText, .member = &Settings::register_pages, .if_empty = "1"},
    {.key = "OCRCORRIGE", .conv = kNumberText, .member = &Settings::cross_check_values, .if_empty = "1"},
    // 0: the tax QR codes printed on the pages are not read.
    {.key = "LEERQR", .conv = kNumberText, .member = &Settings::read_tax_qr, .if_empty = "1"},
    // 1: a document with page OCR has its areas read from the page's own
    // words where these settle its values; 0 (or where they do not) the
    // mosaic is cut and read.
    {.key = "OCRPALABRA", .conv = kNumberText, .member = &Settings::areas_from_page_words, .if_empty = "1"},

    // Keys accepted and stored but read by no operation.
    {.key = "FTPWEB", .conv = kTrimmed, .member = &Settings::ftp_web, .folder = true},
    {.key = "QORPLENK", .conv = kTrimmed, .member = &Settings::qorplenk},
    {.key = "OCR2SVR", .conv = kTrimmed, .member = &Settings::ocr_second_server},
    {.key = "GS_DIMP", .conv = kTrimmed, .member = &Settings::gs_dimp},
    {.key = "GESTORIA", .conv = kTrimmed, .member = &Settings::gestoria},
    {.key = "GDECIMAL", .conv = kTrimmed, .member = &Settings::gdecimal},
    {.key = "GOPCINI", .conv = kTrimmed, .member = &Settings::gopcini},
    {.key = "GS_OCRNV", .conv = kTrimmed, .member = &Settings::gs_ocrnv},
    {.key = "GS_OCRL", .conv = kAsWritten, .member = &Settings::gs_ocrl},
    {.key = "GS_LSDINI", .conv = kAsWritten, .member = &Settings::gs_lsdini},
    {.key = "GS_LANG", .conv = kAsWritten, .member = &Settings::gs_lang},
    {.key = "GS_BASE", .conv = kAsWritten, .member = &Settings::gs_base},
    {.key = "MOVE_USR", .conv = kAsWritten, .member = &Settings::move_user},
    {.key = "MOVE_PWD", .conv = kAsWritten, .member = &Settings::move_password, .secret = true},
    {.key = "DEFPLAFAC", .conv = kAsWritten, .member = &Settings::default_plan},
    {.key = "TRAYD_PRO", .conv = kAsWritten, .member = &Settings::tray_processing},
    {.key = "TRAYD_OK", .conv = kAsWritten, .member = &Settings::tray_done},
    {.key = "TRAYD_ERR", .conv = kAsWritten, .member = &Settings::tray_failed},
    {.key = "TRAYD_DEL", .conv = kAsWritten, .member = &Settings::tray_deleted},
    {.key = "GRID_DOCU", .conv = kAsWritten, .member = &Settings::grid_documents,
     .if_empty = "M_FACTURAS_RECIBIDAS"},
    {.key = "WEB_DIRID", .conv = kAsWritten, .member = &Settings::web_id_folder, .folder = true},
    {.key = "API_DIRID", .conv = kAsWritten, .member = &Settings::api_id_folder, .folder = true,
     .copy_from = "WEB_DIRID"},
    {.key = "DSCANTRAYS", .conv = kAsWritten, .member = &Settings::scan_trays_folder, .folder = true},
    {.key = "GS_LOCAL", .conv = kShort, .member = &Settings::gs_local},
    {.key = "GS_GRID", .conv = kShortLocale, .member = &Settings::gs_grid},
    {.key = "OCR_ACTIVO", .conv = kShortLocale, .member = &Settings::ocr_active},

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

void ResetSettings() { settings = Settings{}; }

void ApplyStartDefaults() {
  for (const Setting& s : kSettings) {
    if (!s.at_start) continue;
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), std::string Settings::*>) {
            if ((settings.*member).empty()) settings.*member = s.at_start;
          } else if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
            using T = std::remove_reference_t<decltype(settings.*member)>;
            if (settings.*member == 0) settings.*member = NumberOf<T>(s.at_start);
          }
        },
        s.member);
  }
}
