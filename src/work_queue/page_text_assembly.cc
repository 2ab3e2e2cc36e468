// The page text assembly stage: once the OCR engine has written the texts of
// a ".YAp" document's page copies, the document text base + ".txt" is built
// in the work-queue folder, the copies and texts are removed, and the
// document advances to ".YA1". A one-page document's text becomes the
// document text; longer documents are joined by a shell script with a marker
// line before each page.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "config/exchange_names.h"
#include "config/text_helpers.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/genidx.h"
#include "templates/index_file.h"
#include "work_queue/queue.h"
#include "work_queue/stages.h"

namespace {

const char kLabel[] = "Error_FPBL_0100_REVISA_YAp";

// A one-page document whose copy lies in the OCR work folder: its text, once
// there, becomes the document text base + ".TXT". The document text is
// written before anything is deleted, so a failure leaves the document to be
// done again from its copy and text in the next pass.
bool TakeOnePage(const std::string& base, const std::string& W_IDX, const std::string& copy) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string text = PageTextPath(copy);
  if (!fs.FileExists(text)) return true;  // the engine is not done yet
  const std::string doc_text = W_IDX.substr(0, W_IDX.size() - 4) + ".TXT";
  if (fs.FileExists(doc_text)) fs.Delete(doc_text);
  if (PBL_OCR_NOUTF8 == 0)
    UTF8_FILE_TO_TEXT(text, doc_text);
  else
    fs.Copy(text, doc_text);
  fs.Delete(copy);
  fs.Delete(text);
  AdvanceDocument(base, kStateYAp, kStateYA1);
  return true;
}

struct JoinedPage {
  int j;
  std::string copy, text;  // as they are on disk
};

// The page-joining script: the marker line and the text of every page are
// appended first, and only then are copies and texts removed, so that a
// failing line (set -e stops there) never leaves a page deleted whose text
// is not in the document text. LF line ends: it is a shell script.
std::string JoinScript(const std::string& doc_text, const std::vector<JoinedPage>& pages) {
  using platform::ShellQuote;
  const std::string d = ShellQuote(doc_text);
  std::string s = "set -e\n";
  for (const JoinedPage& p : pages) {
    s += "printf '%s\\r\\n' " + ShellQuote("*** PAGINA(" + std::to_string(p.j) + ") *** ") +
         " >> " + d + "\n";
    s += "cat -- " + ShellQuote(p.text) + " >> " + d + "\n";
  }
  for (const JoinedPage& p : pages) {
    s += "rm -f -- " + ShellQuote(p.copy) + "\n";
    s += "rm -f -- " + ShellQuote(p.text) + "\n";
  }
  return s;
}

// The document text from UTF-8 into the server's code page. The page texts
// are gone by now, so a failure here is reported and the document still
// advances with its text as the engine wrote it.
void ConvertDocumentText(const std::string& base, const std::string& doc_text) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string conv = PBL_DIR_TEMP + kAppTitle + "_YAp" + ".txt";
  try {
    if (fs.FileExists(conv)) fs.Delete(conv);
    UTF8_FILE_TO_TEXT(doc_text, conv);
    if (fs.FileExists(conv)) {
      fs.Copy(conv, doc_text);  // replaces the document text whole
      fs.Delete(conv);
    }
  } catch (const std::exception& e) {
    Err_Add("Documento " + base + ": el texto queda sin convertir (" + e.what() + ")", 16, kLabel);
  }
}

bool AssemblePages(const QueueDoc& doc) {
  const std::string& base = doc.base;
  const std::string& W_IDX = doc.index_path;
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string one_page_copy = FindOnePageCopy(base);
  if (!one_page_copy.empty()) return TakeOnePage(base, W_IDX, one_page_copy);

  const std::string doc_text = W_IDX.substr(0, W_IDX.size() - 4) + ".txt";
  if (fs.FileExists(doc_text)) fs.Delete(doc_text);

  auto W_GENIDX = std::make_unique<GENIDX>();
  if (!FP300_CARGAR_IDX(W_IDX, *W_GENIDX)) return false;
  const GENIDX& g = *W_GENIDX;
  const bool one_page = g.nPAGS == 0;

  // Ready when every page whose image exists has its text.
  for (int j = 0; j <= g.nPAGS; ++j) {
    std::string copy;
    if (g.PAGS[j].empty() || !fs.FileExists(g.PAGS[j])) continue;
    if (!PageCopyPath(g.PAGS[j], base, one_page, copy)) continue;
    if (!fs.FileExists(PageTextPath(copy))) return true;  // waits
  }

  if (fs.FileExists(doc_text)) fs.Delete(doc_text);
  std::vector<JoinedPage> pages;
  for (int j = 0; j <= g.nPAGS; ++j) {
    std::string copy;
    if (g.PAGS[j].empty() || !PageCopyPath(g.PAGS[j], base, one_page, copy)) continue;
    const std::string text = PageTextPath(copy);
    if (!fs.FileExists(text)) continue;
    pages.push_back({j, fs.Resolve(copy), fs.Resolve(text)});
  }
  const std::string batch = PBL_DIR_TEMP + kAppTitle + std::to_string(PBL_PID) + ".bat";
  fs.WriteAll(batch, JoinScript(doc_text, pages));

  if (!pages.empty()) {
    int16_t style = 0;
    RUN_WAIT("/bin/sh " + platform::ShellQuote(batch), style);
    // Every text is removed only after all pages were appended: texts that
    // all remain mean the script stopped before the document text was whole.
    size_t remaining = 0;
    for (const JoinedPage& p : pages)
      if (fs.FileExists(p.text)) ++remaining;
    if (remaining == pages.size()) {
      Err_Add("Documento " + base + ": no se pudo unir el texto de sus p\xE1ginas (" + batch +
                  "); queda en espera",
              16, kLabel);
      return false;
    }
    if (remaining > 0)
      Err_Add("Documento " + base + ": texto unido, pero quedan " + std::to_string(remaining) +
                  " textos de p\xE1gina sin borrar en la carpeta OCR",
              16, kLabel);
    if (fs.FileExists(doc_text) && PBL_OCR_NOUTF8 == 0) ConvertDocumentText(base, doc_text);
  }
  AdvanceDocument(base, kStateYAp, kStateYA1);
  return true;
}

}  // namespace

bool FPBL_0100_REVISA_YAp() {
  // The queue scan reports a failing document and goes on with the next.
  const QueueScanResult r = ScanQueue(kStateYAp, kLabel, AssemblePages);
  return r.failed == 0;
}
