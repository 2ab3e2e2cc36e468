#include "imaging/area_cut.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "config/exchange_names.h"
#include "config/page_formats.h"
#include "config/text_helpers.h"
#include "imaging/anchored_areas.h"
#include "imaging/image_properties.h"
#include "imaging/image_tools.h"
#include "imaging/magick.h"
#include "imaging/registration.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "tax_qr/qr_decode.h"

namespace {

// Each page's registration, and the QR codes read on each page.
constexpr char kRegistrationLabel[] = "OCRALINEA";
constexpr char kQrLabel[] = "QR";

// The trace label of every report of the cut.
constexpr char kCutLabel[] = "Error_FG100_OCR_UN_IDX_v:";

constexpr int kNoPage = -9999;

// The mosaic's JPEG quality when its first piece has none (ImageMagick's).
constexpr int kDefaultQuality = 92;

std::string Num(int64_t v) { return std::to_string(v); }

int64_t RoundPixels(double v) { return static_cast<int64_t>(platform::RoundHalfEven(v)); }

void DeleteIfExists(const std::string& path) {
  auto& fs = *platform::Plat().fs;
  if (fs.FileExists(path)) fs.Delete(path);
}

// An area of one image per area that could not be cut gets an empty text in
// place of the engine's, so that its document is indexed (the area reads as
// empty) instead of waiting for a text that never comes.
void WriteEmptyAreaText(const std::string& ocr, const std::string& idx_name, int k) {
  DeleteIfExists(ocr + AreaFileName(idx_name, k, ".jpg"));
  platform::Plat().fs->WriteAll(ocr + AreaFileName(idx_name, k, ".txt"), "");
}

// Moves a finished file; across file systems (TEMP on another disk) by a copy
// that appears under its final name only when complete.
void MoveFile(const std::string& from, const std::string& to) {
  auto& fs = *platform::Plat().fs;
  try {
    fs.Rename(from, to);
  } catch (const std::exception&) {
    fs.Copy(from, to);
    fs.Delete(from);
  }
}

// An image of the cut in the TEMP folder, on its way to the OCR work folder:
// named by the server (k -1: the mosaic).
std::string TempImage(const std::string& temp, int k) {
  const std::string own = "qorscan_" + std::to_string(server_state.pid);
  return temp + (k < 0 ? MosaicFileName(own, ".jpg") : AreaFileName(own, k, ".jpg"));
}

void Run(const std::string& cmd) {
  int16_t style = 0;
  RunAndWait(cmd, style);
}

}  // namespace

int AreaPageNumber(const DocumentRecord& g, int k) {
  const TemplateArea& a = AreaAt(g, k);
  if (a.page == kNoPage) return 0;
  if (a.page > 0) return a.page;
  int p = static_cast<int>(g.pages.size()) + a.page + 1;
  if (p <= 0) p = static_cast<int>(g.pages.size());
  return p;
}

bool AreaHasIndex(const DocumentRecord& g, int k) {
  const std::string& name = AreaAt(g, k).name;
  for (int m = 0; m < std::ssize(g.indexes); ++m) {
    if (g.indexes[m].area == name && g.indexes[m].mark >= 0) return true;
  }
  return false;
}

bool AreaTakesPiece(const DocumentRecord& g, int k) {
  const std::string& name = AreaAt(g, k).name;
  if (name.empty() || AreaPageNumber(g, k) <= 0) return false;
  for (int j = 0; j < k; ++j) {
    if (g.areas[j].name == name && AreaPageNumber(g, j) > 0) return false;
  }
  return AreaHasIndex(g, k);
}

bool AreaSelected(const DocumentRecord& g, int k, std::string* page_image) {
  const TemplateArea& a = AreaAt(g, k);
  if (!AreaTakesPiece(g, k)) return false;
  int p = AreaPageNumber(g, k);
  if (p - 1 > kMaxPages) {
    throw platform::RuntimeError(Es("El área ") + a.name + Es(" señala la página ") + Num(p) +
                                 Es(", fuera de la lista de páginas"));
  }
  if (p > std::ssize(g.pages)) return false;  // the document has fewer pages
  const std::string& page = g.pages[p - 1];
  if (page.empty()) return false;
  if (page_image) *page_image = page;
  return true;
}

