// Template selection stage: documents that clients put into ".YAu" get their
// template loaded and its areas cut out for the OCR engine; they move on to
// ".YAv" to wait for the area texts, or straight to ".YA2" when the template
// has no areas.
#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <string>

#include "config/page_formats.h"
#include "database/connection.h"
#include "imaging/area_cut.h"
#include "imaging/template_load.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/index_file.h"
#include "work_queue/area_words.h"
#include "work_queue/claims.h"
#include "work_queue/einvoice_pages.h"
#include "work_queue/exact_indexing.h"
#include "work_queue/page_words.h"
#include "work_queue/queue.h"
#include "work_queue/stages.h"
#include "work_queue/tax_qr_values.h"

namespace {

// The supplier template named by a tax QR.
constexpr char kQrLabel[] = "QR";

const char kLabel[] = "Error_FPBL_0100_REVISA_YAu";
// Notes on a loaded template that lacks its type, its indexes or readable areas.
const char kTemplateNoteLabel[] = "main:";

// True when there are areas to cut and every one of them lies on a PDF page:
// the cut measures no PDF page, so none of them can be cut. False for an
// area the cut refuses (a page beyond the list): the cut reports it.
bool AreasOnlyOnPdfPages(const DocumentRecord& g) {
  bool any = false;
  try {
    for (int k = 0; k < std::ssize(g.areas); ++k) {
      std::string page;
      if (!AreaSelected(g, k, &page)) continue;
      if (PageFormatOfName(page) != "PDF") return false;
      any = true;
    }
  } catch (const std::exception&) {
    return false;
  }
  return any;
}

// A document whose mosaic is being made on another thread: it stays in
// ".YAu" until its mosaic is delivered, then moves on to ".YAv".
struct PendingMosaic {
  QueueDoc doc;
  MosaicStep step;
  std::future<std::string> jpeg;
};

// The document's area text is made of its pages' words (AreaTextFromPageWords):
// its tax QR codes are kept as a cut keeps them (`read_qr`: still to be read,
// from its pages), the word boxes have served, and it waits in ".YAv" to be
// indexed as a mosaic's text is.
bool AreasReadFromPageWords(const DocumentRecord& g, const QueueDoc& doc, const char* from,
                            bool read_qr, std::vector<PageQrText>& qr_texts,
                            std::optional<recognition::ExactValues>& qr) {
  if (read_qr) {
    qr_texts = ReadDocumentQrTexts(g);
    qr = TaxQrValues(qr_texts, doc.base);
  }
  std::string idx_name;
  if (AreaDocName(g.index_path, idx_name))
    SaveQrTexts(idx_name, qr ? qr_texts : std::vector<PageQrText>{});
  DropWordBoxes(doc.base, {});
  if (std::string(from) != kStateYAv) AdvanceDocument(doc.base, from, kStateYAv);
  return true;
}

// `later`: a mosaic to make is handed there, made on another thread, instead
// of being made here.
bool HandleYAu(DocumentRecord& g, const QueueDoc& doc, const char* from,
               std::deque<PendingMosaic>* later = nullptr) {
  const std::string& index_path = doc.index_path;
  // The template or the type's index list may come from the central
  // database: loaded while it cannot be reached, the document would end
  // unindexed as one without template or indexes.
  const DbReachWatch watch;
  if (const std::optional<bool> answer = LoadStageTemplate(index_path, g, kLabel)) return *answer;
  if (watch.Missed()) {
    ReportError(Es("Sin conexión con la base de datos central al cargar la plantilla; el documento "
                   "espera: ") +
                    index_path,
                kFailureStyle, kLabel);
    return false;
  }
  // An e-invoice states its values: nothing is cut or read by OCR, unless
  // the index file names a template whose areas are on a PDF page.
  const DocumentEInvoice einv = FindEInvoice(g);
  if (einv.found == DocumentEInvoice::Found::kRefused) {
    ReportStuck(kLabel, doc.base,
                Es("la página «") + einv.page +
                    Es("» no es una factura electrónica que se pueda leer: ") + einv.reason);
    return false;
  }
  if (einv.found == DocumentEInvoice::Found::kRead &&
      !(einv.pdf && !g.supplier_template.empty() && AnyAreaSelected(g)))
    return IndexFromEInvoice(g, doc, from, einv, kLabel);
  // A page that is not what its name says is never cut.
  if (!PagesAreWhatTheyAreNamed(g, doc.base, kLabel)) return false;
  // The pages' tax QR codes are read as the pages are decoded for the cut;
  // without SUBDOC they are read first, as the QR's tax identifier may name
  // the supplier template to use.
  const bool read_qr = TaxQrReadingOn();
  std::vector<PageQrText> qr_texts;
  std::optional<recognition::ExactValues> qr;
  bool qr_read = false;
  if (read_qr && platform::Trim(g.supplier_template).empty()) {
    qr_texts = ReadDocumentQrTexts(g);
    AddPdfPageQrTexts(g, doc.base, qr_texts);
    qr = TaxQrValues(qr_texts, doc.base);
    qr_read = true;
    if (qr && UseIssuerTemplate(g, ExactValue(*qr, "nif_emisor"))) {
      if (!ClaimStillHeld(doc.base)) return false;  // several servers: no longer this one's
      SetIndexFileSupplierTemplate(index_path, g.supplier_template);
      AddTraceLine(kQrLabel, 1,
                   Es("Documento ") + doc.base + Es(": plantilla ") + g.supplier_template +
                       Es(", la del CIF de su QR tributario"));
    }
  }
  if (g.doc_type.empty() || g.supplier_template.empty()) {
    ReportError("W_IDX(" + index_path + ") : IDOCU" + Es("¿") + g.doc_type + "?, SUBDOC" + Es("¿") +
                    g.supplier_template + "?",
                kFailureStyle, kTemplateNoteLabel);
  }
  if (g.indexes.empty()) {
    ReportError("W_IDX(" + index_path + "), IDOCU(" + g.doc_type + "), SUBDOC(" +
                    g.supplier_template + ") -> W_GENIDX.nINDICES" + Es("¿") +
                    std::to_string(std::ssize(g.indexes) - 1) + "?",
                kFailureStyle, kTemplateNoteLabel);
  }
  // Areas that all lie on PDF pages cannot be cut: a tax QR on the pages
  // (a PDF page drawn by poppler for it) gives the document its values,
  // unless an attached e-invoice states them.
  if (read_qr && einv.found != DocumentEInvoice::Found::kRead && AreasOnlyOnPdfPages(g)) {
    if (!qr_read) {
      qr_texts = ReadDocumentQrTexts(g);
      AddPdfPageQrTexts(g, doc.base, qr_texts);
      qr = TaxQrValues(qr_texts, doc.base);
      qr_read = true;
    }
    if (qr) {
      AddTraceLine(kQrLabel, 1,
                   Es("Documento ") + doc.base +
                       Es(": sus áreas están en páginas PDF, que no se recortan; se indexa con "
                          "los valores de su QR tributario"));
      std::string idx_name;
      if (AreaDocName(index_path, idx_name)) DeleteQrTexts(idx_name);
      return IndexFromExactValues(g, doc, from, *qr, ExactValue(*qr, "nif_emisor"), kLabel);
    }
  }
  // Areas that the page OCR's own words settle are not cut and read again.
  const PageWordsDecision words = AreaTextFromPageWords(g);
  if (words.mosaic == PageWordsDecision::Mosaic::kNone)
    return AreasReadFromPageWords(g, doc, from, read_qr && !qr_read, qr_texts, qr);
  // Pages without the page OCR's word boxes are read for them here.
  MosaicStep step;
  std::vector<PageQrText>* qr_out = read_qr && !qr_read ? &qr_texts : nullptr;
  // Only the areas that the words leave uncertain are read again.
  if (!(later ? CutTemplateAreas(g, step, AnchorZoneReader(g.language), qr_out, words.left_out)
              : CutTemplateAreas(g, AnchorZoneReader(g.language), qr_out, words.left_out))) {
    ReportError(Es("No se pudieron recortar las áreas; el documento espera: ") + index_path,
                kFailureStyle, kLabel);
    return false;
  }
  if (qr_out) {
    AddPdfPageQrTexts(g, doc.base, qr_texts);
    qr = TaxQrValues(qr_texts, doc.base);
  }
  // Kept until the document is indexed from its area texts.
  std::string idx_name;
  if (AreaDocName(index_path, idx_name))
    SaveQrTexts(idx_name, qr ? qr_texts : std::vector<PageQrText>{});
  // The pages are registered: their word boxes from the page OCR have served
  // (the cut deletes those it read; a template without areas reads none).
  DropWordBoxes(doc.base, {});
  if (step.make) {
    // Only a document with an area to read has a mosaic: it goes to ".YAv"
    // once the mosaic is delivered.
    std::future<std::string> jpeg = std::async(std::launch::async, step.make);
    later->push_back({doc, std::move(step), std::move(jpeg)});
    return true;
  }
  // Areas that hand the OCR nothing (none on a page of the document, none
  // feeding an index) would leave the document waiting in ".YAv" for a text
  // that never comes: it ends as a template without areas does.
  const bool nothing_to_read = !g.areas.empty() && !AnyAreaSelected(g);
  if (nothing_to_read)
    ReportError(Es("Ningún área de la plantilla se puede leer en el documento (sin página o sin "
                   "índice que la use); termina sin indexar: ") +
                    index_path,
                kNoticeStyle, kTemplateNoteLabel);
  const char* to = g.areas.empty() || nothing_to_read ? kStateYA2 : kStateYAv;
  // Without areas to read, a tax QR still gives its values.
  if (to == kStateYA2 && qr) {
    DeleteQrTexts(idx_name);
    return IndexFromExactValues(g, doc, from, *qr, ExactValue(*qr, "nif_emisor"), kLabel);
  }
  if (std::string(from) != to) AdvanceDocument(doc.base, from, to);
  return true;
}

}  // namespace

