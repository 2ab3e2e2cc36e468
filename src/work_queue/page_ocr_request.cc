// The page OCR request stage: documents in ".YAo" get their page images
// copied into the OCR work folder, where the OCR cycle picks them up, and
// advance to ".YAp". A one-page document's copy is named after the document
// (base + "_OCR." + extension); each page of a longer document keeps its own
// file name. The page images in the work-queue folder are never moved.
#include <exception>
#include <memory>
#include <string>

#include "config/exchange_names.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/genidx.h"
#include "templates/index_file.h"
#include "work_queue/claims.h"
#include "work_queue/einvoice_pages.h"
#include "work_queue/page_words.h"
#include "work_queue/queue.h"
#include "work_queue/stages.h"

namespace {

// A page that is an e-invoice.
constexpr char kEInvoiceLabel[] = "FACTURA_ELECTRONICA";

const char kLabel[] = "Error_FPBL_0100_REVISA_YAo";

}  // namespace

// Handles one document whose state and index files exist. False when its
// template did not load (the loader has reported it): the document waits.
bool RequestPages(const QueueDoc& doc, const char* from) {
  const std::string& base = doc.base;
  const std::string& index_path = doc.index_path;
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string doc_text = index_path.substr(0, index_path.size() - 4) + ".txt";
  if (fs.FileExists(doc_text)) fs.Delete(doc_text);
  ClearNonRegular(doc_text);  // a FIFO or link left where the text will go

  auto record = std::make_unique<DocumentRecord>();
  if (!LoadIndexFile(index_path, *record)) return false;
  const bool one_page = record->pages.size() == 1;

  // An e-invoice is not read by OCR: its text is its rendering.
  const DocumentEInvoice einv = FindEInvoice(*record);
  if (einv.found == DocumentEInvoice::Found::kRefused) {
    ReportStuck(kLabel, base,
                Es("la página «") + einv.page +
                    Es("» no es una factura electrónica "
                       "que se pueda leer: ") +
                    einv.reason);
    return false;
  }
  if (einv.found == DocumentEInvoice::Found::kRead) {
    if (!ClaimStillHeld(base)) return false;  // several servers: no longer this one's
    fs.WriteAtomic(doc_text, EInvoiceDocumentText(*einv.invoice));
    AddTraceLine(kEInvoiceLabel, 1, EInvoiceNote(base, *einv.invoice));
    AdvanceDocument(base, from, kStateYA1);
    return true;
  }

  // Every page is checked before anything is copied: a page that the engine
  // would never read, or whose copy would replace one of the server's own
  // files, keeps the whole document here, said once in the trace log.
  for (int j = 0; j < std::ssize(record->pages); ++j) {
    const std::string& page = record->pages[j];
    if (page.empty()) continue;
    std::string copy;
    if (!fs.FileExists(page)) {
      // A link, a FIFO or a folder under the page's name is never read.
      if (fs.AnyExists(page)) {
        ReportStuck(kLabel, base,
                    "la p\xE1gina \xAB" + page +
                        "\xBB no es un archivo normal (enlace simb\xF3lico, FIFO o carpeta)");
        return false;
      }
      continue;
    }
    if (!PageCopyPath(page, base, one_page, copy)) continue;
    const std::string problem = PageCopyNameProblem(page, copy, one_page);
    if (!problem.empty()) {
      ReportStuck(kLabel, base, problem);
      return false;
    }
  }
  if (!PagesAreWhatTheyAreNamed(*record, base, kLabel)) return false;

  // A new pass of the document: the texts and word boxes of an earlier one
  // are not its own.
  DropWordBoxes(base, {});
  for (int j = 0; j < std::ssize(record->pages); ++j) {
    const std::string& page = record->pages[j];
    if (page.empty() || !fs.FileExists(page)) continue;
    std::string copy;
    if (!PageCopyPath(page, base, one_page, copy)) continue;
    for (const std::string& old : {PageTextPath(copy), WordBoxesBesideImage(copy)})
      if (fs.FileExists(old)) fs.Delete(old);
    if (one_page && fs.FileExists(copy)) fs.Delete(copy);
    fs.Copy(page, copy);
  }
  if (std::string(from) != kStateYAp) AdvanceDocument(base, from, kStateYAp);
  return true;
}

namespace {

// With several servers, only a document whose claim this server now holds;
// the claim stays while the document is in ".YAp".
bool HandleYAo(const QueueDoc& doc) {
  if (!ClaimNew(doc)) return true;
  const ClaimHold hold(doc, kStateYAp);
  return RequestPages(doc, kStateYAo);
}

}  // namespace

bool RunPageOcrRequestStage() {
  // The queue scan reports a failing document and goes on with the next.
  const QueueScanResult r = ScanQueue(kStateYAo, kLabel, HandleYAo);
  return r.failed == 0;
}
