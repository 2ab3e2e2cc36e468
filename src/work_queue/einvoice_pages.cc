#include "work_queue/einvoice_pages.h"

#include <exception>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "recognition/tax_id.h"
#include "work_queue/exact_indexing.h"
#include "work_queue/queue.h"

namespace {

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return platform::UCase(path.substr(dot + 1));
}

bool IsImageName(const std::string& ext) {
  return ext == "JPG" || ext == "JPEG" || ext == "TIF" || ext == "TIFF" || ext == "PNG";
}

}  // namespace

DocumentEInvoice FindEInvoice(const DocumentRecord& record) {
  DocumentEInvoice found;
  platform::FileSystem& fs = *platform::Plat().fs;
  for (const std::string& page : record.pages) {
    if (page.empty() || !fs.FileExists(page)) continue;
    const std::string ext = Extension(page);
    if (IsImageName(ext)) continue;
    const bool pdf = ext == "PDF";
    try {
      // A page larger than any e-invoice is never read into memory: as a PDF
      // it is a scan, as anything else it is refused.
      if (fs.FileLen(page) > static_cast<int64_t>(einvoice::kMaxXmlBytes)) {
        if (pdf) continue;
        found.found = DocumentEInvoice::Found::kRefused;
        found.page = page;
        found.reason = Es("la página pasa de ") +
                       std::to_string(einvoice::kMaxXmlBytes / (1024 * 1024)) +
                       Es(" MB, el máximo de una factura electrónica");
        return found;
      }
      const std::string bytes = fs.ReadAll(page);
      if (pdf) {
        if (bytes.rfind("%PDF-", 0) != 0) continue;  // no PDF: the engine says so
      } else if (!einvoice::LooksLikeXml(bytes)) {
        continue;
      }
      einvoice::ReadResult r = einvoice::ReadEInvoicePage(bytes);
      if (r.invoice) {
        found.found = DocumentEInvoice::Found::kRead;
        found.invoice = std::move(r.invoice);
        found.page = page;
        found.pdf = pdf;
        return found;
      }
      if (!pdf) {
        found.found = DocumentEInvoice::Found::kRefused;
        found.page = page;
        found.reason = r.reason;
        return found;
      }
    } catch (const std::exception& e) {
      found.found = DocumentEInvoice::Found::kRefused;
      found.page = page;
      found.reason = platform::ErrorText(e);
      return found;
    }
  }
  return found;
}

recognition::ExactValues EInvoiceExactValues(const einvoice::EInvoice& invoice) {
  recognition::ExactValues v;
  v.source = Es("la factura electrónica (") + einvoice::FormatName(invoice.format) + " " +
             invoice.version + ")";
  v.values = einvoice::EInvoiceValues(invoice);
  return v;
}

bool IndexFromEInvoice(DocumentRecord& g, const QueueDoc& doc, const char* from,
                       const DocumentEInvoice& einv, const char* label) {
  const std::string tax_id = recognition::NormalizedTaxId(einv.invoice->issuer.tax_id);
  UseIssuerTemplate(g, tax_id);
  return IndexFromExactValues(g, doc, from, EInvoiceExactValues(*einv.invoice), tax_id, label);
}

std::string EInvoiceNote(const std::string& base, const einvoice::EInvoice& invoice) {
  return Es("Documento ") + base + Es(": factura electrónica ") +
         einvoice::FormatName(invoice.format) + " " + invoice.version +
         (invoice.has_signature ? Es(", firmada (la firma no se verifica)") : Es(", sin firma"));
}

std::string EInvoiceDocumentText(const einvoice::EInvoice& invoice) {
  const std::string text = einvoice::EInvoiceText(invoice);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}