bool SelectTemplate(const QueueDoc& doc, const char* from) {
  auto g = std::make_unique<DocumentRecord>();
  return HandleYAu(*g, doc, from);
}

namespace {

// Delivers a made mosaic and moves its document on to ".YAv"; a mosaic that
// could not be made or delivered leaves it in ".YAu", as a failed cut does.
void FinishMosaic(PendingMosaic& p) {
  const DocumentLogScope about(p.doc.base);
  RunReported(kLabel, [&] {
    if (p.step.deliver(p.jpeg.get())) {
      AdvanceDocument(p.doc.base, kStateYAu, kStateYAv);
    } else {
      ReportError(Es("No se pudieron recortar las áreas; el documento espera: ") + p.doc.index_path,
                  kFailureStyle, kLabel);
    }
  });
}

// Mosaics made at once: one thread each, as many as the cores leave beside
// the loop's, at most four.
size_t MosaicThreads() {
  const int cores = platform::UsableCpus();
  return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 4);
}

}  // namespace

bool RunTemplateSelectionStage() {
  auto g = std::make_unique<DocumentRecord>();  // record of the pass
  // A bounded number of documents per pass, so that their area texts are
  // indexed while the engine reads the next ones.
  const int limit = settings.engine_batch_size < 1 ? 1 : settings.engine_batch_size;
  // The mosaics are made on other threads while the loop cuts the next
  // documents; each document still moves on only from this thread, once its
  // mosaic is in the OCR work folder. With several servers a document's
  // claim is decided as the handling ends, so there the mosaic is made at
  // once.
  std::deque<PendingMosaic> pending;
  const size_t threads = MosaicThreads();
  auto finish_ready = [&](size_t keep) {
    while (!pending.empty() &&
           (pending.size() > keep ||
            pending.front().jpeg.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      FinishMosaic(pending.front());
      pending.pop_front();
    }
  };
  ScanQueue(
      kStateYAu, kLabel,
      [&](const QueueDoc& doc) {
        // With several servers, only a document whose claim this server now
        // holds; the claim stays while the document is in ".YAv".
        if (!ClaimNew(doc)) return true;
        const ClaimHold hold(doc, kStateYAv);
        const bool ok =
            HandleYAu(*g, doc, kStateYAu, settings.several_servers == 1 ? nullptr : &pending);
        finish_ready(threads - 1);
        return ok;
      },
      limit);
  finish_ready(0);
  return true;
}
