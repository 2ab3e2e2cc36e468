#include "templates/doc_type.h"

#include <exception>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/ui.h"
#include "templates/safe_names.h"

namespace {

// The definition file of a type: program folder, "IND/", code, ".INI". The
// file system finds "ind/" as well.
std::string DocTypePath(const std::string& idocu) {
  return server_state.program_folder + "IND" + platform::Sep() + idocu + ".INI";
}

}  // namespace

IDOCU_DEF FP100_CARGAR_UN_IDOCU(const std::string& IDOCU) {
  HourglassScope hourglass;
  IDOCU_DEF def;
  def.IDOCU = IDOCU;
  try {
    // A code that is not a plain file name names no file (the index file
    // loader reports it).
    if (!IsSafeTemplateCode(IDOCU)) return def;
    const std::string path = DocTypePath(IDOCU);
    struct Key {
      const char* name;
      std::string IDOCU_DEF::*field;
    };
    static const Key kKeys[] = {
        {"APP_ID", &IDOCU_DEF::APP_ID},
        {"DOC_TIPO", &IDOCU_DEF::DOC_TIPO},
        {"DOC_CAPTION", &IDOCU_DEF::DOC_CAPTION},
        {"SUBDOC_TIPO", &IDOCU_DEF::SUBDOC_TIPO},
        {"SUBDOC_CAPTION", &IDOCU_DEF::SUBDOC_CAPTION},
        {"SUBDOC_FILE", &IDOCU_DEF::SUBDOC_FILE},
        {"SUBDOC_FILE_DIR", &IDOCU_DEF::SUBDOC_FILE_DIR},
        {"SUBDOC_FILE_INDICE", &IDOCU_DEF::SUBDOC_FILE_INDICE},
        {"SUBDOC_INDICE", &IDOCU_DEF::SUBDOC_INDICE},
    };
    for (const Key& k : kKeys)
      def.*k.field = platform::Trim(platform::GetProfileString(path, "GENERAL", k.name));
  } catch (const std::exception& e) {
    hourglass.Default();
    Err_Add(platform::ErrorText(e), 16, "Error_FP100_CARGAR_UN_IDOCU:");
  }
  return def;
}