bool AreaDocName(const std::string& path_idx, std::string& name) {
  std::string folder, first, ext;
  if (!SplitPath(path_idx, folder, first, ext)) return false;
  size_t s = path_idx.find_last_of("/\\");
  std::string file = s == std::string::npos ? path_idx : path_idx.substr(s + 1);
  if (file.size() > 4 && platform::EqualsNoCase(file.substr(file.size() - 4), ".idx")) {
    file.resize(file.size() - 4);
  }
  name = file;
  return !name.empty();
}

bool AnyAreaSelected(const DocumentRecord& g) {
  for (int k = 0; k < std::ssize(g.areas); ++k)
    if (AreaSelected(g, k)) return true;
  return false;
}

int OcrNoMergeMode() {
  if (!platform::IsNumericEs(settings.one_image_per_area)) {
    throw platform::RuntimeError("El ajuste OCRNOMERGE (" + settings.one_image_per_area +
                                 Es(") no es un número"));
  }
  const double v = platform::RoundHalfEven(platform::CDblEs(settings.one_image_per_area));
  return std::fabs(v) < 1e9 ? static_cast<int>(v) : 0;  // only 1 means one image per area
}

int64_t WholePart15(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return static_cast<int64_t>(std::trunc(std::strtod(buf, nullptr)));
}

namespace {

// The texts of the QR codes on a decoded page: read from its 8-bit samples
// (a page read whole by ImageMagick has none, and gives none).
std::vector<std::string> PageQrTexts(const magick::Page& page, const ImageProperties& props) {
  std::vector<std::string> texts;
  const unsigned char* data = nullptr;
  int width = 0, height = 0, components = 0;
  if (!page.ok() || !page.Samples(data, width, height, components)) return texts;
  for (tax_qr::DecodedQr& q : tax_qr::DecodeQrCodes(data, width, height, components, props.dpi_x))
    if (q.readable && !q.text.empty()) texts.push_back(std::move(q.text));
  return texts;
}

// The pages of one document, each read and measured once and decoded at most
// once, however many areas lie on it.
class DocumentPages {
 public:
  struct Entry {
    std::string bytes;
    std::string format;  // as its name says
    ImageProperties props;
    std::shared_ptr<const magick::Page> decoded;
    int mosaic_page = -1;  // its index among the mosaic job's pages

    // The page decoded for its crops, once.
    const magick::Page& Decoded() {
      if (!decoded) decoded = std::make_shared<const magick::Page>(bytes, format);
      return *decoded;
    }

    // The page's crop, as a JPEG; empty when ImageMagick cannot cut it.
    std::string Crop(const AreaRect& r) {
      return Decoded().CropJpeg(r.w, r.h, r.x, r.y, r.rotate, r.straighten, r.out_w, r.out_h);
    }
  };

  Entry& Get(const std::string& page) {
    auto& fs = *platform::Plat().fs;
    const std::string key = fs.Resolve(page);
    auto it = pages_.find(key);
    if (it != pages_.end()) return it->second;
    Entry& e = pages_[key];
    e.format = PageFormatOfName(key);
    try {
      if (fs.FileExists(key)) e.bytes = fs.ReadAll(key);
    } catch (const std::exception&) {
      // An unreadable page has no resolution: its areas are not cut.
    }
    e.props = ImagePropertiesOfBytes(e.bytes, e.format);
    return e;
  }

