#include "templates/template_text.h"

#include "platform/messages.h"
#include "platform/strings.h"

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
  }
  return true;
}
