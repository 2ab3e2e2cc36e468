#include "config/exchange_names.h"

#include <cstdint>
#include <cstdio>
#include <utility>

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

std::string WordBoxesHeading(std::string_view image_bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : image_bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "#PAGINA " + std::to_string(image_bytes.size()) + " " + hex;
}

bool PageCopyPath(const std::string& page, const std::string& base, bool one_page,
                  std::string& copy) {
  std::string folder, name, ext;
  if (!SplitPath(page, folder, name, ext)) return false;
  if (one_page) {
    size_t dot = ext.find_last_of('.');
    copy = settings.ocr_folder + base + "_OCR." +
           (dot == std::string::npos ? ext : ext.substr(dot + 1));
  } else {
    copy = settings.ocr_folder + name + "." + ext;
  }
  return true;
}

std::string PageCopyNameProblem(const std::string& page, const std::string& copy, bool one_page) {
  auto file_of = [](const std::string& p) {
    size_t sep = p.find_last_of("/\\");
    return sep == std::string::npos ? p : p.substr(sep + 1);
  };
  const std::string name = file_of(copy);
  const std::string up = platform::UCase(name);
  auto ends = [&](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (!ends(up, ".JPG") && !ends(up, ".PDF"))
    return "la p\xE1gina \xAB" + file_of(page) +
           "\xBB no es .jpg ni .pdf y el motor OCR no la leer\xED"
           "a";
  if (name.size() <= 4 || name[0] == '.')
    return "el nombre de la p\xE1gina \xAB" + file_of(page) +
           "\xBB no sirve para una copia en la carpeta OCR";
  if (one_page) return std::string();
  const std::string stem = up.substr(0, up.size() - 4);
  size_t area = stem.rfind("_AREA");
  bool own = ends(stem, "_OCR") || ends(stem, "_AREA");
  if (!own && area != std::string::npos && area + 5 < stem.size() && stem[area + 5] == '_') {
    own = area + 6 < stem.size();
    for (size_t i = area + 6; i < stem.size(); ++i) own = own && stem[i] >= '0' && stem[i] <= '9';
  }
  if (own)
    return "la p\xE1gina \xAB" + name +
           "\xBB lleva el nombre de un archivo del servidor en la carpeta OCR";
  return std::string();
}

std::string PageTextPath(const std::string& copy) {
  size_t sep = copy.find_last_of("/\\");
  size_t name_len = sep == std::string::npos ? copy.size() : copy.size() - sep - 1;
  if (name_len <= 4) return copy + ".txt";
  return TextBesideImage(copy);
}

std::string FindOnePageCopy(const std::string& base, bool (*may_be_there)(const std::string&)) {
  for (const char* ext : {".JPG", ".PDF"}) {
    std::string copy = settings.ocr_folder + base + "_OCR" + ext;
    if (may_be_there && !may_be_there(copy)) continue;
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

std::string QrTextsFileName(const std::string& idx_name) { return idx_name + ".qr"; }

bool NamesOneArea(const std::string& name) { return Has(name, "_AREA_"); }
bool NamesAreaMosaic(const std::string& name) { return Has(name, "_AREA."); }
bool NamesMosaicImage(const std::string& name) { return Has(name, "_AREA.JPG"); }

namespace {
constexpr std::string_view kSeparatorsHeading = "QORSCAN separadores";
}  // namespace

std::string MosaicSeparatorsComment(const std::vector<MosaicRows>& separators) {
  std::string out(kSeparatorsHeading);
  for (const MosaicRows& s : separators)
    out += " " + std::to_string(s.top) + "+" + std::to_string(s.height);
  return out;
}

bool ParseMosaicSeparators(std::string_view comment, std::vector<MosaicRows>& separators) {
  separators.clear();
  if (comment.substr(0, kSeparatorsHeading.size()) != kSeparatorsHeading) return false;
  std::string_view rest = comment.substr(kSeparatorsHeading.size());
  // Whole numbers of at most 9 digits: no overflow, whatever the comment says.
  auto number = [&rest](int64_t& v) {
    size_t n = 0;
    v = 0;
    while (n < rest.size() && n < 9 && rest[n] >= '0' && rest[n] <= '9')
      v = v * 10 + (rest[n++] - '0');
    rest.remove_prefix(n);
    return n > 0 && (rest.empty() || rest[0] < '0' || rest[0] > '9');
  };
  std::vector<MosaicRows> found;
  while (!rest.empty()) {
    MosaicRows r;
    if (rest[0] != ' ') return false;
    rest.remove_prefix(1);
    if (!number(r.top) || rest.empty() || rest[0] != '+') return false;
    rest.remove_prefix(1);
    if (!number(r.height) || r.height == 0) return false;
    found.push_back(r);
  }
  separators = std::move(found);
  return true;
}
