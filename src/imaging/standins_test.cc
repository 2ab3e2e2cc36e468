// Weak stand-ins for procedures of other subsystems that have not landed yet,
// so that these tests link; the real definitions win as soon as they exist.
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "templates/genidx.h"
#include "templates/tokens.h"

#define WEAK __attribute__((weak))

WEAK void Err_Add(const std::string&, int16_t, const std::string&) {}
WEAK void ConnLog_Add(const std::string&, const std::string&) {}
WEAK std::string MaskSecrets(const std::string& t) { return t; }
WEAK void ResetLogs() {}
WEAK bool FP150_PATH_FILE_EXT(const std::string& path, std::string& folder, std::string& name,
                              std::string& ext) {
  size_t s = path.find_last_of("/\\");
  folder = s == std::string::npos ? "" : path.substr(0, s + 1);
  std::string file = s == std::string::npos ? path : path.substr(s + 1);
  size_t dot = file.find('.');
  name = file.substr(0, dot);
  ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  return true;
}
WEAK std::string FG810_OCR_UN_INDICE(GENIDX&, int16_t&, std::string&) { return ""; }
WEAK std::string FG888_LEE_FOCR(std::string& path) {
  auto& fs = *platform::Plat().fs;
  std::string out;
  if (fs.FileExists(path)) {
    std::string raw = fs.ReadAll(path), line;
    for (char c : raw) {
      if (c == '\n') {
        out += line + " \r\n";
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    if (!line.empty()) out += line + " \r\n";
  }
  return out + " \r\n";
}
WEAK bool FP900_CARGAR_TOKENS(const std::string& text, const std::string& sep, TOKENS& t) {
  t.nTOKENS = -1;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(sep, start);
    t.TOKEN[++t.nTOKENS] = text.substr(start, p == std::string::npos ? std::string::npos : p - start);
    if (p == std::string::npos) break;
    start = p + sep.size();
  }
  return true;
}
