#include "config/exchange_names.h"

#include "config/text_helpers.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "runtime/settings.h"

namespace {

bool Has(const std::string& name, const char* part) {
  return platform::UCase(name).find(part) != std::string::npos;
}

}  // namespace

std::string TextBesideImage(const std::string& image) {
  return image.substr(0, image.size() >= 4 ? image.size() - 4 : 0) + ".txt";
}

std::string WordBoxesBesideImage(const std::string& image) {
  return image.substr(0, image.size() >= 4 ? image.size() - 4 : 0) + ".pal";
}

bool PageCopyPath(const std::string& page, const std::string& base, bool one_page,
                  std::string& copy) {
  std::string folder, name, ext;
  if (!FP150_PATH_FILE_EXT(page, folder, name, ext)) return false;
  if (one_page) {
    size_t dot = ext.find_last_of('.');
    copy = PBL_DIR_OCR + base + "_OCR." + (dot == std::string::npos ? ext : ext.substr(dot + 1));
  } else {
    copy = PBL_DIR_OCR + name + "." + ext;
  }
  return true;
}

std::string PageTextPath(const std::string& copy) {
  size_t sep = copy.find_last_of("/\\");
  size_t name_len = sep == std::string::npos ? copy.size() : copy.size() - sep - 1;
  if (name_len <= 4) return copy + ".txt";
  return TextBesideImage(copy);
}

std::string FindOnePageCopy(const std::string& base) {
  for (const char* ext : {".JPG", ".PDF"}) {
    std::string copy = PBL_DIR_OCR + base + "_OCR" + ext;
    if (platform::Plat().fs->FileExists(copy)) return copy;
  }
  return std::string();
}

std::string AreaFileName(const std::string& idx_name, int k, const std::string& ext) {
  return idx_name + "_AREA_" + std::to_string(k) + ext;
}

std::string MosaicFileName(const std::string& idx_name, const std::string& ext) {
  return idx_name + "_AREA" + ext;
}

bool NamesOneArea(const std::string& name) { return Has(name, "_AREA_"); }
bool NamesAreaMosaic(const std::string& name) { return Has(name, "_AREA."); }
bool NamesMosaicImage(const std::string& name) { return Has(name, "_AREA.JPG"); }
