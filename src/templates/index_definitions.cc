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
void TakeFields(const TOKENS& t, GENIDX_INDICE& ind) {
  auto field = [&t](int pos) {
    return pos <= t.nTOKENS ? platform::Trim(t.TOKEN[pos]) : std::string();
  };
  ind.ID = field(1);
  ind.DESCRIPCION = field(2);
  ind.TIPO = field(3);
  ind.LONGITUD = field(4);
  ind.FORMATO_TIPO = field(5);
  ind.MODO = field(6);
  ind.COND = field(7);
}

}  // namespace

bool FPBL_FP200_CARGAR_INDICES_NEW_IDOCU(GENIDX& W_GENIDX) {
  HourglassScope hourglass;
  try {
    W_GENIDX.nINDICES = -1;
    // A type code that is not a plain file name names no definition file
    // (the index file loader reports it).
    bool file_exists = false;
    std::string path;
    if (IsSafeTemplateCode(W_GENIDX.IDOCU)) {
      path = server_state.program_folder + "ind" + platform::Sep() + W_GENIDX.IDOCU + ".INI";
      file_exists = platform::Plat().fs->FileExists(path);
    }
    if (file_exists) {
      TOKENS tokens;
      for (int key = 1; key <= kMaxIndiceLines; ++key) {
        std::string value =
            platform::GetProfileString(path, "INDICES", std::to_string(key), kIndiceLineLen);
        if (value.empty()) break;
        FP900_CARGAR_TOKENS(value, "|", tokens);
        GENIDX_INDICE fields;
        TakeFields(tokens, fields);
        if (fields.ID.empty()) continue;
        const std::string id = platform::UCase(fields.ID);
        bool matched = false;
        for (int i = 0; i <= W_GENIDX.nINDICES; ++i) {
          GENIDX_INDICE& ind = W_GENIDX.INDICES[i];
          if (platform::UCase(platform::Trim(ind.ID)) != id) continue;
          matched = true;
          ind.ID = fields.ID;
          ind.DESCRIPCION = fields.DESCRIPCION;
          ind.TIPO = fields.TIPO;
          ind.LONGITUD = fields.LONGITUD;
          ind.FORMATO_TIPO = fields.FORMATO_TIPO;
          ind.MODO = fields.MODO;
          ind.COND = fields.COND;
        }
        if (matched) continue;
        if (W_GENIDX.nINDICES >= kMaxIndices)
          throw platform::RuntimeError(Es("Subíndice fuera del intervalo: más de ") +
                                       std::to_string(kMaxIndices + 1) + Es(" índices"));
        W_GENIDX.INDICES[++W_GENIDX.nINDICES] = fields;
      }
    }
    if (platform::LeadingNumber(settings.index_list_table) > 0 && !file_exists)
      FP200_CARGAR_XW_LISIND_INDICES(W_GENIDX);
    if (platform::LeadingNumber(settings.index_label_tables) > 0 && !file_exists)
      FP200_CARGAR_GI_DOCU_NOMETI_INDICES(W_GENIDX);
    return true;
  } catch (const std::exception& e) {
    hourglass.Default();
    Err_Add(platform::ErrorText(e), 16, "Error_FPBL_FP200_CARGAR_INDICES_NEW_IDOCU:");
    return false;
  }
}
