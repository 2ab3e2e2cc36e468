// The page OCR request stage: documents in ".YAo" get their page images
// copied into the OCR work folder, where the OCR cycle picks them up, and
// advance to ".YAp". A one-page document's copy is named after the document
// (base + "_OCR." + extension); each page of a longer document keeps its own
// file name. The page images in the work-queue folder are never moved.
#include <exception>
#include <memory>
#include <string>

#include "config/logs.h"
#include "config/settings.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "templates/genidx.h"
#include "templates/index_file.h"
#include "templates/page_names.h"
#include "work_queue/stages.h"

namespace {

// The queue scan and the advancing of a document, until the shared ones of
// the work queue land. A document that fails is reported and waits; the pass
// goes on with the next one.
template <class Handle>
bool ForEachReadyDocument(const std::string& state, const std::string& label, Handle handle) {
  platform::FileSystem& fs = *platform::Plat().fs;
  bool all_done = true;
  for (const std::string& name : fs.List(PBL_PATH_SCAN2PDF + "*" + state)) {
    if (name.size() <= 4) continue;
    const std::string base = name.substr(0, name.size() - 4);
    const std::string idx = PBL_PATH_SCAN2PDF + base + ".idx";
    try {
      if (!fs.FileExists(PBL_PATH_SCAN2PDF + name) || !fs.FileExists(idx)) continue;
      if (!handle(base, idx)) all_done = false;
    } catch (const std::exception& e) {
      Err_Add(e.what(), 16, label);
      all_done = false;
    }
  }
  return all_done;
}

void AdvanceDocument(const std::string& base, const std::string& from, const std::string& to) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string cur = PBL_PATH_SCAN2PDF + base + from;
  const std::string next = PBL_PATH_SCAN2PDF + base + to;
  if (!fs.FileExists(cur)) return;
  if (fs.FileExists(next)) fs.Delete(next);
  fs.Rename(cur, next);
}

// Handles one document whose state and index files exist. False when its
// template did not load (the loader has reported it): the document waits.
bool RequestPages(const std::string& base, const std::string& W_IDX) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string doc_text = W_IDX.substr(0, W_IDX.size() - 4) + ".txt";
  if (fs.FileExists(doc_text)) fs.Delete(doc_text);

  auto W_GENIDX = std::make_unique<GENIDX>();
  if (!FP300_CARGAR_IDX(W_IDX, *W_GENIDX)) return false;

  for (int j = 0; j <= W_GENIDX->nPAGS; ++j) {
    const std::string& page = W_GENIDX->PAGS[j];
    if (page.empty() || !fs.FileExists(page)) continue;
    std::string copy;
    if (!PageCopyPath(page, base, W_GENIDX->nPAGS == 0, copy)) continue;
    const std::string text = PageTextPath(copy);
    if (fs.FileExists(text)) fs.Delete(text);
    if (W_GENIDX->nPAGS == 0 && fs.FileExists(copy)) fs.Delete(copy);
    fs.Copy(page, copy);
  }
  AdvanceDocument(base, ".YAo", ".YAp");
  return true;
}

}  // namespace

bool FPBL_0100_REVISA_YAo() {
  const char kLabel[] = "Error_FPBL_0100_REVISA_YAo";
  try {
    return ForEachReadyDocument(".YAo", kLabel, RequestPages);
  } catch (const std::exception& e) {
    Err_Add(e.what(), 16, kLabel);
    return false;
  }
}