 private:
  std::map<std::string, Entry> pages_;
};

// A separator image of the program folder with its properties and its
// grey pixels, read once for all documents and read again only when the
// file changes.
struct Separator {
  std::string bytes;
  ImageProperties props;
  std::shared_ptr<const magick::GreyPicture> grey;  // null: not an image
  int quality = 0;
};

const Separator& SeparatorImage(const std::string& path) {
  struct Cached {
    int64_t len = -1, mtime = -1;
    Separator image;
  };
  static std::map<std::string, Cached> cache;
  auto& fs = *platform::Plat().fs;
  const int64_t len = fs.FileExists(path) ? fs.FileLen(path) : -1;
  const int64_t mtime = len >= 0 ? platform::FileModTime(path) : -1;
  Cached& c = cache[path];
  if (c.len != len || c.mtime != mtime || len < 0) {
    c.len = len;
    c.mtime = mtime;
    c.image.bytes = len >= 0 ? fs.ReadAll(path) : std::string();
    const std::string format = PageFormatOfName(path);
    c.image.props = ImagePropertiesOfBytes(c.image.bytes, format);
    auto grey = std::make_shared<magick::GreyPicture>();
    c.image.grey.reset();
    c.image.quality = 0;
    if (!c.image.bytes.empty()) {
      const magick::Page page(c.image.bytes, format);
      if (page.Grey(*grey)) c.image.grey = std::move(grey);
      c.image.quality = page.Quality();
    }
  }
  return c.image;
}

// The mosaic of one document, planned on the loop's thread and made on any:
// each counted area's picture (cut from its page, when it has a measured
// page) followed by its separator, composed from the pages' 8-bit samples
// and encoded once, with the separators' rows in its comment. Where a
// picture goes depends on whether its cut succeeds, so the layout is made
// here with the pictures.
struct MosaicJob {
  struct Slot {
    int page = -1;  // index into pages; -1: no picture, only the separator
    // A picture left out (its text comes from elsewhere): white, so that
    // the others lie and encode exactly as in the whole mosaic.
    bool blank = false;
    AreaRect box;
    int64_t height = 0;  // the picture's room in the layout
    std::string cut_error;
    std::shared_ptr<const magick::GreyPicture> separator;  // null: unreadable
    int separator_dpi_x = 0, separator_dpi_y = 0, separator_quality = 0;
    int64_t separator_height = 0;
    int64_t gap = 0;  // after the separator, before the next area
  };
  std::vector<std::string> pages;    // page bytes
  std::vector<std::string> formats;  // as the pages' names say
  std::vector<ImageProperties> props;
  // Pages already decoded on the loop's thread (for their QR codes), by the
  // same index; null: decoded here.
  std::vector<std::shared_ptr<const magick::Page>> decoded_pages;
  std::vector<Slot> slots;
  // Made by Make():
  std::vector<std::string> cut_errors;  // one per picture that could not be cut
  int pictures = 0;

  std::string Make() {
    std::vector<std::shared_ptr<const magick::Page>> decoded = decoded_pages;
    decoded.resize(pages.size());
    std::vector<magick::GreyPicture> crops;
    crops.reserve(slots.size());
    std::vector<magick::GreyPiece> laid;
    laid.reserve(2 * slots.size());
    std::vector<MosaicRows> separators;
    // The first piece's resolution and JPEG quality, as convert's mosaic
    // had them.
    int dpi_x = 0, dpi_y = 0, quality = 0;
    int64_t y = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
      const Slot& s = slots[i];
      if (i > 0) y += slots[i - 1].gap;
      if (s.page >= 0) {
        auto& page = decoded[s.page];
        if (!page) page = std::make_shared<const magick::Page>(pages[s.page], formats[s.page]);
        const AreaRect& r = s.box;
        magick::GreyPicture& crop = crops.emplace_back();
        if (page->CropGrey(r.w, r.h, r.x, r.y, r.rotate, r.straighten, r.out_w, r.out_h, crop)) {
          if (laid.empty()) {
            dpi_x = props[s.page].dpi_x;
            dpi_y = props[s.page].dpi_y;
            quality = page->Quality();
          }
          if (s.blank) std::fill(crop.pixels.begin(), crop.pixels.end(), 255);
          laid.push_back({&crop, 50, y});
          y += s.height;
          if (!s.blank) ++pictures;
        } else {
          cut_errors.push_back(s.cut_error);
        }
      }
      // Every counted area keeps its separator, and so its own piece of
      // text, even when its picture is missing or it has no page: the later
      // areas keep theirs.
      if (!s.separator) return std::string();
      if (laid.empty()) {
        dpi_x = s.separator_dpi_x;
        dpi_y = s.separator_dpi_y;
        quality = s.separator_quality;
      }
      laid.push_back({s.separator.get(), 50, y});
      separators.push_back({y, s.separator->height});
      y += s.separator_height;
    }
    // Separators alone would be indexed as a document without values.
    if (pictures == 0) return std::string();
    return magick::GreyMosaicJpeg(laid, dpi_x, dpi_y, quality > 0 ? quality : kDefaultQuality,
                                  MosaicSeparatorsComment(separators));
  }
};

