// The page text assembly stage: once the OCR engine has written the texts of
// a ".YAp" document's page copies, the document text base + ".txt" is built
// in the work-queue folder, the copies and texts are removed, and the
// document advances to ".YA1". A one-page document's text becomes the
// document text; longer documents are joined here with a marker line before
// each page.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "config/exchange_names.h"
#include "config/text_helpers.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/genidx.h"
#include "templates/index_file.h"
#include "work_queue/claims.h"
#include "work_queue/page_words.h"
#include "work_queue/queue.h"
#include "work_queue/stages.h"

namespace {

const char kLabel[] = "Error_FPBL_0100_REVISA_YAp";

// Where a copy in the OCR work folder lies while the engine reads it.
std::string HotFolderPath(const std::string& copy) {
  size_t sep = copy.find_last_of("/\\");
  return server_state.hot_folder + (sep == std::string::npos ? copy : copy.substr(sep + 1));
}

// A one-page document whose copy lies in the OCR work folder: its text, once
// there, becomes the document text base + ".TXT". The document text is
// written before anything is deleted, so a failure leaves the document to be
// done again from its copy and text in the next pass.
bool TakeOnePage(const std::string& base, const std::string& index_path, const std::string& copy) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string text = PageTextPath(copy);
  if (!Arrived(text)) return true;         // the engine is not done yet
  if (!ClaimStillHeld(base)) return true;  // several servers: no longer this one's to write
  const std::string doc_text = index_path.substr(0, index_path.size() - 4) + ".TXT";
  if (fs.FileExists(doc_text)) fs.Delete(doc_text);
  ClearNonRegular(doc_text);  // a FIFO or link left where the text will go
  if (settings.engine_texts_not_utf8 == 0)
    ConvertUtf8File(text, doc_text);
  else
    fs.Copy(text, doc_text);
  fs.Delete(copy);
  fs.Delete(text);
  AdvanceDocument(base, kStateYAp, kStateYA1);
  KeepWordBoxesForIndexing(base, {copy});
  return true;
}

struct JoinedPage {
  int j;
  std::string copy, text;  // as they are on disk
};

// The document text: before each page's text, exactly as the engine wrote
// it, a marker line "*** PAGINA(j) *** " with CR LF (a text that does not end
// with a line break runs into the next marker). Throws when a page text
// cannot be read.
std::string JoinedText(const std::vector<JoinedPage>& pages) {
  platform::FileSystem& fs = *platform::Plat().fs;
  std::string joined;
  for (const JoinedPage& p : pages) {
    joined += "*** PAGINA(" + std::to_string(p.j) + ") *** \r\n";
    joined += fs.ReadAll(p.text);
  }
  return joined;
}

// The document text from UTF-8 into the server's code page. The page texts
// are gone by now, so a failure here is reported and the document still
// advances with its text as the engine wrote it.
void ConvertDocumentText(const std::string& base, const std::string& doc_text) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string conv = OwnTempFolder() + kAppTitle + "_YAp" + ".txt";
  const auto unconverted = [&](const std::string& failure) {
    return "Documento " + base + ": el texto queda sin convertir (" + failure + ")";
  };
  RunReported(kLabel, {.message = unconverted}, [&] {
    if (fs.FileExists(conv)) fs.Delete(conv);
    ConvertUtf8File(doc_text, conv);
    if (fs.FileExists(conv)) {
      fs.Copy(conv, doc_text);  // replaces the document text whole
      fs.Delete(conv);
    }
  });
}

