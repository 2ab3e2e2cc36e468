#include "config/page_formats.h"

#include <exception>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/platform.h"

namespace {

struct Format {
  const char* name;                // ImageMagick's coder
  const char* extensions[2];       // upper case, with the dot
  std::string_view signatures[4];  // first bytes, any of them
};

using namespace std::string_view_literals;

const Format kFormats[] = {
    {"JPEG", {".JPG", ".JPEG"}, {"\xFF\xD8\xFF"sv}},
    {"PNG", {".PNG", nullptr}, {"\x89PNG\r\n\x1A\n"sv}},
    {"TIFF",
     {".TIF", ".TIFF"},
     {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv}},  // classic and BigTIFF
    {"GIF", {".GIF", nullptr}, {"GIF87a"sv, "GIF89a"sv}},
    {"PDF", {".PDF", nullptr}, {"%PDF-"sv}},
};

const Format* FormatOfName(const std::string& name) {
  const size_t dot = name.find_last_of("./\\");
  if (dot == std::string::npos || name[dot] != '.') return nullptr;
  const std::string ext = platform::UCase(name.substr(dot));
  for (const Format& f : kFormats) {
    for (const char* e : f.extensions)
      if (e && ext == e) return &f;
  }
  return nullptr;
}

}  // namespace

std::string PageFormatOfName(const std::string& name) {
  const Format* f = FormatOfName(name);
  return f ? f->name : "";
}

bool StartsAsFormat(std::string_view start, const std::string& format) {
  for (const Format& f : kFormats) {
    if (format != f.name) continue;
    for (std::string_view s : f.signatures)
      if (!s.empty() && start.substr(0, s.size()) == s) return true;
  }
  return false;
}

std::string PageContentProblem(const std::string& name, std::string_view start) {
  const Format* f = FormatOfName(name);
  if (!f)
    return "su nombre no dice un formato legible (.jpg, .jpeg, .png, .tif, .tiff, .gif, .pdf)";
  if (StartsAsFormat(start, f->name)) return "";
  return std::string("su contenido no es ") + f->name + ", como dice su nombre";
}

std::string PageFileProblem(const std::string& path) {
  std::string start;
  try {
    start = platform::Plat().fs->ReadStart(path, kFormatSignatureBytes);
  } catch (const std::exception&) {
    return "";
  }
  return PageContentProblem(path, start);
}