// Writes a finished image in the TEMP folder and moves it under its name in
// the OCR work folder, so that the OCR cycle never takes a half-written one.
void Deliver(const std::string& temp_path, const std::string& target, const std::string& jpeg) {
  auto& fs = *platform::Plat().fs;
  DeleteIfExists(temp_path);
  fs.WriteAll(temp_path, jpeg);
  DeleteIfExists(target);
  MoveFile(temp_path, target);
}

std::string Mm(double px, double dpi) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f", px * 25.4 / dpi);
  std::string t = buf;
  for (char& c : t)
    if (c == '.') c = ',';
  return t;
}

// The word boxes file the engine wrote beside the text of a page's copy.
std::string PageWordsPath(const DocumentRecord& g, const std::string& page,
                          const std::string& doc) {
  std::string copy;
  if (!PageCopyPath(page, doc, g.pages.size() == 1, copy)) return "";
  return WordBoxesBesideImage(copy);
}

// Registers one page, with a trace line of what was found and its time. A
// page without word boxes from the page OCR is read by `reader`, when there
// is one, in the zones of its anchors, from the page's `samples` when the
// cut has decoded them already.
PageRegistration RegisteredPage(const DocumentRecord& g, int page_number, const std::string& page,
                                const std::string& doc, const std::string& bytes,
                                const ImageProperties& pp, const PageWordsReader& reader,
                                const PageSamples* samples) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<PageWord> words = ReadPageWords(PageWordsPath(g, page, doc), bytes);
  std::string read;  // what the reader did, for the trace line
  std::string unread;
  std::vector<PageZone> zones;
  PageReading reading;
  int64_t loading_ms = 0;
  // The zones read, at the skew the reader measured on the image or for
  // any skew.
  const ZonesToRead zones_at = [&](const double* skew) {
    zones = skew ? AnchorZonesAtSkew(g, page_number, pp.width_px, pp.height_px, pp.dpi_x, pp.dpi_y,
                                     *skew)
                 : AnchorZones(g, page_number, pp.width_px, pp.height_px, pp.dpi_x, pp.dpi_y);
    return zones;
  };
  if (words.empty() && reader) {
    if (zones_at(nullptr).empty()) {
      unread = "ninguna etiqueta de la plantilla cerca de sus áreas";  // nothing to read
    } else {
      reading = reader(bytes, pp.dpi_x, false, zones_at, samples);
      loading_ms += reading.loading_ms;
      words = std::move(reading.words);
      unread = reading.why;
    }
    if (unread.empty()) read = Num(static_cast<int64_t>(zones.size())) + Es(" zonas leídas");
  }
  // At the skew measured on the image, anchors are looked for only as far
  // as the page's shift moves them.
  PageRegistration r = RegisterPage(g, page_number, words, pp.width_px, pp.height_px, pp.dpi_x,
                                    pp.dpi_y, reading.skew_measured ? &reading.skew : nullptr,
                                    reading.skew_measured ? kShiftSearchMm : kAnchorSearchMm);
  if (!r.registered && unread.empty() && (reading.reduced || reading.skew_measured)) {
    // The quick reading misses some labels of rough scans, and a skew
    // measured on the image that the anchors do not bear out leaves the
    // page uncertain: once more at the page's own resolution, the skew
    // measured on the text lines of the zones of any skew.
    reading = reader(bytes, pp.dpi_x, true, zones_at, samples);
    loading_ms += reading.loading_ms;
    const PageRegistration second =
        RegisterPage(g, page_number, reading.words, pp.width_px, pp.height_px, pp.dpi_x, pp.dpi_y);
    if (second.registered || reading.why.empty()) r = second;
    read += Es(", dos veces");
  }
  if (!unread.empty()) r.why = unread;
  // The page's own time; loading the reader (once for each set of
  // languages a server reads in) is said apart.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count() -
                  loading_ms;
  const std::string loading =
      loading_ms > 0 ? Es("; lector cargado en ") + Num(loading_ms) + " ms" : std::string();
  const std::string where =
      doc + Es(", página ") + Num(page_number) + " (" + Num(ms) + " ms" + loading + "): ";
  if (!read.empty()) read = ", " + read;
  if (!r.registered) {
    // Without words and nothing to read them (a document handed over
    // without page OCR and without a reader) only in the full trace; an
    // uncertain page always.
    AddTraceLine(kRegistrationLabel, r.why == "sin palabras de la página" && read.empty() ? 0 : 1,
                 where + Es("se recorta como dice la plantilla (" + r.why) + read + ")");
  } else {
    char angle[32];
    std::snprintf(angle, sizeof angle, "%+.2f", r.angle);
    std::string a = angle;
    for (char& c : a)
      if (c == '.') c = ',';
    AddTraceLine(kRegistrationLabel, r.angle == 0 && r.dx == 0 && r.dy == 0 ? 0 : 1,
                 where + Es("giro ") + a + Es(" grados, desplazamiento ") + Mm(r.dx, pp.dpi_x) +
                     " mm, " + Mm(r.dy, pp.dpi_y) + " mm (" + Num(r.anchors) + " anclas" + read +
                     ")");
  }
  return r;
}

