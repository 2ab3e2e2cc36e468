#include "imaging/image_tools.h"

#include <exception>

#include "config/page_formats.h"
#include "imaging/magick.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"

std::string ImageToolPath(const std::string& name) {
  auto& fs = *platform::Plat().fs;
  if (!server_state.program_folder.empty()) {
    std::string own = Folder(server_state.program_folder) + name;
    if (fs.FileExists(own)) return own;
  }
  std::string debian = "/usr/bin/" + name;
  if (fs.FileExists(debian)) return debian;
  return name;
}

// The start-up's trace labels, under which the policy's absence is said.
constexpr char kMainLabel[] = "Error_Main";
constexpr char kMainNoteLabel[] = "Main";

bool UseImageMagickPolicy(const std::string& program_folder, const std::string& private_folder) {
  auto& fs = *platform::Plat().fs;
  const std::string installed = Folder(program_folder) + "imagemagick/";
  std::string folder = installed;
  bool ok = true;
  try {
    if (!fs.FileExists(installed + "policy.xml")) {
      if (private_folder.empty())
        throw platform::RuntimeError(Es("no hay carpeta propia donde dejar su copia"));
      folder = Folder(private_folder);
      fs.WriteAll(folder + "policy.xml", magick::PolicyText());
      AddTraceLine(kMainNoteLabel, 1,
                   Es("No se encuentra la política de ImageMagick ") + installed +
                       Es("policy.xml; los programas que arranque usan la copia del programa en ") +
                       folder);
    }
    platform::GiveToChildren("MAGICK_CONFIGURE_PATH", fs.Resolve(folder));
    // The process's own library reads the same folder: a library that does
    // not take a policy set at run time (ImageMagick before Debian 12's
    // security updates) still reads the policy files of its folders.
    platform::SetEnv("MAGICK_CONFIGURE_PATH", fs.Resolve(folder));
  } catch (const std::exception& e) {
    ReportError(Es("Los programas de ImageMagick que arranque quedan sin la política ") +
                    installed + "policy.xml: " + platform::ErrorText(e),
                kFailureStyle, kMainLabel);
    ok = false;
  }
  if (!magick::PolicyInForce()) {
    ReportError(Es("La política de ImageMagick no rige en el servidor; no se leerá ninguna imagen"),
                kFailureStyle, kMainLabel);
    ok = false;
  }
  return ok;
}

namespace {

// A path as one literal argument of the format `format` (none: as its name
// says): "./" before a relative one.
std::string Literal(std::string p, const std::string& format) {
  if (!p.empty() && p[0] != '/') p = "./" + p;
  if (!format.empty()) p = platform::LCase(format) + ":" + p;
  return platform::ShellQuote(p);
}

// Characters of ImageMagick's file-name patterns.
bool HasPatternChars(const std::string& p) {
  return p.find_first_of("*?[]{}") != std::string::npos;
}

}  // namespace

std::string ImageFileArg(const std::string& path, ImageUse use) {
  if (use == ImageUse::kWrite) {
    const std::string out = DiskOutPath(path);
    return "-write " + Literal(platform::ReplaceAll(out, "%", "%%"), PageFormatOfName(out));
  }
  // The tools see the names as they are on disk; the server's names match
  // without regard to case («P1.JPG» finds «p1.jpg»).
  auto& fs = *platform::Plat().fs;
  const std::string on_disk = fs.Resolve(path);
  if (HasPatternChars(on_disk)) {
    throw platform::RuntimeError(Es("La imagen ") + path +
                                 Es(" no se puede leer: ImageMagick tomaría su nombre por un "
                                    "patrón (* ? [ ] { })"));
  }
  const std::string format = PageFormatOfName(on_disk);
  if (format.empty()) {
    throw platform::RuntimeError(Es("La imagen ") + path +
                                 " no se puede leer: " + PageContentProblem(on_disk, ""));
  }
  return Literal(on_disk, format);
}

std::string DiskOutPath(const std::string& path) {
  std::string p = platform::ToNativePath(path);
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return p;
  std::string dir = platform::Plat().fs->Resolve(p.substr(0, slash + 1));
  return platform::WithTrailingSep(dir) + p.substr(slash + 1);
}

std::string Folder(const std::string& dir) {
  return dir.empty() ? dir : platform::WithTrailingSep(dir);
}
