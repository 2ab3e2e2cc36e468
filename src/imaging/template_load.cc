#include "imaging/template_load.h"

#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "templates/doc_type.h"
#include "templates/index_file.h"

bool IdocuReloadTest(const std::string& code) {
  const std::string c = platform::Trim(code);
  if (platform::IsNumericEs(c)) return platform::CDblEs(c) > 0;
  return !c.empty();
}

TemplateLoad LoadAreaTemplate(const std::string& idx_path, GENIDX& g) {
  if (!FP300_CARGAR_IDX(idx_path, g)) return TemplateLoad::kFirstFailed;
  if (g.POS_IDOCU < 0 && IdocuReloadTest(g.IDOCU)) {
    IDOCU_DEF def = FP100_CARGAR_UN_IDOCU(platform::Trim(g.IDOCU));
    nIDOCUS = 0;
    IDOCUS[0] = def;
    g.POS_IDOCU = 0;
    if (!FP300_CARGAR_IDX(idx_path, g)) return TemplateLoad::kSecondFailed;
  }
  return TemplateLoad::kLoaded;
}

std::optional<bool> LoadStageTemplate(const std::string& idx_path, GENIDX& g, const char* label) {
  g = GENIDX{};
  switch (LoadAreaTemplate(idx_path, g)) {
    case TemplateLoad::kFirstFailed:
      Err_Add(Es("No se pudo cargar la plantilla; el documento espera: ") + idx_path, 16, label);
      return false;
    case TemplateLoad::kSecondFailed:
      return true;
    case TemplateLoad::kLoaded:
      break;
  }
  return std::nullopt;
}
