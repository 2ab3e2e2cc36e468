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

#include "database/connection.h"
#include "imaging/area_cut.h"
#include "imaging/template_load.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "work_queue/claims.h"
#include "work_queue/page_words.h"
#include "work_queue/queue.h"
#include "work_queue/stages.h"

namespace {

const char kLabel[] = "Error_FPBL_0100_REVISA_YAu";

// A document whose mosaic is being made on another thread: it stays in
// ".YAu" until its mosaic is delivered, then moves on to ".YAv".
struct PendingMosaic {
  QueueDoc doc;
  MosaicStep step;
  std::future<std::string> jpeg;
};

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
                16, kLabel);
    return false;
  }
  // A page that is not what its name says is never cut.
  if (!PagesAreWhatTheyAreNamed(g, doc.base, kLabel)) return false;
  if (g.doc_type.empty() || g.supplier_template.empty()) {
    ReportError("W_IDX(" + index_path + ") : IDOCU" + Es("¿") + g.doc_type + "?, SUBDOC" + Es("¿") +
                    g.supplier_template + "?",
                16, "main:");
  }
  if (g.last_index < 0) {
    ReportError("W_IDX(" + index_path + "), IDOCU(" + g.doc_type + "), SUBDOC(" +
                    g.supplier_template + ") -> W_GENIDX.nINDICES" + Es("¿") +
                    std::to_string(g.last_index) + "?",
                16, "main:");
  }
  // Pages without the page OCR's word boxes are read for them here.
  MosaicStep step;
  if (!(later ? CutTemplateAreas(g, step, AnchorZoneReader(g.language))
              : CutTemplateAreas(g, AnchorZoneReader(g.language)))) {
    ReportError(Es("No se pudieron recortar las áreas; el documento espera: ") + index_path, 16,
                kLabel);
    return false;
  }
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
  const bool nothing_to_read = g.last_area >= 0 && !AnyAreaSelected(g);
  if (nothing_to_read)
    ReportError(Es("Ningún área de la plantilla se puede leer en el documento (sin página o sin "
                   "índice que la use); termina sin indexar: ") +
                    index_path,
                64, "main:");
  const char* to = g.last_area < 0 || nothing_to_read ? kStateYA2 : kStateYAv;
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
  try {
    if (p.step.deliver(p.jpeg.get())) {
      AdvanceDocument(p.doc.base, kStateYAu, kStateYAv);
    } else {
      ReportError(Es("No se pudieron recortar las áreas; el documento espera: ") + p.doc.index_path,
                  16, kLabel);
    }
  } catch (const std::exception& e) {
    ReportError(platform::ErrorText(e), 16, kLabel);
  }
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