// The word boxes of the document's pages have served once the areas are cut.
std::vector<std::string> PageWordsPaths(const DocumentRecord& g, const std::string& doc) {
  std::vector<std::string> paths;
  for (int p = 0; p < std::ssize(g.pages); ++p) {
    if (g.pages[p].empty()) continue;
    std::string words = PageWordsPath(g, g.pages[p], doc);
    if (!words.empty()) paths.push_back(std::move(words));
  }
  return paths;
}

void DeleteFiles(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) DeleteIfExists(p);
}

void DeletePageWords(const DocumentRecord& g, const std::string& doc) {
  DeleteFiles(PageWordsPaths(g, doc));
}

// The area's box where the page's registration puts it (the template's box
// when the page is not registered or lies as the template says).
AreaRect RegisteredBox(const TemplateArea& a, const ImageProperties& pp,
                       const PageRegistration& r) {
  AreaRect box = AreaPixelBox(a, pp);
  if (!r.registered || (r.angle == 0 && r.dx == 0 && r.dy == 0 && r.scale == 1)) return box;
  const AreaPlacement pl =
      PlaceArea(r, pp.dpi_x * a.left / 25.4, pp.dpi_y * a.top / 25.4, pp.dpi_x * a.width / 25.4,
                pp.dpi_y * a.height / 25.4, pp.width_px, pp.height_px);
  if (pl.straighten != 0) {
    box.straighten = pl.straighten;
    box.out_w = box.w;
    box.out_h = box.h;
  }
  box.x = std::max<int64_t>(0, RoundPixels(pl.x));
  box.y = std::max<int64_t>(0, RoundPixels(pl.y));
  box.w = RoundPixels(pl.w);
  box.h = RoundPixels(pl.h);
  return box;
}

// Where a cut puts the document's files.
struct CutFolders {
  std::string doc;   // the document's name in the OCR work folder
  std::string temp;  // the server's own TEMP folder, where images are written
  std::string ocr;   // the OCR work folder, where they are delivered
  std::string app;   // the program folder, with the separator images
};

