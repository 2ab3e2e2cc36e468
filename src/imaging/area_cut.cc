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

namespace {

constexpr int kNoPage = -9999;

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
  int p = (g.last_page + 1) + a.page + 1;
  if (p <= 0) p = g.last_page + 1;
  return p;
}

bool AreaHasIndex(const DocumentRecord& g, int k) {
  const std::string& name = AreaAt(g, k).name;
  for (int m = 0; m <= g.last_index && m <= kMaxIndices; ++m) {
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
  for (int k = 0; k <= g.last_area && k <= kMaxAreas; ++k)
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

// The pages of one document, each read and measured once and decoded at most
// once, however many areas lie on it.
class DocumentPages {
 public:
  struct Entry {
    std::string bytes;
    std::string format;  // as its name says
    ImageProperties props;
    std::unique_ptr<magick::Page> decoded;
    int mosaic_page = -1;  // its index among the mosaic job's pages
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

  // The page decoded for its crops, once.
  const magick::Page& Decoded(Entry& e) {
    if (!e.decoded) e.decoded = std::make_unique<magick::Page>(e.bytes, e.format);
    return *e.decoded;
  }

  // The page's crop, as a JPEG; empty when ImageMagick cannot cut it.
  std::string Crop(Entry& e, const AreaRect& r) {
    return Decoded(e).CropJpeg(r.w, r.h, r.x, r.y, r.rotate, r.straighten, r.out_w, r.out_h);
  }

 private:
  std::map<std::string, Entry> pages_;
};

// The mosaic of one document, planned on the loop's thread and made on any:
// each counted area's picture (cut from its page, when it has a measured
// page) followed by its separator. Where a picture goes depends on whether
// its cut succeeds, so the layout is made here with the pictures.
struct MosaicJob {
  struct Slot {
    int page = -1;  // index into pages; -1: no picture, only the separator
    AreaRect box;
    int64_t height = 0;  // the picture's room in the layout
    std::string cut_error;
    std::string separator;  // the separator's bytes
    int64_t separator_height = 0;
    int64_t gap = 0;  // after the separator, before the next area
  };
  std::vector<std::string> pages;    // page bytes
  std::vector<std::string> formats;  // as the pages' names say
  std::vector<Slot> slots;
  // Made by Make():
  std::vector<std::string> cut_errors;  // one per picture that could not be cut
  int pictures = 0;

  std::string Make() {
    std::vector<std::unique_ptr<magick::Page>> decoded(pages.size());
    struct Piece {
      std::string bytes;
      int64_t y;
    };
    std::vector<Piece> laid;
    laid.reserve(2 * slots.size());
    int64_t y = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
      const Slot& s = slots[i];
      if (i > 0) y += slots[i - 1].gap;
      if (s.page >= 0) {
        auto& page = decoded[s.page];
        if (!page) page = std::make_unique<magick::Page>(pages[s.page], formats[s.page]);
        const AreaRect& r = s.box;
        std::string crop =
            page->CropJpeg(r.w, r.h, r.x, r.y, r.rotate, r.straighten, r.out_w, r.out_h);
        if (!crop.empty()) {
          laid.push_back({std::move(crop), y});
          y += s.height;
          ++pictures;
        } else {
          cut_errors.push_back(s.cut_error);
        }
      }
      // Every counted area keeps its separator, and so its own piece of
      // text, even when its picture is missing or it has no page: the later
      // areas keep theirs.
      laid.push_back({s.separator, y});
      y += s.separator_height;
    }
    // Separators alone would be indexed as a document without values.
    if (pictures == 0) return std::string();
    std::vector<magick::MosaicPiece> pieces;
    pieces.reserve(laid.size());
    for (const Piece& p : laid) pieces.push_back({&p.bytes, 50, p.y});
    return magick::MosaicJpeg(pieces);
  }
};

// A separator image of the program folder with its properties, read once for
// all documents and read again only when the file changes.
struct Separator {
  std::string bytes;
  ImageProperties props;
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
    c.image.props = ImagePropertiesOfBytes(c.image.bytes, PageFormatOfName(path));
  }
  return c.image;
}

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
  if (!PageCopyPath(page, doc, g.last_page == 0, copy)) return "";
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
  std::vector<PageWord> words = ReadPageWords(PageWordsPath(g, page, doc));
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
    AddTraceLine("OCRALINEA", r.why == "sin palabras de la página" && read.empty() ? 0 : 1,
                 where + Es("se recorta como dice la plantilla (" + r.why) + read + ")");
  } else {
    char angle[32];
    std::snprintf(angle, sizeof angle, "%+.2f", r.angle);
    std::string a = angle;
    for (char& c : a)
      if (c == '.') c = ',';
    AddTraceLine("OCRALINEA", r.angle == 0 && r.dx == 0 && r.dy == 0 ? 0 : 1,
                 where + Es("giro ") + a + Es(" grados, desplazamiento ") + Mm(r.dx, pp.dpi_x) +
                     " mm, " + Mm(r.dy, pp.dpi_y) + " mm (" + Num(r.anchors) + " anclas" + read +
                     ")");
  }
  return r;
}

