#include "templates/doc_type.h"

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

std::string DocumentTypeFilePath(const std::string& code) {
  return IsSafeTemplateCode(code) ? DocTypePath(code) : std::string();
}

DocumentType LoadDocumentType(const std::string& code) {
  HourglassScope hourglass;
  DocumentType def;
  def.code = code;
  constexpr char kLabel[] = "Error_FP100_CARGAR_UN_IDOCU:";
  RunReported(kLabel, {.cleanup = [&] { hourglass.Default(); }}, [&] {
    // A code that is not a plain file name names no file (the index file
    // loader reports it).
    if (!IsSafeTemplateCode(code)) return;
    const std::string path = DocTypePath(code);
    struct Key {
      const char* name;
      std::string DocumentType::*field;
    };
    static const Key kKeys[] = {
        {"APP_ID", &DocumentType::app_id},
        {"DOC_TIPO", &DocumentType::doc_kind},
        {"DOC_CAPTION", &DocumentType::caption},
        {"SUBDOC_TIPO", &DocumentType::template_folder},
        {"SUBDOC_CAPTION", &DocumentType::template_caption},
        {"SUBDOC_FILE", &DocumentType::template_file},
        {"SUBDOC_FILE_DIR", &DocumentType::template_file_folder},
        {"SUBDOC_FILE_INDICE", &DocumentType::template_file_index},
        {"SUBDOC_INDICE", &DocumentType::template_index},
    };
    for (const Key& k : kKeys)
      def.*k.field = platform::Trim(platform::GetProfileString(path, "GENERAL", k.name));
  });
  return def;
}