bool AssemblePages(const QueueDoc& doc) {
  const std::string& base = doc.base;
  const std::string& index_path = doc.index_path;
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string one_page_copy = FindOnePageCopy(base, MayBeThere);
  if (!one_page_copy.empty()) return TakeOnePage(base, index_path, one_page_copy);

  const std::string doc_text = index_path.substr(0, index_path.size() - 4) + ".txt";
  if (fs.FileExists(doc_text)) fs.Delete(doc_text);
  ClearNonRegular(doc_text);

  auto record = std::make_unique<DocumentRecord>();
  if (!LoadIndexFile(index_path, *record)) return false;
  const DocumentRecord& g = *record;
  const bool one_page = g.pages.size() == 1;

  // Ready when every page whose image exists has its text.
  for (int j = 0; j < std::ssize(g.pages); ++j) {
    std::string copy;
    if (g.pages[j].empty() || !fs.FileExists(g.pages[j])) continue;
    if (!PageCopyPath(g.pages[j], base, one_page, copy)) continue;
    if (Arrived(PageTextPath(copy))) continue;
    // A text comes only for a copy that is still on its way: in the OCR work
    // folder or in the engine's hot folder. A copy that is in neither (taken
    // with its text by another document that names the same page file, or
    // never made) leaves the document waiting for good: it says so. A copy
    // listed in either is on its way; one listed in neither is looked for.
    const std::string hot = HotFolderPath(copy);
    if (!MayBeThere(copy) && !MayBeThere(hot) && !fs.FileExists(copy) && !fs.FileExists(hot))
      ReportStuck(kLabel, base,
                  "la copia \xAB" + copy +
                      "\xBB no est\xE1 en la carpeta OCR ni en la del motor y su texto no "
                      "llegar\xE1 (\xBFotro documento nombra la misma p\xE1gina?)");
    return true;  // waits
  }

  if (fs.FileExists(doc_text)) fs.Delete(doc_text);
  std::vector<JoinedPage> pages;
  for (int j = 0; j < std::ssize(g.pages); ++j) {
    std::string copy;
    if (g.pages[j].empty() || !PageCopyPath(g.pages[j], base, one_page, copy)) continue;
    const std::string text = PageTextPath(copy);
    if (!fs.FileExists(text)) continue;
    pages.push_back({j, fs.Resolve(copy), fs.Resolve(text)});
  }
  if (!pages.empty()) {
    // The whole text is written before any page is removed, so that a
    // failure never leaves a page deleted whose text is not in the document.
    if (!ClaimStillHeld(base)) return true;  // several servers: no longer this one's to write
    try {
      fs.WriteAll(doc_text, JoinedText(pages));
    } catch (const std::exception& e) {
      if (fs.FileExists(doc_text)) fs.Delete(doc_text);
      ReportError("Documento " + base + Es(": no se pudo unir el texto de sus páginas (") +
                      platform::ErrorText(e) + "); queda en espera",
                  kFailureStyle, kLabel);
      return false;
    }
    size_t remaining = 0;
    for (const JoinedPage& p : pages) {
      for (const std::string* f : {&p.copy, &p.text}) {
        try {
          if (fs.FileExists(*f)) fs.Delete(*f);
        } catch (const std::exception&) {
          if (f == &p.text) ++remaining;
        }
      }
    }
    if (remaining > 0)
      ReportError("Documento " + base + ": texto unido, pero quedan " + std::to_string(remaining) +
                      Es(" textos de página sin borrar en la carpeta OCR"),
                  kFailureStyle, kLabel);
    if (fs.FileExists(doc_text) && settings.engine_texts_not_utf8 == 0)
      ConvertDocumentText(base, doc_text);
  }
  AdvanceDocument(base, kStateYAp, kStateYA1);
  std::vector<std::string> copies;
  for (const JoinedPage& p : pages) copies.push_back(p.copy);
  KeepWordBoxesForIndexing(base, copies);
  return true;
}

// With several servers, only a document whose claim this server holds; one
// left by a server that is gone has its pages copied here afresh.
bool HandleYAp(const QueueDoc& doc) {
  return HandleHeldDocument(
      doc, kStateYAp, [&] { return RequestPages(doc, kStateYAp); },
      [&] { return AssemblePages(doc); });
}

}  // namespace

bool RunPageTextAssemblyStage() {
  // The queue scan reports a failing document and goes on with the next.
  LookAtOcrFolders();
  const QueueScanResult r = ScanQueue(kStateYAp, kLabel, HandleYAp);
  RunReported(kLabel, [] { SweepKeptWordBoxes(); });
  return r.failed == 0;
}