// What becomes of each area that takes a piece of the document's text. The
// two forms of the cut, one image per area and one mosaic of all areas,
// walk the areas, their pages, the registration and the boxes alike
// (CutAreas) and differ only in what they make of each area.
class CutPlan {
 public:
  virtual ~CutPlan() = default;
  // True when the plan cuts each area out of its decoded page at once, so
  // that the registration's reader can take the pixels decoded for it.
  virtual bool CutsAtOnce() const = 0;
  // Area k lies on a page that the document lacks.
  virtual void OffTheDocument(int k, const TemplateArea& a) = 0;
  // Area k lies on a page whose resolution is not known (reported already).
  virtual void Unmeasured(int k, const TemplateArea& a) = 0;
  // Area k lies at `box` on `page`; `left_out`: its picture is not to be
  // read (a mosaic keeps its room, white).
  virtual void OnPage(int k, const TemplateArea& a, const std::string& page,
                      DocumentPages::Entry& e, const AreaRect& box, bool left_out) = 0;
};

// Hands every area that takes a piece of the text to `plan`, in template
// order, each page read and measured once and, with OCRALINEA not 0,
// registered once.
void CutAreas(const DocumentRecord& g, const std::string& doc, const PageWordsReader& reader,
              CutPlan& plan, std::vector<PageQrText>* qr_texts, const AreasLeftOut& left_out = {}) {
  DocumentPages pages;
  // Every page is decoded here for its QR codes, once: its areas are cut
  // from the same decoded page.
  if (qr_texts) {
    for (size_t p = 0; p < g.pages.size(); ++p) {
      if (g.pages[p].empty() || !platform::Plat().fs->FileExists(g.pages[p])) continue;
      DocumentPages::Entry& e = pages.Get(g.pages[p]);
      // A PDF page's codes are read from its poppler drawing, apart.
      if (e.bytes.empty() || e.format == "PDF") continue;
      const magick::Page& decoded = e.Decoded();
      const auto start = std::chrono::steady_clock::now();
      std::vector<std::string> texts = PageQrTexts(decoded, e.props);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      AddTraceLine(kQrLabel, 0,
                   doc + Es(", página ") + std::to_string(p + 1) + ": " +
                       std::to_string(texts.size()) + Es(" códigos QR en ") + std::to_string(ms) +
                       " ms");
      for (std::string& text : texts)
        qr_texts->push_back({static_cast<int>(p) + 1, std::move(text)});
    }
  }
  std::map<std::string, PageRegistration> registrations;  // by page image
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    // Every area that takes a piece of the text gets its place; one on a
    // page the document lacks has no picture.
    if (!AreaTakesPiece(g, k)) continue;
    const TemplateArea& a = g.areas[k];
    std::string page;
    if (!AreaSelected(g, k, &page)) {
      plan.OffTheDocument(k, a);
      continue;
    }
    DocumentPages::Entry& e = pages.Get(page);
    const ImageProperties& pp = e.props;
    if (pp.dpi_x <= 0 || pp.dpi_y <= 0) {
      ReportError(Es("No se conoce la resolución de la página ") + page + Es("; el área ") +
                      a.name + " no se recorta",
                  kFailureStyle, kCutLabel);
      plan.Unmeasured(k, a);
      continue;
    }
    AreaRect box = AreaPixelBox(a, pp);
    if (RegistrationOn()) {
      auto it = registrations.find(page);
      if (it == registrations.end()) {
        PageSamples samples;
        if (plan.CutsAtOnce())
          e.Decoded().Samples(samples.data, samples.width, samples.height, samples.components);
        it = registrations
                 .emplace(page, RegisteredPage(g, AreaPageNumber(g, k), page, doc, e.bytes, pp,
                                               reader, &samples))
                 .first;
      }
      box = RegisteredBox(a, pp, it->second);
    }
    box = AnchoredAreaBox(g, k, doc, page, e.bytes, pp, reader, box);
    plan.OnPage(k, a, page, e, box,
                std::find(left_out.begin(), left_out.end(), k) != left_out.end());
  }
}

// One image per area (OCRNOMERGE 1), each cut and delivered at once. An area
// that cannot be cut gets an empty text in place of its image; one on a page
// the document lacks gets nothing, and the indexing run gives it an empty
// text.
class PerAreaPlan : public CutPlan {
 public:
  explicit PerAreaPlan(const CutFolders& folders) : f_(folders) {}

