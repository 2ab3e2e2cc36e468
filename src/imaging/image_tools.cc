#include "imaging/image_tools.h"

#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "runtime/globals.h"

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

namespace {

// A path as one literal argument: "./" before a relative one.
std::string Literal(std::string p) {
  if (!p.empty() && p[0] != '/') p = "./" + p;
  return platform::ShellQuote(p);
}

}  // namespace

std::string ImageArg(const std::string& path) {
  // The tools see the names as they are on disk; the server's names match
  // without regard to case («P1.JPG» finds «p1.jpg»).
  return Literal(platform::Plat().fs->Resolve(path));
}

std::string DiskOutPath(const std::string& path) {
  std::string p = platform::ToNativePath(path);
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return p;
  std::string dir = platform::Plat().fs->Resolve(p.substr(0, slash + 1));
  return platform::WithTrailingSep(dir) + p.substr(slash + 1);
}

std::string ImageOutArg(const std::string& path) {
  return Literal(platform::ReplaceAll(DiskOutPath(path), "%", "%%"));
}

std::string Folder(const std::string& dir) {
  return dir.empty() ? dir : platform::WithTrailingSep(dir);
}
