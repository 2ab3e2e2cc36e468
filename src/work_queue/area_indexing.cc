// Area indexing stage: documents in ".YAv" whose area texts the OCR engine
// has written are indexed over those texts (the index file is rewritten with
// the values), their area files are cleared away, and they end in ".YA3" when
// the supplier's level is "A", in ".YA2" otherwise.
#include <memory>

#include "config/exchange_names.h"
#include "database/connection.h"
#include "database/tcp_db.h"
#include "imaging/area_cut.h"
#include "imaging/image_tools.h"
#include "imaging/indexing_run.h"
#include "imaging/template_load.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/supplier_rules.h"
#include "work_queue/area_words.h"
#include "work_queue/claims.h"
#include "work_queue/einvoice_pages.h"
#include "work_queue/queue.h"
#include "work_queue/stages.h"
#include "work_queue/tax_qr_values.h"

namespace {

const char kLabel[] = "Error_FPBL_0100_REVISA_YAv";

std::string AreaFile(const std::string& idx_name, int k, const char* ext) {
  return Folder(settings.ocr_folder) + AreaFileName(idx_name, k, ext);
}

void DeleteIfExists(const std::string& path) {
  auto& fs = *platform::Plat().fs;
  if (fs.FileExists(path)) fs.Delete(path);
}

// Keeps an area file in "TEST/" of the OCR work folder for people checking
// the areas, replacing an older one of that name.
void MoveToTest(const std::string& path, const std::string& name) {
  auto& fs = *platform::Plat().fs;
  if (!fs.FileExists(path)) return;
  const std::string test_dir = Folder(settings.ocr_folder) + "TEST";
  if (!fs.DirExists(test_dir)) {
    throw platform::RuntimeError(Es("No existe la carpeta de pruebas ") + test_dir);
  }
  const std::string target = platform::WithTrailingSep(test_dir) + name;
  DeleteIfExists(target);
  fs.Rename(path, target);
}

void ClearAreaFiles(DocumentRecord& g, const std::string& idx_name, bool per_area) {
  const std::string ocr = Folder(settings.ocr_folder);
  if (!per_area) {
    DeleteIfExists(ocr + MosaicFileName(idx_name, ".jpg"));
    DeleteIfExists(ocr + MosaicFileName(idx_name, ".txt"));
    DeleteIfExists(ocr + PageWordTextsPath(idx_name));
    return;
  }
  for (int k = 0; k < std::ssize(g.areas); ++k) {
    if (!AreaSelected(g, k)) continue;
    for (const char* ext : {".jpg", ".txt"}) {
      const std::string path = AreaFile(idx_name, k, ext);
      if (server_state.test_box_ticked == 0) {
        DeleteIfExists(path);
      } else {
        MoveToTest(path, AreaFileName(idx_name, k, ext));
      }
    }
  }
}

bool HandleYAv(DocumentRecord& g, const QueueDoc& doc) {
  const std::string& index_path = doc.index_path;
  std::string idx_name;
  if (!AreaDocName(index_path, idx_name)) return true;
  auto& fs = *platform::Plat().fs;
  const bool per_area = OcrNoMergeMode() == 1;
  const std::string ocr = Folder(settings.ocr_folder);

  // Readiness: the area texts are there.
  if (per_area) {
    const std::string texts = ocr + idx_name + "_*.txt";
    if (!MayBeThere(texts) || fs.List(texts).empty()) return true;
  } else if (!Arrived(ocr + MosaicFileName(idx_name, ".txt"))) {
    return true;
  }
  // A database connection lost from here on would leave the answer without
  // the supplier's data or level; it is checked before anything is cleared.
  const DbReachWatch watch;
  if (const std::optional<bool> answer = LoadStageTemplate(index_path, g, kLabel)) return *answer;
  if (per_area) {
    for (int k = 0; k < std::ssize(g.areas); ++k) {
      if (AreaSelected(g, k) && !Arrived(AreaFile(idx_name, k, ".txt"))) return true;
    }
  } else {
    // A mosaic of some areas: the others' texts from the page words.
    JoinPageWordTexts(g, idx_name);
  }

  // Indexed without the central database, the document would be answered
  // without its supplier's data and level: while a configured database
  // cannot be reached, it waits with its area texts.
  if (!platform::Trim(settings.db_server).empty()) {
    EnsureDatabaseConnection();
    if (!platform::Trim(settings.db_server).empty() && !CentralDatabase().IsConnected()) {
      ReportError(
          Es("Sin conexión con la base de datos central; el documento espera: ") + index_path,
          kFailureStyle, kLabel);
      return false;
    }
  }

  // What the document states exactly stands over what its areas read: the
  // e-invoice attached to its PDF page, or the tax QR read as it was cut.
  const DocumentEInvoice einv = FindEInvoice(g);
  std::optional<recognition::ExactValues> exact;
  if (einv.found == DocumentEInvoice::Found::kRead)
    exact = EInvoiceExactValues(*einv.invoice);
  else if (TaxQrReadingOn())
    exact = TaxQrValues(LoadQrTexts(idx_name), idx_name);
  // With several servers, the index file is written only while this server
  // still holds the document.
  if (!IndexDocumentAreas(g, exact ? &*exact : nullptr, [&] { return ClaimStillHeld(doc.base); }))
    return false;

  std::string level;
  const std::string subdoc = platform::Trim(g.supplier_template);
  if (!subdoc.empty()) level = SupplierLevel(subdoc);
  if (watch.Missed()) {
    // Indexed again from its area texts once the database is back.
    ReportError(Es("Se ha perdido la conexión con la base de datos central durante la "
                   "indexación; el documento espera: ") +
                    index_path,
                kFailureStyle, kLabel);
    return false;
  }
  ClearAreaFiles(g, idx_name, per_area);
  DeleteQrTexts(idx_name);
  AdvanceDocument(doc.base, kStateYAv, level == "A" ? kStateYA3 : kStateYA2);
  return true;
}

}  // namespace

bool RunAreaIndexingStage() {
  auto g = std::make_unique<DocumentRecord>();  // record of the pass
  LookAtOcrFolders();
  ScanQueue(kStateYAv, kLabel, [&](const QueueDoc& doc) {
    // With several servers, only a document whose claim this server holds;
    // one left by a server that is gone has its areas cut here afresh.
    return HandleHeldDocument(
        doc, kStateYAv, [&] { return SelectTemplate(doc, kStateYAv); },
        [&] { return HandleYAv(*g, doc); });
  });
  return true;
}
