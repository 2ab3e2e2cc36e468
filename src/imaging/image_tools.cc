#include "imaging/image_tools.h"

#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "shell/globals.h"

std::string ImageToolPath(const std::string& name) {
  auto& fs = *platform::Plat().fs;
  if (!PBL_DIR_APP.empty()) {
    std::string own = Folder(PBL_DIR_APP) + name;
    if (fs.FileExists(own)) return own;
  }
  std::string debian = "/usr/bin/" + name;
  if (fs.FileExists(debian)) return debian;
  return name;
}

std::string ImageArg(const std::string& path) {
  std::string p = platform::ToNativePath(path);
  if (!p.empty() && p[0] != '/') p = "./" + p;
  return platform::ShellQuote(p);
}

std::string ImageOutArg(const std::string& path) {
  return ImageArg(platform::ReplaceAll(path, "%", "%%"));
}

std::string Folder(const std::string& dir) {
  return dir.empty() ? dir : platform::WithTrailingSep(dir);
}
