#include "imaging/template_load.h"

#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "templates/doc_type.h"
#include "templates/index_file.h"

bool ShouldReloadDocumentType(const std::string& code) {
  const std::string c = platform::Trim(code);
  if (platform::IsNumericEs(c)) return platform::CDblEs(c) > 0;
  return !c.empty();
}

TemplateLoad LoadAreaTemplate(const std::string& idx_path, DocumentRecord& g) {
  if (!LoadIndexFile(idx_path, g)) return TemplateLoad::kFirstFailed;
  if (g.doc_type_pos < 0 && ShouldReloadDocumentType(g.doc_type)) {
    DocumentType def = LoadDocumentType(platform::Trim(g.doc_type));
    document_types.assign(1, def);
    g.doc_type_pos = 0;
    if (!LoadIndexFile(idx_path, g)) return TemplateLoad::kSecondFailed;
  }
  return TemplateLoad::kLoaded;
}

std::optional<bool> LoadStageTemplate(const std::string& idx_path, DocumentRecord& g,
                                      const char* label) {
  g = DocumentRecord{};
  switch (LoadAreaTemplate(idx_path, g)) {
    case TemplateLoad::kFirstFailed:
      ReportError(Es("No se pudo cargar la plantilla; el documento espera: ") + idx_path,
                  kFailureStyle, label);
      return false;
    case TemplateLoad::kSecondFailed:
      return true;
    case TemplateLoad::kLoaded:
      break;
  }
  return std::nullopt;
}
