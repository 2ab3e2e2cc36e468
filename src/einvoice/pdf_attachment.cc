// The XML e-invoice attached to a PDF (Factur-X / ZUGFeRD: a PDF/A-3 with a
// CII attachment), found with poppler.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-embedded-file.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "einvoice/einvoice.h"
#include "platform/codepage.h"

namespace einvoice {

namespace {

// The attachment names of Factur-X, ZUGFeRD 1 and 2, and XRechnung.
bool KnownInvoiceName(const std::string& name) {
  for (const char* known : {"factur-x.xml", "zugferd-invoice.xml", "xrechnung.xml"}) {
    if (platform::EqualsNoCase(name, known)) return true;
  }
  return false;
}

// poppler keeps process-wide state: one document at a time.
std::mutex& PdfMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<std::string> ExtractEmbeddedEInvoice(const std::string& pdf_bytes) {
  if (pdf_bytes.empty() || pdf_bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  std::lock_guard<std::mutex> lock(PdfMutex());
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf_bytes.data(), static_cast<int>(pdf_bytes.size())));
  if (!doc || doc->is_locked() || !doc->has_embedded_files()) return std::nullopt;

  // Known names first, then any attachment; the root decides in both.
  std::vector<poppler::embedded_file*> files = doc->embedded_files();
  for (bool known_names : {true, false}) {
    for (poppler::embedded_file* f : files) {
      if (f == nullptr || !f->is_valid()) continue;
      if (KnownInvoiceName(f->name()) != known_names) continue;
      if (f->size() > static_cast<int>(kMaxXmlBytes)) continue;
      poppler::byte_array data = f->data();
      if (data.size() > kMaxXmlBytes) continue;
      std::string bytes(data.begin(), data.end());
      if (LooksLikeXml(bytes) && DetectEInvoiceFormat(bytes)) return bytes;
    }
  }
  return std::nullopt;
}

}  // namespace einvoice
