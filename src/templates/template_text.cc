#include "templates/template_text.h"

#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/strings.h"

namespace {

// What the keys of an anchored area must hold, as the loader reads them: a
// measure in millimetres with decimal comma, a whole appearance number
// other than 0, HASTA_FIN 0 or 1. Empty: "" when `value` is right for `key`
// (or `key` is none of them), else what it must be.
std::string AnchorKeyProblem(const std::string& key, const std::string& value) {
  static const char* const kMeasures[] = {"ANCLA_MX", "ANCLA_MY", "ANCLA_MW",
                                          "ANCLA_MH", "ANCLA_DX", "ANCLA_DY"};
  if (value.empty()) return "";
  for (const char* m : kMeasures)
    if (key == m && !platform::IsNumericEs(value))
      return Es("una medida en milímetros con coma decimal («12,5»)");
  if (key == "ANCLA_N") {
    const bool whole = platform::IsNumericEs(value) && value.find(',') == std::string::npos;
    if (!whole || platform::CDblEs(value) == 0)
      return Es("un número de aparición: 1, 2... o -1 para la última");
  }
  if (key == "HASTA_FIN" && value != "0" && value != "1") return Es("0 o 1");
  return "";
}

}  // namespace

std::vector<std::string> TemplateLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < data.size()) {
    size_t e = data.find_first_of("\r\n", i);
    if (e == std::string::npos) e = data.size();
    lines.push_back(data.substr(i, e - i));
    i = e + 1;
    if (e < data.size() && data[e] == '\r' && i < data.size() && data[i] == '\n') ++i;
  }
  return lines;
}

bool CheckTemplateText(const std::string& data, std::string& error) {
  if (data.size() > kMaxTemplateBytes) {
    error = Es("el archivo mide más de 1 MiB; no parece una plantilla");
    return false;
  }
  if (data.find('\0') != std::string::npos) {
    error = Es("el archivo tiene bytes nulos; no es un archivo de texto");
    return false;
  }
  int n = 0;
  for (const std::string& l : TemplateLines(data)) {
    ++n;
    std::string t = platform::Trim(l);
    if (!t.empty() && t[0] == '[' && t.find(']') == std::string::npos) {
      error =
          Es("la línea ") + std::to_string(n) + Es(" abre una sección sin cerrarla con «]»: ") + t;
      return false;
    }
    const size_t eq = t.find('=');
    if (t.empty() || t[0] == '[' || eq == std::string::npos) continue;
    const std::string key = platform::UCase(platform::Trim(t.substr(0, eq)));
    std::string value = platform::Trim(t.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = platform::Trim(value.substr(1, value.size() - 2));
    if (const std::string must = AnchorKeyProblem(key, value); !must.empty()) {
      error = Es("la línea ") + std::to_string(n) + ": " + key + Es(" debe ser ") + must + ": " + t;
      return false;
    }
  }
  return true;
}
