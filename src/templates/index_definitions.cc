#include "templates/index_definitions.h"

#include <exception>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "runtime/ui.h"
#include "templates/safe_names.h"
#include "templates/tokens.h"

namespace {

constexpr int kMaxIndiceLines = 100;    // keys "1" .. "100" of [INDICES]
constexpr size_t kIndiceLineLen = 999;  // an [INDICES] value may be long

// The seven fields of an [INDICES] line, by token position (token 0 unused).
void TakeFields(const TokenList& t, IndexEntry& ind) {
  auto field = [&t](int pos) {
    return pos < std::ssize(t.items) ? platform::Trim(t.items[pos]) : std::string();
  };
  ind.id = field(1);
  ind.caption = field(2);
  ind.type = field(3);
  ind.length = field(4);
  ind.layout = field(5);
  ind.mode = field(6);
  ind.condition = field(7);
}

constexpr char kLabel[] = "Error_FPBL_FP200_CARGAR_INDICES_NEW_IDOCU:";

}  // namespace

bool LoadIndexDefinitions(DocumentRecord& record) {
  HourglassScope hourglass;
  try {
    record.indexes.clear();
    // A type code that is not a plain file name names no definition file
    // (the index file loader reports it).
    bool file_exists = false;
    std::string path;
    if (IsSafeTemplateCode(record.doc_type)) {
      path = server_state.program_folder + "ind" + platform::Sep() + record.doc_type + ".INI";
      file_exists = platform::Plat().fs->FileExists(path);
    }
    if (file_exists) {
      TokenList tokens;
      for (int key = 1; key <= kMaxIndiceLines; ++key) {
        std::string value =
            platform::GetProfileString(path, "INDICES", std::to_string(key), kIndiceLineLen);
        if (value.empty()) break;
        SplitTokens(value, "|", tokens);
        IndexEntry fields;
        TakeFields(tokens, fields);
        if (fields.id.empty()) continue;
        const std::string id = platform::UCase(fields.id);
        bool matched = false;
        for (int i = 0; i < std::ssize(record.indexes); ++i) {
          IndexEntry& ind = record.indexes[i];
          if (platform::UCase(platform::Trim(ind.id)) != id) continue;
          matched = true;
          ind.id = fields.id;
          ind.caption = fields.caption;
          ind.type = fields.type;
          ind.length = fields.length;
          ind.layout = fields.layout;
          ind.mode = fields.mode;
          ind.condition = fields.condition;
        }
        if (matched) continue;
        if (std::ssize(record.indexes) > kMaxIndices)
          throw platform::RuntimeError(Es("Subíndice fuera del intervalo: más de ") +
                                       std::to_string(kMaxIndices + 1) + Es(" índices"));
        record.indexes.push_back(fields);
      }
    }
    if (platform::LeadingNumber(settings.index_list_table) > 0 && !file_exists)
      LoadIndexDefinitionsFromIndexList(record);
    if (platform::LeadingNumber(settings.index_label_tables) > 0 && !file_exists)
      LoadIndexDefinitionsFromLabelTables(record);
    return true;
  } catch (const std::exception& e) {
    hourglass.Default();
    ReportFailure(kLabel, e);
    return false;
  }
}