  bool CutsAtOnce() const override { return true; }
  void OffTheDocument(int, const TemplateArea&) override {}
  void Unmeasured(int k, const TemplateArea&) override { WriteEmptyAreaText(f_.ocr, f_.doc, k); }
  void OnPage(int k, const TemplateArea& a, const std::string& page, DocumentPages::Entry& e,
              const AreaRect& box, bool) override {
    const std::string crop = e.Crop(box);
    if (!crop.empty()) {
      Deliver(TempImage(f_.temp, k), f_.ocr + AreaFileName(f_.doc, k, ".jpg"), crop);
      return;
    }
    ReportError(Es("ImageMagick no pudo recortar el área ") + a.name + " de " + page, kFailureStyle,
                "Error_FG100_OCR_UN_IDX_v:");
    WriteEmptyAreaText(f_.ocr, f_.doc, k);
  }

 private:
  const CutFolders& f_;
};

// One mosaic of all areas: every area gets its place, its picture (when its
// page is measured) followed by a separator at the page's resolution. The
// pictures are cut when the mosaic is made (MosaicJob), which the cut's last
// step leaves to its caller.
class MosaicPlan : public CutPlan {
 public:
  explicit MosaicPlan(const CutFolders& folders)
      : f_(folders), job_(std::make_shared<MosaicJob>()) {}

  bool CutsAtOnce() const override { return false; }
  void OffTheDocument(int, const TemplateArea&) override { AddPlace({}, SeparatorDpi()); }
  void Unmeasured(int, const TemplateArea&) override { AddPlace({}, SeparatorDpi()); }
  void OnPage(int, const TemplateArea& a, const std::string& page, DocumentPages::Entry& e,
              const AreaRect& box, bool left_out) override {
    if (e.mosaic_page < 0) {
      e.mosaic_page = static_cast<int>(job_->pages.size());
      job_->pages.push_back(e.bytes);
      job_->formats.push_back(e.format);
      job_->props.push_back(e.props);
      job_->decoded_pages.push_back(e.decoded);
    }
    MosaicJob::Slot slot;
    slot.page = e.mosaic_page;
    slot.blank = left_out;
    slot.box = box;
    slot.height = a.turn == 1 ? WholePart15(e.props.dpi_x * (a.width / 25.4))
                              : WholePart15(e.props.dpi_y * (a.height / 25.4));
    if (AreaIsAnchored(a)) slot.height = CutAreaRoom(box);
    slot.cut_error = Es("ImageMagick no pudo recortar el área ") + a.name + " de " + page;
    AddPlace(std::move(slot), e.props.dpi_y);
  }

  bool HasPlaces() const { return !job_->slots.empty(); }

  // The cut's last step: make the mosaic, then deliver it and delete the
  // pages' word boxes, which have served once it is delivered.
  MosaicStep Step(const DocumentRecord& g) const {
    MosaicStep step;
    step.make = [job = job_] { return job->Make(); };
    step.deliver = [job = job_, path_idx = g.index_path, temp = TempImage(f_.temp, -1),
                    mosaic = f_.ocr + MosaicFileName(f_.doc, ".jpg"),
                    words = PageWordsPaths(g, f_.doc)](const std::string& jpeg) {
      return RunReported(kCutLabel, false, [&] {
        for (const std::string& e : job->cut_errors) ReportError(e, kFailureStyle, kCutLabel);
        if (job->pictures == 0) {
          // Separators alone would be indexed as a document without values.
          throw platform::RuntimeError(Es("No se pudo recortar ninguna área del documento ") +
                                       path_idx);
        }
        DeleteIfExists(mosaic);
        if (jpeg.empty()) {
          // Left unseen, the document would wait for a text that never comes.
          throw platform::RuntimeError(Es("ImageMagick no creó el mosaico de áreas ") + mosaic);
        }
        Deliver(temp, mosaic, jpeg);
        DeleteFiles(words);
        return true;
      });
    };
    return step;
  }

 private:
  // The resolution of the separator of an area without a picture: the
  // separator image's own, else 300.
  int SeparatorDpi() const {
    const int dpi = SeparatorImage(f_.app + "FINAREA.jpg").props.dpi_y;
    return dpi > 0 ? dpi : 300;
  }

