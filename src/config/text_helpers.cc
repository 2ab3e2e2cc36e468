#include "config/text_helpers.h"

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "runtime/logs.h"

std::string Utf8ToText(const std::string& bytes) { return platform::Utf8ToCp1252(bytes); }

void ConvertUtf8File(const std::string& source, const std::string& target) {
  platform::FileSystem& fs = *platform::Plat().fs;
  int64_t n = fs.FileLen(source);  // a missing source fails here, to the caller
  std::string text = n >= 1 ? Utf8ToText(fs.ReadAll(source)) : std::string();
  fs.WriteAll(target, text + "\r\n");
}

bool SplitPath(const std::string& path, std::string& folder, std::string& name, std::string& ext) {
  constexpr char kLabel[] = "Error_FP150_PATH_FILE_EXT:";
  return RunReported(kLabel, false, [&] {
    folder.clear();
    name.clear();
    ext.clear();
    // The last separator of either kind ends the folder.
    size_t s = path.find_last_of("/\\");
    std::string file = path;
    if (s != std::string::npos) {
      folder = path.substr(0, s + 1);
      file = path.substr(s + 1);
    }
    // The split is made at the first "." of the file part.
    size_t dot = file.find('.');
    if (dot != std::string::npos) {
      ext = file.substr(dot + 1);
      name = file.substr(0, dot);
    }
    if (name.empty()) name = file;
    return true;
  });
}