// The word boxes of the document's pages have served once the areas are cut.
std::vector<std::string> PageWordsPaths(const DocumentRecord& g, const std::string& doc) {
  std::vector<std::string> paths;
  for (int p = 0; p <= g.last_page && p <= kMaxPages; ++p) {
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
  if (!r.registered || (r.angle == 0 && r.dx == 0 && r.dy == 0)) return box;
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

bool CutTemplateAreas(DocumentRecord& g, const PageWordsReader& reader) {
  MosaicStep step;
  if (!CutTemplateAreas(g, step, reader)) return false;
  return !step.make || step.deliver(step.make());
}

bool CutTemplateAreas(DocumentRecord& g, MosaicStep& step, const PageWordsReader& reader) {
  step = MosaicStep();
  try {
    std::string idx_name;
    if (!AreaDocName(g.index_path, idx_name)) return false;
    const std::string temp = OwnTempFolder();
    const std::string ocr = Folder(settings.ocr_folder);
    const std::string app = Folder(server_state.program_folder);
    const bool per_area = OcrNoMergeMode() == 1;

    // A mosaic of separators alone is not made: with no area on a page of
    // the document, nothing is cut.
    if (!per_area && !AnyAreaSelected(g)) return true;

    DocumentPages pages;
    std::map<std::string, PageRegistration> registrations;  // by page image
    int counted = -1;
    auto job = std::make_shared<MosaicJob>();

    for (int k = 0; k <= g.last_area && k <= kMaxAreas; ++k) {
      // Every area that takes a piece of the text gets its place here; one on
      // a page the document lacks has no picture (per area: no image, and the
      // indexing run gives it an empty text).
      if (!AreaTakesPiece(g, k)) continue;
      std::string page;
      const bool has_page = AreaSelected(g, k, &page);
      if (!has_page && per_area) continue;
      const TemplateArea& a = g.areas[k];
      DocumentPages::Entry* pe = has_page ? &pages.Get(page) : nullptr;
      ImageProperties pp;
      if (pe) pp = pe->props;
      const bool measured = has_page && pp.dpi_x > 0 && pp.dpi_y > 0;
      std::string crop;
      AreaRect box;
      if (!has_page) {
        // Nothing to cut: only the separator below.
      } else if (!measured) {
        ReportError(Es("No se conoce la resolución de la página ") + page + Es("; el área ") +
                        a.name + " no se recorta",
                    16, "Error_FG100_OCR_UN_IDX_v:");
        if (per_area) {
          WriteEmptyAreaText(ocr, idx_name, k);
          continue;
        }
      } else {
        box = AreaPixelBox(a, pp);
        if (RegistrationOn()) {
          auto it = registrations.find(page);
          if (it == registrations.end()) {
            // Each area is cut here from the decoded page: the reader takes
            // its pixels too. The mosaic decodes its pages elsewhere.
            PageSamples samples;
            if (per_area)
              pages.Decoded(*pe).Samples(samples.data, samples.width, samples.height,
                                         samples.components);
            it = registrations
                     .emplace(page, RegisteredPage(g, AreaPageNumber(g, k), page, idx_name,
                                                   pe->bytes, pp, reader, &samples))
                     .first;
          }
          box = RegisteredBox(a, pp, it->second);
        }
        // Per area cut here; for the mosaic, with it.
        if (per_area) crop = pages.Crop(*pe, box);
      }

      if (per_area) {
        if (!crop.empty()) {
          ++counted;
          Deliver(TempImage(temp, k), ocr + AreaFileName(idx_name, k, ".jpg"), crop);
        } else {
          ReportError(Es("ImageMagick no pudo recortar el área ") + a.name + " de " + page, 16,
                      "Error_FG100_OCR_UN_IDX_v:");
          WriteEmptyAreaText(ocr, idx_name, k);
        }
        continue;
      }

      ++counted;
      MosaicJob::Slot slot;
      if (measured) {
        if (pe->mosaic_page < 0) {
          pe->mosaic_page = static_cast<int>(job->pages.size());
          job->pages.push_back(pe->bytes);
          job->formats.push_back(pe->format);
        }
        slot.page = pe->mosaic_page;
        slot.box = box;
        slot.height = a.turn == 1 ? WholePart15(pp.dpi_x * (a.width / 25.4))
                                  : WholePart15(pp.dpi_y * (a.height / 25.4));
        slot.cut_error = Es("ImageMagick no pudo recortar el área ") + a.name + " de " + page;
      }
      int n_res = pp.dpi_y;
      if (!measured) {
        n_res = SeparatorImage(app + "FINAREA.jpg").props.dpi_y;
        if (n_res <= 0) n_res = 300;
      }
      const std::string n = Num(n_res);
      const std::string resampled = app + "FINAREA_v_" + n + ".jpg";
      if (!platform::Plat().fs->FileExists(resampled)) {
        Run(platform::ShellQuote(ImageToolPath("convert")) + " " + ImageArg(app + "FINAREA.jpg") +
            " -resample " + n + "x" + n + " " + ImageOutArg(resampled));
      }
      const Separator& s = SeparatorImage(resampled);
      slot.separator = s.bytes;  // a copy: the cache may change before the mosaic is made
      slot.separator_height = WholePart15(s.props.dpi_y * (s.props.height_mm / 25.4));
      slot.gap = WholePart15(s.props.dpi_x * (5 / 25.4));
      job->slots.push_back(std::move(slot));
    }

    if (per_area || counted < 0) {
      DeletePageWords(g, idx_name);
      return true;
    }

    step.make = [job] { return job->Make(); };
    // The pages' word boxes have served once the mosaic is delivered.
    step.deliver = [job, path_idx = g.index_path, temp = TempImage(temp, -1),
                    mosaic = ocr + MosaicFileName(idx_name, ".jpg"),
                    words = PageWordsPaths(g, idx_name)](const std::string& jpeg) {
      try {
        for (const std::string& e : job->cut_errors)
          ReportError(e, 16, "Error_FG100_OCR_UN_IDX_v:");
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
      } catch (const std::exception& e) {
        ReportError(platform::ErrorText(e), 16, "Error_FG100_OCR_UN_IDX_v:");
        return false;
      }
    };
    return true;
  } catch (const std::exception& e) {
    step = MosaicStep();
    ReportError(platform::ErrorText(e), 16, "Error_FG100_OCR_UN_IDX_v:");
    return false;
  }
}
