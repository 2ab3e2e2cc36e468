#include "probe/in_process.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "config/exchange_names.h"
#include "config/page_formats.h"
#include "imaging/area_cut.h"
#include "imaging/image_properties.h"
#include "imaging/image_tools.h"
#include "imaging/indexing_run.h"
#include "imaging/registration.h"
#include "imaging/template_load.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "qorscan_ocr/engine.h"
#include "qorscan_ocr/recognizer.h"
#include "recognition/exact_values.h"
#include "recognition/tax_id.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "templates/index_file.h"
#include "work_queue/einvoice_pages.h"
#include "work_queue/exact_indexing.h"
#include "work_queue/page_words.h"

namespace {

// The recognizer is loaded once, with the languages the engine would use
// under these settings.
struct SharedEngine {
  std::unique_ptr<qocr::Recognizer> rec;
  qocr::EngineOptions opt;
  std::string error;
};

SharedEngine& Engine() {
  static SharedEngine e = [] {
    SharedEngine s;
    std::string err;
    if (!qocr::ParseOptions({}, s.opt, err)) {
      s.error = err;
      return s;
    }
    auto r = std::make_unique<qocr::Recognizer>();
    if (!r->Init(s.opt.langs, err)) {
      s.error = err;
      return s;
    }
    s.rec = std::move(r);
    return s;
  }();
  return e;
}

// A folder of its own below TEMP that stands in for the OCR work folder
// while one document is read; the settings are put back and the folder
// removed afterwards, also after a failure.
class PrivateOcrFolder {
 public:
  PrivateOcrFolder() : saved_(settings.ocr_folder) {
    std::string t = Folder(server_state.temp_folder) + "lectura.XXXXXX";
    if (mkdtemp(t.data()) != nullptr) path_ = t + "/";
    if (!path_.empty()) settings.ocr_folder = path_;
  }
  ~PrivateOcrFolder() {
    settings.ocr_folder = saved_;
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string saved_, path_;
};

std::string TraceLogPath() { return Folder(server_state.temp_folder) + "qorscan.log"; }

bool ReadDocument(const InProcessRead& req, ProbeReport& report, std::string& error);

}  // namespace

int64_t TraceLogSize() {
  auto& fs = *platform::Plat().fs;
  try {
    return fs.FileExists(TraceLogPath()) ? fs.FileLen(TraceLogPath()) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string ErrorsLoggedSince(int64_t from) {
  std::string data;
  try {
    data = platform::Plat().fs->ReadAll(TraceLogPath());
  } catch (const std::exception&) {
    return "";
  }
  if (from < 0 || static_cast<size_t>(from) > data.size()) from = 0;
  std::string out;
  size_t start = static_cast<size_t>(from);
  int n = 0;
  while (start < data.size() && n < 5) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t e = line.find("Error_");
    if (e == std::string::npos) continue;
    out += "\n  " + line.substr(e);
    ++n;
  }
  return out;
}

bool ReadInProcess(const InProcessRead& req, ProbeReport& report, std::string& error) {
  const int64_t logged = TraceLogSize();
  if (ReadDocument(req, report, error)) return true;
  error += ErrorsLoggedSince(logged);
  return false;
}

namespace {

bool ReadDocument(const InProcessRead& req, ProbeReport& report, std::string& error) {
  auto& fs = *platform::Plat().fs;
  report = ProbeReport{};
  report.index_path = req.index_path;
  if (!fs.FileExists(req.index_path)) {
    error = Es("No existe el archivo de índices ") + req.index_path;
    return false;
  }
  std::string idx_name;
  if (!AreaDocName(req.index_path, idx_name)) {
    error = Es("No se puede separar la ruta del archivo de índices ") + req.index_path;
    return false;
  }
  auto g = std::make_unique<DocumentRecord>();
  if (LoadAreaTemplate(req.index_path, *g) != TemplateLoad::kLoaded) {
    error = Es("No se pudo cargar la plantilla del documento ") + req.index_path;
    return false;
  }
  if (!req.subdoc.empty()) g->supplier_template = req.subdoc;
  if (!req.template_ini.empty()) ReadTemplateRules(req.template_ini, *g);
  if (!req.template_ini.empty() && !req.words_of.empty()) g->template_file = req.words_of;
  // A document that names no template is read with its issuer's, as the
  // server reads it, where its tax QR or e-invoice names one.
  if (req.template_ini.empty() && platform::Trim(g->supplier_template).empty()) {
    if (const std::optional<recognition::ExactValues> exact = DocumentExactValues(*g))
      UseIssuerTemplate(
          *g, recognition::NormalizedTaxId(recognition::ExactValue(*exact, "nif_emisor")));
  }
  report.idocu = g->doc_type;
  report.subdoc = g->supplier_template;

  // An XML e-invoice states its values: there is nothing to cut or read.
  if (const DocumentEInvoice einv = FindEInvoice(*g);
      einv.found == DocumentEInvoice::Found::kRead && !einv.pdf) {
    ExplainIndexes(*g, "", report);
    return true;
  }
  SharedEngine& engine = Engine();
  if (!engine.rec) {
    error = Es("No se pudo preparar el reconocimiento OCR: ") + Es(engine.error);
    return false;
  }
  try {
    report.per_area = OcrNoMergeMode() == 1;
  } catch (const std::exception& e) {
    error = platform::ErrorText(e);
    return false;
  }
  PrivateOcrFolder work;
  if (work.path().empty()) {
    error = Es("No se pudo crear una carpeta de trabajo en ") + Folder(server_state.temp_folder);
    return false;
  }
  // Pages are registered as the server registers a document handed over
  // in ".YAu".
  if (!CutTemplateAreas(*g, AnchorZoneReader(g->language))) {
    error = Es("No se pudieron recortar las áreas del documento ") + req.index_path;
    return false;
  }
  const std::atomic<bool> never{false};
  for (const std::string& name : fs.List(work.path() + "*.jpg")) {
    std::string text;
    // Read exactly as the engine reads an image of the OCR work folder:
    // office scans (OCRALINEA not 0) scaled up below 300 dpi, without their
    // rules, a mosaic band by band with its separators written, not read
    // (read whole at once, or as it came, the tools read values otherwise
    // than the server).
    std::string words;
    if (engine.rec->Read(work.path() + name, never, text,
                         engine.opt.office_scans ? &words : nullptr,
                         engine.opt.office_scans) != qocr::ReadResult::kText) {
      error = Es("El OCR no pudo leer el recorte ") + name + ": " + Es(text);
      return false;
    }
    report.texts.push_back(TextBesideImage(name));
    fs.WriteAll(work.path() + TextBesideImage(name), qocr::TextForDisk(text, engine.opt.utf8));
  }
  std::string text;
  try {
    text = GatherAreaText(*g, idx_name);
  } catch (const std::exception& e) {
    error = platform::ErrorText(e);
    return false;
  }
  ExplainIndexes(*g, text, report);
  return true;
}

}  // namespace

bool MakeTemplateWords(const std::string& template_file, const std::vector<std::string>& samples,
                       int& count, std::string& error) {
  auto& fs = *platform::Plat().fs;
  count = 0;
  SharedEngine& engine = Engine();
  if (!engine.rec) {
    error = Es("No se pudo preparar el reconocimiento OCR: ") + Es(engine.error);
    return false;
  }
  PrivateOcrFolder work;
  if (work.path().empty()) {
    error = Es("No se pudo crear una carpeta de trabajo en ") + Folder(server_state.temp_folder);
    return false;
  }
  std::vector<std::vector<TemplateWord>> all;
  const std::atomic<bool> never{false};
  for (const std::string& idx : samples) {
    auto g = std::make_unique<DocumentRecord>();
    if (!fs.FileExists(idx) || !LoadIndexFile(idx, *g)) {
      error = Es("No se pudo leer el archivo de índices ") + idx;
      return false;
    }
    std::vector<TemplateWord>& sample = all.emplace_back();
    for (size_t p = 0; p < g->pages.size(); ++p) {
      const std::string& page = g->pages[p];
      if (page.empty()) continue;
      std::string bytes, text, boxes;
      try {
        bytes = fs.ReadAll(page);
      } catch (const std::exception& e) {
        error = Es("No se pudo leer la página ") + page + ": " + platform::ErrorText(e);
        return false;
      }
      const ImageProperties pp = ImagePropertiesOfBytes(bytes, PageFormatOfName(page));
      // A page read as the page OCR reads it, its word boxes as the engine
      // writes them.
      if (engine.rec->Read(page, never, text, &boxes, engine.opt.office_scans) !=
              qocr::ReadResult::kText ||
          pp.dpi_x <= 0 || pp.dpi_y <= 0) {
        error = Es("El OCR no pudo leer la página ") + page;
        return false;
      }
      const std::string path = work.path() + "pagina.pal";
      fs.WriteAll(path, WordBoxesHeading(bytes) + "\n" + boxes);
      const std::vector<TemplateWord> words =
          SampleWords(static_cast<int>(p) + 1, ReadPageWords(path, bytes), pp.dpi_x, pp.dpi_y);
      sample.insert(sample.end(), words.begin(), words.end());
    }
  }
  const std::vector<TemplateWord> common = CommonWords(all);
  try {
    fs.WriteAtomic(TemplateWordsPath(template_file), TemplateWordsText(common));
  } catch (const std::exception& e) {
    error = Es("No se pudo escribir ") + TemplateWordsPath(template_file) + ": " +
            platform::ErrorText(e);
    return false;
  }
  count = static_cast<int>(common.size());
  return true;
}
