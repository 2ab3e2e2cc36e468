#include "work_queue/page_words.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "qorscan_ocr/recognizer.h"

namespace {

PageReading ReadZones(const std::string& image, const std::vector<PageZone>& zones, int dpi,
                      bool full) {
  static std::unique_ptr<qocr::Recognizer> recognizer;
  static std::string failed;  // the languages are not tried again
  PageReading out;
  if (!failed.empty()) {
    out.why = failed;
    return out;
  }
  if (!recognizer) {
    auto r = std::make_unique<qocr::Recognizer>();
    std::string error;
    if (!r->Init("spa+cat", error)) {
      failed = error;
      out.why = failed;
      return out;
    }
    recognizer = std::move(r);
  }
  std::vector<qocr::Recognizer::Zone> parts;
  parts.reserve(zones.size());
  for (const PageZone& z : zones) parts.push_back({z.x, z.y, z.w, z.h});
  static const std::atomic<bool> never{false};
  std::vector<qocr::WordBox> boxes;
  int reduction = 1;
  if (recognizer->ReadZoneWords(image, dpi, parts, full, never, boxes, reduction, out.why) !=
      qocr::ReadResult::kText)
    return out;
  out.reduced = reduction > 1;
  out.words.reserve(boxes.size());
  for (const qocr::WordBox& b : boxes) {
    PageWord w;
    w.x = b.x;
    w.y = b.y;
    w.w = b.w;
    w.h = b.h;
    w.line = b.line;
    w.text = platform::Utf8ToCp1252(b.text);
    out.words.push_back(std::move(w));
  }
  if (out.words.empty()) out.why = "la lectura de la página no dio palabras";
  return out;
}

}  // namespace

PageWordsReader AnchorZoneReader() { return ReadZones; }
