#include "work_queue/page_words.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/strings.h"
#include "qorscan_ocr/recognizer.h"

namespace {

// The zones of a page are read side by side by up to this many Tesseract
// instances, each loaded at the first page that needs it.
constexpr size_t kReaders = 4;

// The languages a template's zones are read in: its own (IDIOMA "ES" or
// "CA"), else Spanish and Catalan. One language is much quicker than two:
// with two, Tesseract reads again in the other every word it is unsure of.
std::string ZoneLanguages(const std::string& idioma) {
  const std::string code = platform::UCase(platform::Trim(idioma));
  if (code == "ES") return "spa";
  if (code == "CA") return "cat";
  return "spa+cat";
}

// The instances of each set of languages, loaded as needed; false with the
// reason when the languages are missing (not tried again).
bool Readers(const std::string& langs, size_t n,
             std::vector<std::unique_ptr<qocr::Recognizer>>*& out, std::string& why) {
  struct Loaded {
    std::vector<std::unique_ptr<qocr::Recognizer>> readers;
    std::string failed;
  };
  static std::map<std::string, Loaded> loaded;
  Loaded& l = loaded[langs];
  if (!l.failed.empty()) {
    why = l.failed;
    return false;
  }
  while (l.readers.size() < n) {
    auto r = std::make_unique<qocr::Recognizer>();
    std::string error;
    if (!r->Init(langs, error)) {
      if (l.readers.empty()) {
        l.failed = error;
        why = l.failed;
        return false;
      }
      break;  // fewer instances read the zones
    }
    // Tesseract reads again, inverted, every line it is unsure of (white on
    // black); labels are dark on light, and a scan's noise makes many lines
    // unsure.
    r->SetVariable("tessedit_do_invert", "0");
    l.readers.push_back(std::move(r));
  }
  out = &l.readers;
  return true;
}

PageReading ReadZones(const std::string& langs, const std::string& image, int dpi, bool full,
                      const ZonesToRead& zones_to) {
  PageReading out;
  std::vector<std::unique_ptr<qocr::Recognizer>>* readers = nullptr;
  if (!Readers(langs, 1, readers, out.why)) return out;
  qocr::ZonePage page;
  if (!page.Decode(image, dpi, full, out.why)) return out;
  out.reduced = page.reduction() > 1;
  // The quick reading takes the skew from the image, and reads only the
  // areas turned as the page is.
  out.skew_measured = !full && page.MeasureSkew(out.skew);
  std::vector<qocr::Recognizer::Zone> parts;
  for (const PageZone& z : zones_to(out.skew_measured ? &out.skew : nullptr))
    parts.push_back({z.x, z.y, z.w, z.h});
  Readers(langs, std::min(kReaders, parts.size()), readers, out.why);
  const size_t n = std::max<size_t>(1, std::min(readers->size(), parts.size()));
  // Each instance takes the largest zone still unread, so that a page's
  // time is near its zones' time shared out evenly.
  std::vector<size_t> order(parts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return static_cast<int64_t>(parts[a].w) * parts[a].h >
           static_cast<int64_t>(parts[b].w) * parts[b].h;
  });
  static const std::atomic<bool> never{false};
  std::atomic<size_t> next{0};
  std::vector<std::vector<qocr::WordBox>> read(parts.size());
  auto work = [&](size_t k) {
    for (size_t i; (i = next.fetch_add(1)) < order.size();)
      (*readers)[k]->ReadZoneWords(page, {parts[order[i]]}, never, read[order[i]]);
  };
  std::vector<std::future<void>> others;
  for (size_t k = 1; k < n; ++k) others.push_back(std::async(std::launch::async, work, k));
  work(0);
  for (auto& f : others) f.get();
  int lines = 0;  // numbered across the zones
  for (const std::vector<qocr::WordBox>& zone : read) {
    int last = -1;
    for (const qocr::WordBox& b : zone) {
      PageWord w;
      w.x = b.x;
      w.y = b.y;
      w.w = b.w;
      w.h = b.h;
      w.line = lines + b.line;
      last = std::max(last, b.line);
      w.text = platform::Utf8ToCp1252(b.text);
      out.words.push_back(std::move(w));
    }
    lines += last + 1;
  }
  if (out.words.empty()) out.why = "la lectura de la página no dio palabras";
  return out;
}

}  // namespace

PageWordsReader AnchorZoneReader(const std::string& idioma) {
  return [langs = ZoneLanguages(idioma)](const std::string& image, int dpi, bool full,
                                         const ZonesToRead& zones) {
    return ReadZones(langs, image, dpi, full, zones);
  };
}