  // Lays out the next area's place: `slot` (its picture, if any) followed by
  // the separator resampled to `dpi`, made once for each resolution and kept
  // in the program folder.
  void AddPlace(MosaicJob::Slot slot, int dpi) {
    const std::string n = Num(dpi);
    const std::string resampled = f_.app + "FINAREA_v_" + n + ".jpg";
    if (!platform::Plat().fs->FileExists(resampled)) {
      Run(platform::ShellQuote(ImageToolPath("convert")) + " " + ImageArg(f_.app + "FINAREA.jpg") +
          " -resample " + n + "x" + n + " " + ImageOutArg(resampled));
    }
    const Separator& s = SeparatorImage(resampled);
    slot.separator = s.grey;  // shared: the cache may change before the mosaic is made
    slot.separator_dpi_x = s.props.dpi_x;
    slot.separator_dpi_y = s.props.dpi_y;
    slot.separator_quality = s.quality;
    slot.separator_height = WholePart15(s.props.dpi_y * (s.props.height_mm / 25.4));
    slot.gap = WholePart15(s.props.dpi_x * (5 / 25.4));
    job_->slots.push_back(std::move(slot));
  }

  const CutFolders& f_;
  std::shared_ptr<MosaicJob> job_;
};

}  // namespace

AreaRect AreaPixelBox(const TemplateArea& a, const ImageProperties& page) {
  AreaRect r;
  r.x = RoundPixels(page.dpi_x * a.left / 25.4);
  r.y = RoundPixels(page.dpi_y * a.top / 25.4);
  r.w = RoundPixels(page.dpi_x * a.width / 25.4);
  r.h = RoundPixels(page.dpi_y * a.height / 25.4);
  r.rotate = a.turn == 1;
  return r;
}

std::vector<PageQrText> ReadDocumentQrTexts(const DocumentRecord& g) {
  std::vector<PageQrText> found;
  auto& fs = *platform::Plat().fs;
  for (size_t p = 0; p < g.pages.size(); ++p) {
    if (g.pages[p].empty() || !fs.FileExists(g.pages[p])) continue;
    const std::string bytes = fs.ReadAll(g.pages[p]);
    const std::string format = PageFormatOfName(g.pages[p]);
    const magick::Page page(bytes, format);
    for (std::string& text : PageQrTexts(page, ImagePropertiesOfBytes(bytes, format)))
      found.push_back({static_cast<int>(p) + 1, std::move(text)});
  }
  return found;
}

bool CutTemplateAreas(DocumentRecord& g, const PageWordsReader& reader,
                      std::vector<PageQrText>* qr_texts, const AreasLeftOut& left_out) {
  MosaicStep step;
  if (!CutTemplateAreas(g, step, reader, qr_texts, left_out)) return false;
  return !step.make || step.deliver(step.make());
}

bool CutTemplateAreas(DocumentRecord& g, MosaicStep& step, const PageWordsReader& reader,
                      std::vector<PageQrText>* qr_texts, const AreasLeftOut& left_out) {
  step = MosaicStep();
  return RunReported(kCutLabel, false, {.cleanup = [&] { step = MosaicStep(); }}, [&] {
    CutFolders folders;
    if (!AreaDocName(g.index_path, folders.doc)) return false;
    folders.temp = OwnTempFolder();
    folders.ocr = Folder(settings.ocr_folder);
    folders.app = Folder(server_state.program_folder);

    if (OcrNoMergeMode() == 1) {
      PerAreaPlan plan(folders);
      CutAreas(g, folders.doc, reader, plan, qr_texts);
      DeletePageWords(g, folders.doc);
      return true;
    }
    // A mosaic of separators alone is not made: with no area on a page of
    // the document, nothing is cut.
    if (!AnyAreaSelected(g)) {
      if (qr_texts) *qr_texts = ReadDocumentQrTexts(g);
      return true;
    }
    MosaicPlan plan(folders);
    CutAreas(g, folders.doc, reader, plan, qr_texts, left_out);
    if (!plan.HasPlaces()) {
      DeletePageWords(g, folders.doc);
      return true;
    }
    step = plan.Step(g);
    return true;
  });
}
