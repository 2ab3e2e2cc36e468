#include "workbench/workbench.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "config/entorno.h"
#include "imaging/area_cut.h"
#include "imaging/image_properties.h"
#include "imaging/image_tools.h"
#include "imaging/registration.h"
#include "imaging/template_load.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/plain_files.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/random.h"
#include "platform/sockets.h"
#include "platform/strings.h"
#include "probe/check.h"
#include "probe/in_process.h"
#include "recognition/tax_id.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "templates/index_file.h"
#include "templates/safe_names.h"
#include "templates/subdoc.h"
#include "work_queue/page_words.h"
#include "workbench/page_assets.h"
#include "workbench/supplier_records.h"
#include "workbench/template_file.h"
#include "workbench/template_proposal.h"
#include "workbench/template_versions.h"

using nlohmann::json;

namespace {

std::string U(const std::string& cp1252) { return platform::Cp1252ToUtf8(cp1252); }

// A text from the page (UTF-8) as the files hold it; false when a character
// has no place in Windows-1252.
bool ToCp1252(const std::string& utf8, std::string& out) {
  out = platform::Utf8ToCp1252(utf8);
  // The conversion itself does not report a character it cannot hold, so the result is converted
  // back: if the text differs, something was lost.
  return platform::Cp1252ToUtf8(out) == utf8;
}

// A failure the page shows as it is (Spanish, Windows-1252).
struct UserError {
  std::string message;
};

// Gives "" on failure. realpath needs every part of the path to exist, so "" is also the answer
// for a file that is yet to be made, which Below makes use of.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return "";
  return buf;
}

// True when `path` (an existing file, or a new file in an existing folder)
// lies below the folder `root`, links resolved.
bool Below(const std::string& root, const std::string& path) {
  std::string r = RealPath(root);
  if (r.empty()) return false;
  std::string p = RealPath(path);
  // A new file cannot be resolved, so its folder is resolved instead and the file name is put back
  // on. One missing level is allowed; if the folder is missing too, the answer is false.
  if (p.empty()) {
    std::filesystem::path fp(path);
    std::string dir = RealPath(fp.parent_path().string());
    if (dir.empty()) return false;
    p = dir + "/" + fp.filename().string();
  }
  // The "/" after the prefix keeps out neighbours with a longer name: /a/ind2/x starts with /a/ind
  // but has "2" at that place. The root itself does not count as lying below the root.
  return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

struct Workbench {
  WorkbenchOptions opt;  // its token filled: given or made at start
  std::string cookie;    // the name of the cookie that carries the token on this port
  std::mutex mu;  // the server's settings and records are process-wide: one request at a time
  std::vector<std::pair<std::string, std::string>> folders;  // (Spanish name, folder with "/")
  std::vector<std::string> sample_roots;                     // the --muestras folders (with "/")

  // Folders 1 and up are samples folders: the --muestras folders and the
  // folders directly inside them (made from the page or by hand), appended
  // as they are found, so that a folder keeps its number.
  void FindSampleFolders() {
    for (const std::string& root : sample_roots) {
      std::vector<platform::FolderEntry> entries;
      if (platform::ReadFolder(root, entries) != 0) continue;
      std::vector<std::string> found;
      for (const platform::FolderEntry& e : entries) {
        if (!e.folder || e.name.empty() || e.name[0] == '.') continue;
        found.push_back(root + e.name + "/");
      }
      std::sort(found.begin(), found.end());
      for (const std::string& f : found) AddSampleFolder(f);
    }
  }
  size_t AddSampleFolder(const std::string& folder) {
    for (size_t i = 1; i < folders.size(); ++i)
      if (folders[i].second == folder) return i;
    folders.emplace_back(
        Es("Muestras: ") + platform::Utf8ToCp1252(folder.substr(0, folder.size() - 1)), folder);
    return folders.size() - 1;
  }
  const std::string& SampleFolderAt(const std::string& c) const {
    const std::string& f = FolderAt(c);
    if (c == "0") throw UserError{Es("La cola de trabajo no es una carpeta de muestras")};
    return f;
  }

  // The page words of the page OCR, read once per page version for the
  // proposed template.
  std::map<std::string, std::pair<int64_t, std::vector<PageWord>>> page_words;

  // "ind" or "IND": names are found without regard to case.
  std::string TemplateRoot() const {
    return platform::Plat().fs->Resolve(Folder(server_state.program_folder) + "ind");
  }

  // Only digits get as far as stoul, because the earlier tests end the condition first: "-1" and
  // "2x" are refused. With two folders "1" is the last valid number. Throws rather than returning
  // an empty path.
  const std::string& FolderAt(const std::string& c) const {
    size_t n = 0;
    if (c.empty() || c.find_first_not_of("0123456789") != std::string::npos ||
        (n = std::stoul(c)) >= folders.size())
      throw UserError{Es("Esa carpeta de documentos no existe")};
    return folders[n].second;
  }

  // The index file `d` of folder `c`: a plain file name ending in ".idx"
  // that lies in the folder.
  std::string IndexPath(const std::string& c, const std::string& d_utf8) const {
    const std::string& folder = FolderAt(c);
    std::string d;
    // The order of the tests matters. The minimum of 5 characters leaves one before ".idx" and
    // keeps d.size() - 4 from wrapping around in the substr that follows.
    if (!ToCp1252(d_utf8, d) || d.empty() || !IsSafeTemplateCode(d) || d.size() < 5 ||
        !platform::EqualsNoCase(d.substr(d.size() - 4), ".idx"))
      throw UserError{Es("El nombre del documento no es el de un archivo de índices (.idx)")};
    const std::string path = folder + d;
    // Below resolves links, so a link in the folder that leads elsewhere gets the same answer as a
    // file that does not exist.
    if (!platform::Plat().fs->FileExists(path) || !Below(folder, path))
      throw UserError{Es("No existe el archivo de índices ") + path};
    return path;
  }

  std::unique_ptr<DocumentRecord> Load(const std::string& idx) const {
    auto g = std::make_unique<DocumentRecord>();
    const int64_t logged = TraceLogSize();
    if (LoadAreaTemplate(idx, *g) != TemplateLoad::kLoaded) {
      const std::string errors = ErrorsLoggedSince(logged);
      // The server refuses a malformed template as the workbench does: say
      // so in the workbench's words.
      if (!platform::Trim(g->supplier_template).empty())
        OldTemplate(TemplatePath(*g, platform::Trim(g->supplier_template)));
      throw UserError{Es("No se pudo cargar el archivo de índices ") + idx +
                      Es(" ni su plantilla") + errors};
    }
    return g;
  }

  // The supplier template `subdoc` of the document's type,
  // IND/<the type's SUBDOC_TIPO>/<subdoc>.INI: the only files the workbench
  // opens as templates and writes. The type's folder is a folder of its own
  // inside IND/ (not IND/ itself, not a link elsewhere) and the file is no
  // link, so a document type file (IND/<type>.INI) or a file elsewhere is
  // never taken for a template, whatever an index file names. A type without
  // a folder (unknown, or no SUBDOC_TIPO) has no template the workbench may
  // open: its file would lie among the document type files.
  std::string TemplatePath(const DocumentRecord& g, const std::string& subdoc) const {
    if (subdoc.empty() || !IsSafeTemplateCode(subdoc))
      throw UserError{Es("El código de plantilla «") + subdoc +
                      Es("» no vale como nombre de archivo")};
    std::string tipo;
    if (g.doc_type_pos >= 0 && g.doc_type_pos < std::ssize(document_types))
      tipo = platform::Trim(document_types[g.doc_type_pos].template_folder);
    if (tipo.empty())
      throw UserError{Es("El tipo de documento «") + g.doc_type +
                      Es("» no tiene carpeta de plantillas (SUBDOC_TIPO en IND/") + g.doc_type +
                      Es(".INI): el banco solo abre y guarda plantillas de proveedor en la "
                         "carpeta de su tipo")};
    auto& fs = *platform::Plat().fs;
    const std::string root = RealPath(TemplateRoot());
    if (root.empty()) throw UserError{Es("No existe la carpeta de plantillas ") + TemplateRoot()};
    const UserError not_own{Es("La carpeta de plantillas del tipo «") + g.doc_type +
                            "» (SUBDOC_TIPO=" + tipo + Es(") no es una carpeta propia dentro de ") +
                            TemplateRoot()};
    if (!IsSafeTemplateCode(tipo) || tipo == ".") throw not_own;
    const std::string dir = fs.Resolve(TemplateRoot() + "/" + tipo);
    const std::string own_dir = root + "/" + std::filesystem::path(dir).filename().string();
    // A folder still to be made by «Guardar» has only its name to check.
    if (fs.AnyExists(dir) && RealPath(dir) != own_dir) throw not_own;
    const std::string path = fs.Resolve(dir + "/" + subdoc + ".INI");
    if (fs.AnyExists(path) &&
        RealPath(path) != own_dir + "/" + std::filesystem::path(path).filename().string())
      throw UserError{Es("La plantilla ") + path +
                      Es(" queda fuera de la carpeta de plantillas de su tipo (es un enlace)")};
    return path;
  }

  // A page the browser cannot show (TIFF, PDF, ...) as a PNG of its first
  // image, made once per page version in the workbench's own TEMP folder.
  std::map<std::string, std::pair<int64_t, std::string>> shown;
  int conversions = 0;
  std::string Displayable(const std::string& page) {
    auto& fs = *platform::Plat().fs;
    const int64_t stamp = platform::FileModTime(page);
    auto it = shown.find(page);
    if (it != shown.end() && it->second.first == stamp && fs.FileExists(it->second.second))
      return it->second.second;
    const std::string png =
        Folder(server_state.temp_folder) + "pagina-" + std::to_string(++conversions) + ".png";
    if (fs.FileExists(png)) fs.Delete(png);
    int16_t style = 0;
    RunAndWait(platform::ShellQuote(ImageToolPath("convert")) + " " + ImageArg(page) +
                   " -delete 1--1 " + ImageOutArg(png),
               style);
    if (!fs.FileExists(png))
      throw UserError{Es("ImageMagick no pudo convertir la página ") + page +
                      Es(" para mostrarla")};
    shown[page] = {stamp, png};
    return png;
  }

  // The template file's current content, checked; "" when it does not exist.
  static std::string OldTemplate(const std::string& path) {
    auto& fs = *platform::Plat().fs;
    if (!fs.FileExists(path)) return "";
    std::string data = fs.ReadAll(path), error;
    // Everything that composes or shows a template comes through here, so a malformed file stops a
    // trial reading and a save alike, before a line of it is changed.
    if (!CheckTemplateText(data, error))
      throw UserError{Es("La plantilla ") + path + Es(" está mal formada: ") + error +
                      Es(". Corríjala a mano; el banco no la cambia.")};
    return data;
  }
};

// Points at a local of WorkbenchMain. It is set before the routes are registered and stays valid
// while the server listens, since that call blocks.
Workbench* W = nullptr;

// A content's fingerprint (FNV-1a, 64 bits, in hex): «Guardar» tells by it
// whether the template file changed since the page opened it.
std::string Fingerprint(const std::string& data) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : data) h = (h ^ ch) * 1099511628211ull;
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// A field's name on the page: its key in lower case.
std::string PageName(const char* key) { return platform::LCase(key); }

json ModelJson(const EditableTemplate& m) {
  json areas = json::array(), indexes = json::array();
  for (const EditableArea& a : m.areas) {
    json area = {{"nombre", U(a.name)}};
    for (const EditableAreaKey& k : kEditableAreaKeys) {
      if (k.text) {
        area[PageName(k.key)] = U(a.*k.text);
      } else {
        area[PageName(k.key)] = a.*k.measure;
      }
    }
    areas.push_back(area);
  }
  for (const EditableIndex& t : m.indexes) {
    json index = {{"id", U(t.id)}};
    for (const EditableIndexKey& k : kEditableIndexKeys) index[PageName(k.key)] = U(t.*k.field);
    indexes.push_back(index);
  }
  return {{"pag_id1", U(m.pag_id1)},
          {"val_id1", U(m.val_id1)},
          {"idioma", U(m.idioma)},
          {"areas", areas},
          {"indices", indexes}};
}

// A missing key gives "". A number is taken as its JSON text, so PAG may arrive as -1 or as "-1".
// Values of other types, such as null or true, count as empty. The result is Windows-1252.
std::string Text(const json& j, const std::string& key) {
  if (!j.contains(key)) return "";
  const json& v = j.at(key);
  std::string s = v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : "";
  std::string out;
  if (!ToCp1252(s, out))
    throw UserError{Es("El valor «") + platform::Utf8ToCp1252(s) +
                    Es("» tiene caracteres que una plantilla (Windows-1252) no puede guardar")};
  return out;
}

// A measure has to be a JSON number; the text "12,5" is refused. A missing one is refused too,
// since a silent 0 would move the area.
double Number(const json& j, const std::string& key) {
  if (!j.contains(key) || !j.at(key).is_number())
    throw UserError{Es("Falta la medida ") + key + Es(" de un área")};
  return j.at(key).get<double>();
}

EditableTemplate ModelFrom(const json& j) {
  EditableTemplate m;
  m.pag_id1 = Text(j, "pag_id1");
  m.val_id1 = Text(j, "val_id1");
  m.idioma = Text(j, "idioma");
  for (const json& a : j.value("areas", json::array())) {
    EditableArea t;
    t.name = Text(a, "nombre");
    for (const EditableAreaKey& k : kEditableAreaKeys) {
      if (k.text) {
        t.*k.text = Text(a, PageName(k.key));
      } else {
        t.*k.measure = Number(a, PageName(k.key));
      }
    }
    m.areas.push_back(t);
  }
  if (m.areas.size() > 100) throw UserError{Es("Una plantilla tiene como mucho 100 áreas")};
  for (const json& i : j.value("indices", json::array())) {
    EditableIndex t;
    t.id = Text(i, "id");
    for (const EditableIndexKey& k : kEditableIndexKeys) t.*k.field = Text(i, PageName(k.key));
    m.indexes.push_back(t);
  }
  return m;
}

json ReportJson(const ProbeReport& r) {
  json indexes = json::array();
  for (const ProbeIndex& p : r.indexes)
    indexes.push_back({{"id", U(p.id)},
                       {"area", U(p.area)},
                       {"etiqueta", U(p.label)},
                       {"variante", U(p.variant)},
                       {"variante_tal_cual", p.variant_as_written},
                       {"texto_area", U(p.piece)},
                       {"valor_reconocido", U(p.recognised)},
                       {"se_aplica", p.applies},
                       {"rotulo", U(p.caption)},
                       {"se_escribe", p.written},
                       {"valor_escrito", U(p.written_value)},
                       {"valor_exacto", U(p.exact)},
                       {"exacto_distinto", p.exact_differs},
                       {"motivo", U(p.reason)}});
  // The QR codes on the pages and where they lie, for the page view.
  json codes = json::array();
  for (const ProbeQr& q : r.qr_codes)
    codes.push_back({{"pagina", q.page},
                     {"texto", U(q.text)},
                     {"legible", q.readable},
                     {"tributario", q.tax},
                     {"usado", q.used},
                     {"motivo", U(q.refused)},
                     {"x", q.x_mm},
                     {"y", q.y_mm},
                     {"ancho", q.w_mm},
                     {"alto", q.h_mm}});
  return {{"idocu", U(r.idocu)},
          {"subdoc", U(r.subdoc)},
          {"valores_exactos_de", U(r.exact_source)},
          {"valores_exactos_donde", U(r.exact_detail)},
          {"codigos_qr", codes},
          {"indices", indexes}};
}

// "bien" stands at two levels: on a field it is that field's own result, at the top it belongs to
// the whole folder, next to "mal".
json CheckJson(const CheckReport& r) {
  json docs = json::array();
  for (const CheckDocument& d : r.docs) {
    json fields = json::array();
    for (const CheckField& f : d.fields)
      fields.push_back(
          {{"id", U(f.id)}, {"esperado", U(f.expected)}, {"leido", U(f.got)}, {"bien", f.right}});
    docs.push_back({{"documento", U(d.name)}, {"error", U(d.error)}, {"campos", fields}});
  }
  return {{"carpeta", U(r.folder)}, {"documentos", docs}, {"bien", r.right}, {"mal", r.wrong}};
}

// Composes the template of the request: the document's template file with the
// page's model set, as «Guardar» would write it.
struct Composed {
  std::string idx, path, subdoc, text;
};
Composed Compose(const json& body) {
  Composed c;
  c.idx = W->IndexPath(Text(body, "c"), body.value("d", ""));
  auto g = W->Load(c.idx);
  c.subdoc = platform::UCase(platform::Trim(Text(body, "subdoc")));
  if (c.subdoc.empty()) c.subdoc = g->supplier_template;
  c.path = W->TemplatePath(*g, c.subdoc);
  std::string error;
  if (!body.contains("plantilla") || !body.at("plantilla").is_object())
    throw UserError{Es("Falta la plantilla")};
  if (!ComposeTemplate(Workbench::OldTemplate(c.path), ModelFrom(body.at("plantilla")), c.text,
                       error))
    throw UserError{error};
  return c;
}

json Documents() {
  auto& fs = *platform::Plat().fs;
  W->FindSampleFolders();
  json folders = json::array();
  for (size_t i = 0; i < W->folders.size(); ++i) {
    std::vector<std::string> names = fs.List(W->folders[i].second + "*.idx");
    std::sort(names.begin(), names.end());
    json docs = json::array();
    for (const std::string& n : names) docs.push_back(U(n));
    folders.push_back({{"c", std::to_string(i)},
                       {"nombre", U(W->folders[i].first)},
                       {"ruta", U(W->folders[i].second)},
                       {"muestras", i > 0},
                       {"documentos", docs}});
  }
  return {{"carpetas", folders}};
}

// The document and a template of it: its own, or the template `subdoc` of
// its type (the one the page chose for it, as for a supplier's next document).
json Document(const std::string& c, const std::string& d, const std::string& subdoc_utf8 = "") {
  const std::string idx = W->IndexPath(c, d);
  auto g = W->Load(idx);
  std::string chosen;
  if (!ToCp1252(subdoc_utf8, chosen))
    throw UserError{Es("El código de plantilla tiene caracteres que no caben en un archivo")};
  chosen = platform::UCase(platform::Trim(chosen));
  std::vector<std::string> ids;
  json descriptions = json::object();
  for (int i = 0; i < std::ssize(g->indexes); ++i) {
    if (platform::Trim(g->indexes[i].id).empty()) continue;
    ids.push_back(g->indexes[i].id);
    descriptions[U(g->indexes[i].id)] = U(g->indexes[i].caption);
  }
  json j = {{"c", c},
            {"d", d},
            {"ruta", U(idx)},
            {"idocu", U(g->doc_type)},
            {"subdoc", U(g->supplier_template)},
            {"descripciones", descriptions}};
  json pages = json::array();
  for (int p = 0; p < std::ssize(g->pages); ++p) {
    json page = {{"n", p + 1}, {"existe", false}};
    if (!g->pages[p].empty() && platform::Plat().fs->FileExists(g->pages[p])) {
      ImageProperties pp = ReadImageProperties(g->pages[p]);
      page = {{"n", p + 1},           {"existe", true},    {"ancho", pp.width_px},
              {"alto", pp.height_px}, {"ppp_x", pp.dpi_x}, {"ppp_y", pp.dpi_y}};
    }
    pages.push_back(page);
  }
  j["paginas"] = pages;
  EditableTemplate m;
  m.pag_id1 = "1";
  bool exists = false;
  if (!chosen.empty()) j["subdoc_elegido"] = U(chosen);
  if (!g->supplier_template.empty() || !chosen.empty()) {
    const std::string path = W->TemplatePath(*g, chosen.empty() ? g->supplier_template : chosen);
    j["plantilla_ruta"] = U(path);
    const std::string old = Workbench::OldTemplate(path);
    exists = platform::Plat().fs->FileExists(path);
    if (exists) j["plantilla_huella"] = Fingerprint(old);
    m = ReadTemplateModel(path, ids);
  } else {
    for (const std::string& id : ids)
      m.indexes.push_back(EditableIndex{id, "", "", "", "", "", ""});
  }
  if (!exists) j["plantilla_huella"] = "";
  j["plantilla_existe"] = exists;
  j["plantilla"] = ModelJson(m);
  return j;
}

// ---- Saving: the document's template, asked before another is replaced,
// every save kept as a version.

// A conflict the page asks the user about before it sends the request again
// with "sobrescribir".
struct AskUser {
  std::string message;
};

json SaveComposed(const Composed& c, const DocumentRecord& g, const json& body) {
  auto& fs = *platform::Plat().fs;
  const bool exists = fs.FileExists(c.path);
  // The page tells which template content it opened: another template, or
  // this one changed since then, is replaced only when the user says so.
  if (exists && !body.value("sobrescribir", false) &&
      body.value("abierta", std::string()) != Fingerprint(fs.ReadAll(c.path))) {
    const std::string own = platform::UCase(platform::Trim(g.supplier_template));
    if (own != c.subdoc)
      throw AskUser{Es("Ya existe la plantilla ") + c.path +
                    Es(", que no es la de este documento") +
                    (own.empty() ? Es(" (no tiene SUBDOC)") : Es(" (SUBDOC=") + own + ")") +
                    Es(". ¿Sustituirla por la de la pantalla? Su versión actual queda en el "
                       "historial.")};
    throw AskUser{Es("La plantilla ") + c.path +
                  Es(" cambió desde que se abrió (otra ventana, otro usuario o a mano). "
                     "¿Sustituirla por la de la pantalla? Su versión actual queda en el "
                     "historial.")};
  }
  // The type's template folder is made when it is the first template of the type.
  const std::string dir = std::filesystem::path(c.path).parent_path().string();
  if (!fs.DirExists(dir) && Below(W->TemplateRoot(), dir)) fs.MakeDir(dir);
  // The history lies below the template folder too, not through a link elsewhere.
  const std::string history = VersionsFolder(c.path);
  const std::string own_history = history.substr(0, history.size() - 1);
  const std::string type_history = std::filesystem::path(own_history).parent_path().string();
  for (const std::string& f : {type_history, own_history})
    if (fs.AnyExists(f) && !Below(W->TemplateRoot(), f))
      throw UserError{Es("La carpeta del historial ") + f +
                      Es(" queda fuera de la carpeta de plantillas (es un enlace)")};
  const std::string version = SaveTemplateVersioned(c.path, c.text, platform::SystemClock().Now());
  // The saved template becomes the document's, as a client names it.
  const bool linked = platform::UCase(platform::Trim(g.supplier_template)) != c.subdoc;
  if (linked) SetIndexFileSupplierTemplate(c.idx, c.subdoc);
  // A template without words of its own gets those of the page it was made
  // from, which register the supplier's later pages (`qorscan-probe
  // --palabras` remakes them from several samples); a failure leaves the
  // template saved, registered on its labels.
  int words = -1;
  if (!fs.FileExists(TemplateWordsPath(c.path))) {
    std::string error;
    if (!MakeTemplateWords(c.path, {c.idx}, words, error)) words = -1;
  }
  return {
      {"ruta", U(c.path)},     {"palabras", words},     {"copia", exists ? U(c.path + ".bak") : ""},
      {"subdoc", U(c.subdoc)}, {"version", U(version)}, {"huella", Fingerprint(c.text)},
      {"vinculada", linked}};
}

// The template of a request's document and SUBDOC ("subdoc", else the
// document's own).
std::string RequestTemplatePath(const std::string& c, const std::string& d,
                                const std::string& subdoc_utf8) {
  auto g = W->Load(W->IndexPath(c, d));
  std::string subdoc;
  if (!ToCp1252(subdoc_utf8, subdoc)) subdoc.clear();
  subdoc = platform::UCase(platform::Trim(subdoc));
  return W->TemplatePath(*g, subdoc.empty() ? g->supplier_template : subdoc);
}

json VersionsJson(const std::string& path) {
  auto& fs = *platform::Plat().fs;
  const std::string current = fs.FileExists(path) ? fs.ReadAll(path) : "";
  json list = json::array();
  for (const TemplateVersion& v : ListVersions(path)) {
    char when[32];
    std::snprintf(when, sizeof when, "%02d/%02d/%04d %02d:%02d:%02d", v.time.day, v.time.month,
                  v.time.year, v.time.hour, v.time.minute, v.time.second);
    const bool same = v.size == static_cast<int64_t>(current.size()) &&
                      fs.ReadAll(VersionsFolder(path) + v.name) == current;
    list.push_back({{"nombre", v.name}, {"fecha", when}, {"bytes", v.size}, {"actual", same}});
  }
  return {{"ruta", U(path)}, {"carpeta", U(VersionsFolder(path))}, {"versiones", list}};
}

// A version against the template file as it is now: the lines a restore
// would take away ("-") and bring ("+").
json VersionJson(const std::string& path, const std::string& name) {
  auto& fs = *platform::Plat().fs;
  if (!IsVersionName(name)) throw UserError{Es("«") + name + Es("» no es una versión")};
  const std::string text = ReadVersion(path, name);
  json lines = json::array();
  for (const DiffLine& l : DiffLines(fs.FileExists(path) ? fs.ReadAll(path) : "", text))
    lines.push_back({std::string(1, l.kind), U(l.text)});
  return {{"nombre", name}, {"texto", U(text)}, {"diferencias", lines}};
}

// ---- The proposed template.

// The page OCR's words of one page, read once per page version.
std::vector<PageWord> WordsOf(const std::string& page, const ImageProperties& pp,
                              const std::string& idioma) {
  const int64_t stamp = platform::FileModTime(page);
  auto it = W->page_words.find(page);
  if (it != W->page_words.end() && it->second.first == stamp) return it->second.second;
  const std::string bytes = platform::Plat().fs->ReadAll(page);
  const int w = static_cast<int>(pp.width_px), h = static_cast<int>(pp.height_px);
  const ZonesToRead whole = [w, h](const double*) {
    return std::vector<PageZone>{PageZone{0, 0, w, h, {}}};
  };
  PageReading r = AnchorZoneReader(idioma)(bytes, static_cast<int>(pp.dpi_x > 0 ? pp.dpi_x : 300),
                                           true, whole, nullptr);
  if (r.words.empty())
    throw UserError{Es("No se pudieron leer las palabras de la página ") + page +
                    (r.why.empty() ? "" : ": " + r.why)};
  W->page_words[page] = {stamp, r.words};
  return r.words;
}

json Propose(const std::string& c, const std::string& d) {
  auto& fs = *platform::Plat().fs;
  const std::string idx = W->IndexPath(c, d);
  auto g = W->Load(idx);
  // What the type's other templates say of each index: their labels and
  // FORMATO, the most used first.
  std::vector<std::string> ids;
  for (const IndexEntry& e : g->indexes)
    if (!platform::Trim(e.id).empty()) ids.push_back(e.id);
  std::map<std::string, std::map<std::string, int>> labels, formats;
  std::map<std::string, std::vector<std::string>> label_order, format_order;
  std::string dir;
  try {
    dir = std::filesystem::path(W->TemplatePath(*g, "X")).parent_path().string() + "/";
  } catch (const UserError&) {
    dir.clear();  // a type without its folder: no other templates
  }
  std::vector<std::string> others =
      dir.empty() ? std::vector<std::string>{} : fs.List(dir + "*.INI");
  std::sort(others.begin(), others.end());
  for (const std::string& name : others) {
    std::string text, error;
    try {
      text = fs.ReadAll(dir + name);
    } catch (const std::exception&) {
      continue;
    }
    if (!CheckTemplateText(text, error)) continue;
    const EditableTemplate m = ReadTemplateModel(dir + name, ids);
    for (const EditableIndex& i : m.indexes) {
      for (const std::string& l : LabelAlternatives(i.vantes))
        if (!l.empty() && labels[i.id][l]++ == 0) label_order[i.id].push_back(l);
      const std::string f = platform::Trim(i.formato);
      if (!f.empty() && formats[i.id][f]++ == 0) format_order[i.id].push_back(f);
    }
  }
  auto most_used = [](std::vector<std::string> v, std::map<std::string, int>& n) {
    std::stable_sort(v.begin(), v.end(),
                     [&](const std::string& a, const std::string& b) { return n[a] > n[b]; });
    return v;
  };
  std::vector<ProposalIndex> indexes;
  for (const IndexEntry& e : g->indexes) {
    if (platform::Trim(e.id).empty()) continue;
    indexes.push_back({e, most_used(label_order[e.id], labels[e.id]),
                       most_used(format_order[e.id], formats[e.id])});
  }
  std::vector<ProposalPage> pages;
  for (int p = 0; p < std::ssize(g->pages) && p < 4; ++p) {
    if (g->pages[p].empty() || !fs.FileExists(g->pages[p])) continue;
    const ImageProperties pp = ReadImageProperties(g->pages[p]);
    pages.push_back({p + 1, static_cast<double>(pp.width_px), static_cast<double>(pp.height_px),
                     pp.dpi_x > 0 ? pp.dpi_x : 300.0, pp.dpi_y > 0 ? pp.dpi_y : 300.0,
                     WordsOf(g->pages[p], pp, g->language)});
  }
  if (pages.empty()) throw UserError{Es("El documento no tiene páginas que leer")};
  const TemplateProposal t = ProposeTemplate(pages, indexes, g->language);
  json found = json::array();
  for (const ProposedIndex& i : t.indexes)
    found.push_back({{"id", U(i.id)},
                     {"encontrado", i.found},
                     {"etiqueta", U(i.label)},
                     {"valor", U(i.value)},
                     {"formato", U(i.formato)},
                     {"ntoken", U(i.ntoken)},
                     {"motivo", U(i.reason)}});
  // A supplier that has a template already: that one, rather than a new one.
  const std::string existing = t.tax_id.empty() ? "" : SupplierTemplateCodeForTaxId(*g, t.tax_id);
  return {{"plantilla", ModelJson(t.model)},
          {"subdoc", U(existing.empty() ? (t.tax_id.empty() ? "" : t.tax_id + "_1") : existing)},
          {"plantilla_del_cif", U(existing)},
          {"cif", U(t.tax_id)},
          {"motivo_cif", U(t.tax_id_reason)},
          {"indices", found}};
}

// ---- What «Leer» adds to the reading: where the registration moved the
// cut, and whether the central database knows the supplier.

// The registration's trace lines since `from`: how far each page's cut moved.
json RegistrationNotes(int64_t from) {
  json notes = json::array();
  std::string data;
  try {
    data = platform::Plat().fs->ReadAll(Folder(server_state.temp_folder) + "qorscan.log");
  } catch (const std::exception&) {
    return notes;
  }
  if (from < 0 || static_cast<size_t>(from) > data.size()) from = 0;
  static const std::regex shift(
      R"(OCRALINEA:.* (\d+) \(.*desplazamiento ([-+]\d+,\d) mm, ([-+]\d+,\d) mm)");
  size_t start = static_cast<size_t>(from);
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    const std::string line = data.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (!std::regex_search(line, m, shift)) continue;
    auto mm = [](std::string t) {
      std::replace(t.begin(), t.end(), ',', '.');
      return std::stod(t);
    };
    const double dx = mm(m[2]), dy = mm(m[3]);
    if (std::abs(dx) < 0.5 && std::abs(dy) < 0.5) continue;
    auto part = [](double v, const char* more, const char* less) {
      if (std::abs(v) < 0.5) return std::string();
      char b[32];
      std::snprintf(b, sizeof b, "%.0f", std::abs(v));
      return std::string(b) + " mm " + (v > 0 ? more : less);
    };
    std::string note = part(dy, "más abajo", "más arriba");
    const std::string across = part(dx, "a la derecha", "a la izquierda");
    if (!across.empty()) note += (note.empty() ? "" : " y ") + across;
    notes.push_back(
        {{"pagina", std::stoi(m[1])}, {"dx_mm", dx}, {"dy_mm", dy}, {"nota", "leída " + note}});
  }
  return notes;
}

// The supplier of template code `subdoc` (<CIF>_<n>) in the central
// database, and where a document of it would end.
json SupplierStatus(const std::string& subdoc) {
  const size_t us = subdoc.find_last_of('_');
  const std::string cif = us == std::string::npos ? subdoc : subdoc.substr(0, us);
  const int plan = us == std::string::npos
                       ? 0
                       : static_cast<int>(platform::LeadingNumber(subdoc.substr(us + 1)));
  SupplierRecord r;
  bool found = false;
  std::string error;
  json j = {{"cif", U(cif)}, {"plan", plan}};
  if (!ReadSupplier(cif, r, found, error)) {
    j["conectado"] = false;
    j["aviso"] = U(error);
    return j;
  }
  const std::string level = PlanLevel(r, plan);
  j["conectado"] = true;
  j["existe"] = found;
  j["nombre"] = U(r.nombre);
  j["nivel"] = U(level);
  j["estado_final"] = level == "A" ? ".YA3" : ".YA2";
  if (!found)
    j["aviso"] = U(Es("El proveedor ") + cif +
                   Es(" no está en la base de datos central (M_PROVEEDORES): el documento "
                      "acabaría en .YA2 y sin nombre de proveedor. Añádalo con «Proveedor»."));
  else if (level.empty())
    j["aviso"] = U(Es("El proveedor ") + cif + Es(" no tiene la fila ") + std::to_string(plan) +
                   Es(" de su plan (M_PROVEEDORES_PLAN): el documento acabaría en .YA2. "
                      "Añádala con «Proveedor»."));
  else if (level != "A")
    j["aviso"] = U(Es("La fila ") + std::to_string(plan) +
                   Es(" del plan del proveedor tiene el "
                      "nivel «") +
                   level + Es("»: el documento acabará en .YA2 (con «A», en .YA3)."));
  return j;
}

json SupplierJson(const std::string& cif_utf8) {
  std::string cif;
  if (!ToCp1252(cif_utf8, cif)) cif.clear();
  cif = recognition::NormalizedTaxId(cif);
  SupplierRecord r;
  SupplierChoices choices;
  bool found = false;
  std::string error;
  if (!ReadSupplier(cif, r, found, error) || !ReadSupplierChoices(choices, error))
    throw UserError{error};
  json plans = json::array(), codes = json::array(), levels = json::array();
  for (const SupplierPlanRow& p : r.planes)
    plans.push_back({{"orden", p.orden}, {"nivel", U(p.nivel)}});
  for (const auto& [code, rate] : choices.codigos)
    codes.push_back({{"codigo", U(code)}, {"porcentaje", U(rate)}});
  for (const std::string& l : choices.niveles) levels.push_back(U(l));
  return {{"cif", U(cif)},     {"existe", found},       {"nombre", U(r.nombre)},
          {"iva1", U(r.iva1)}, {"iva2", U(r.iva2)},     {"iva3", U(r.iva3)},
          {"irpf", U(r.irpf)}, {"gastos", U(r.gastos)}, {"suplidos", U(r.suplidos)},
          {"planes", plans},   {"codigos", codes},      {"niveles", levels}};
}

json WriteSupplierFrom(const json& body) {
  SupplierRecord r;
  r.cif = recognition::NormalizedTaxId(Text(body, "cif"));
  r.nombre = platform::Trim(Text(body, "nombre"));
  for (auto [key, field] : {std::pair{"iva1", &r.iva1}, std::pair{"iva2", &r.iva2},
                            std::pair{"iva3", &r.iva3}, std::pair{"irpf", &r.irpf}}) {
    *field = platform::Trim(Text(body, key));
    if (field->empty()) *field = "@NO";
  }
  r.gastos = platform::UCase(platform::Trim(Text(body, "gastos")));
  r.suplidos = platform::UCase(platform::Trim(Text(body, "suplidos")));
  for (const json& p : body.value("planes", json::array())) {
    if (!p.contains("orden") || !p.at("orden").is_number_integer())
      throw UserError{Es("Cada fila del plan lleva su número (ORDEN)")};
    r.planes.push_back({p.at("orden").get<int>(), platform::Trim(Text(p, "nivel"))});
  }
  SupplierChoices choices;
  std::string error;
  if (!ReadSupplierChoices(choices, error) || !CheckSupplier(r, choices, error) ||
      !WriteSupplier(r, error))
    throw UserError{error};
  return SupplierJson(U(r.cif));
}

// ---- Samples from the page.

// Stores the open document in samples folder `destino` (its pages and its
// index file, naming the template) with the values the user checked as its
// expected values.
json StoreSample(const json& body) {
  auto& fs = *platform::Plat().fs;
  const std::string c = Text(body, "c");
  const std::string idx = W->IndexPath(c, body.value("d", ""));
  auto g = W->Load(idx);
  const std::string& to = W->SampleFolderAt(Text(body, "destino"));
  const std::string& from = W->FolderAt(c);
  const std::string name = std::filesystem::path(idx).filename().string();
  std::string subdoc = platform::UCase(platform::Trim(Text(body, "subdoc")));
  if (subdoc.empty()) subdoc = g->supplier_template;
  if (!subdoc.empty() && !IsSafeTemplateCode(subdoc))
    throw UserError{Es("El código de plantilla «") + subdoc +
                    Es("» no vale como nombre de archivo")};
  // The expected values: indexes of the document, one line each.
  std::string expected = Es("# Valores que la indexación de ") + name +
                         Es(" debe escribir (guardados desde el banco de plantillas)\r\n");
  if (!body.contains("valores") || !body.at("valores").is_object() || body.at("valores").empty())
    throw UserError{Es("Marque los valores que están bien antes de guardar la muestra")};
  for (const auto& [id_utf8, value] : body.at("valores").items()) {
    std::string id;
    if (!ToCp1252(id_utf8, id) || std::none_of(g->indexes.begin(), g->indexes.end(),
                                               [&](const IndexEntry& e) { return e.id == id; }))
      throw UserError{Es("«") + platform::Utf8ToCp1252(id_utf8) +
                      Es("» no es un índice del documento")};
    const std::string v = Text(body.at("valores"), id_utf8);
    if (v.find_first_of("\r\n") != std::string::npos)
      throw UserError{Es("Un valor esperado es de una línea")};
    (void)value;
    expected += id + "=" + v + "\r\n";
  }
  // The files to copy: the pages beside their index file, by the same names.
  std::vector<std::pair<std::string, std::string>> copies;  // (from, to)
  if (from != to) {
    for (const std::string& page : g->pages) {
      if (page.empty()) continue;
      if (page.compare(0, from.size(), from) != 0 ||
          page.find('/', from.size()) != std::string::npos)
        throw UserError{
            Es("La página ") + page +
            Es(" no está junto a su archivo de índices: la muestra no se puede copiar")};
      copies.emplace_back(page, to + page.substr(from.size()));
    }
    copies.emplace_back(idx, to + name);
    if (!body.value("sobrescribir", false))
      for (const auto& [a, b] : copies)
        if (fs.AnyExists(b) && fs.ReadAll(b) != fs.ReadAll(a))
          throw AskUser{Es("En la carpeta de muestras ya hay otro ") + b +
                        Es(". ¿Sustituirlo por el de este documento?")};
    for (const auto& [a, b] : copies) fs.WriteAtomic(b, fs.ReadAll(a));
  }
  const std::string sample = to + name;
  if (!subdoc.empty() && platform::UCase(platform::Trim(g->supplier_template)) != subdoc)
    SetIndexFileSupplierTemplate(sample, subdoc);
  fs.WriteAtomic(ExpectedPath(sample), expected);
  return {{"ruta", U(sample)}, {"esperado", U(ExpectedPath(sample))}};
}

json MakeSampleFolder(const json& body) {
  auto& fs = *platform::Plat().fs;
  const std::string& parent = W->SampleFolderAt(Text(body, "padre"));
  const std::string name = platform::Trim(Text(body, "nombre"));
  if (name.empty() || !IsSafeTemplateCode(name) || name[0] == '.')
    throw UserError{Es("«") + name + Es("» no vale como nombre de carpeta")};
  const std::string folder = parent + name;
  if (!fs.DirExists(folder)) fs.MakeDir(folder);
  if (!Below(parent, folder)) throw UserError{Es("La carpeta queda fuera de la de muestras")};
  const size_t n = W->AddSampleFolder(folder + "/");
  return {{"c", std::to_string(n)}, {"nombre", U(W->folders[n].first)}};
}

// ---- «Comprobar» in the background, document by document, with the
// template on screen for the documents of its SUBDOC.

struct CheckJob {
  std::mutex mu;
  int generation = 0;
  int done = 0, total = 0;
  bool finished = true;
  std::string on_screen;  // the SUBDOC read with the template on screen ("" = none)
  json result;
};
CheckJob check_job;

std::string IndexFileSubdoc(const std::string& idx) {
  std::string data;
  try {
    data = platform::Plat().fs->ReadAll(idx);
  } catch (const std::exception&) {
    return "";
  }
  std::string subdoc;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = platform::Trim(line);
    if (line.size() > 7 && platform::EqualsNoCase(line.substr(0, 7), "SUBDOC="))
      subdoc = platform::UCase(platform::Trim(line.substr(7)));
  }
  return subdoc;
}

// What a wrong field was read from: its area's text and a crop of the area
// where the template puts it (a PNG in the workbench's TEMP folder).
struct WrongFieldView {
  std::string id, area, text;
  int crop = 0;  // its number for /api/recorte; 0 = none
};
std::map<int, std::string> crops;  // crop number -> PNG file
int last_crop = 0;

// The crop of area `area` of the document as the template (`scratch`, or
// its own when "") places it; 0 when it has no page to be cut from.
int CropOfArea(const std::string& idx, const std::string& scratch, const std::string& area) {
  auto g = std::make_unique<DocumentRecord>();
  if (LoadAreaTemplate(idx, *g) != TemplateLoad::kLoaded) return 0;
  if (!scratch.empty()) ReadTemplateRules(scratch, *g);
  for (int k = 0; k < std::ssize(g->areas); ++k) {
    if (g->areas[k].name != area) continue;
    std::string page;
    if (!AreaSelected(*g, k, &page) || page.empty() || !platform::Plat().fs->FileExists(page))
      return 0;
    const AreaRect r = AreaPixelBox(g->areas[k], ReadImageProperties(page));
    const int n = ++last_crop;
    const std::string png =
        Folder(server_state.temp_folder) + "recorte-" + std::to_string(n) + ".png";
    int16_t style = 0;
    RunAndWait(platform::ShellQuote(ImageToolPath("convert")) + " " + ImageArg(page) +
                   " -delete 1--1 -crop " + std::to_string(r.w) + "x" + std::to_string(r.h) + "+" +
                   std::to_string(r.x) + "+" + std::to_string(r.y) + " +repage " + ImageOutArg(png),
               style);
    if (!platform::Plat().fs->FileExists(png)) return 0;
    crops[n] = png;
    return n;
  }
  return 0;
}

CheckDocument CheckSample(const std::string& folder, const std::string& name,
                          const std::string& scratch, const std::string& words_of,
                          const std::string& subdoc, std::vector<WrongFieldView>& wrong) {
  auto& fs = *platform::Plat().fs;
  CheckDocument d;
  d.name = name;
  const std::string idx = folder + name;
  std::vector<std::pair<std::string, std::string>> expected;
  std::string error;
  try {
    if (!ParseExpected(fs.ReadAll(ExpectedPath(idx)), expected, error))
      d.error = ExpectedPath(idx) + ": " + error;
  } catch (const std::exception& e) {
    d.error = Es("No se pudo leer ") + ExpectedPath(idx) + ": " + platform::ErrorText(e);
  }
  if (!d.error.empty()) return d;
  const bool on_screen = !subdoc.empty() && IndexFileSubdoc(idx) == subdoc;
  platform::ClearProfileCache();
  ProbeReport report;
  if (!ReadInProcess({idx, on_screen ? scratch : "", "", on_screen ? words_of : ""}, report,
                     error)) {
    d.error = error;
    return d;
  }
  for (const auto& [id, value] : expected) {
    CheckField f{id, value, Es("(no es un índice del documento)"), false};
    for (const ProbeIndex& p : report.indexes)
      if (platform::EqualsNoCase(p.id, id)) {
        f.got = p.written ? p.written_value : "";
        f.right = f.got == f.expected;
        if (!f.right && !p.area.empty())
          wrong.push_back({id, p.area, p.piece, CropOfArea(idx, on_screen ? scratch : "", p.area)});
        break;
      }
    d.fields.push_back(f);
  }
  return d;
}

void RunCheck(int generation, std::string folder, std::vector<std::string> names,
              std::string scratch, std::string words_of, std::string subdoc) {
  CheckReport r;
  r.folder = folder;
  std::vector<std::vector<WrongFieldView>> views;
  for (const std::string& name : names) {
    CheckDocument d;
    views.emplace_back();
    {
      std::lock_guard<std::mutex> lock(W->mu);
      {
        std::lock_guard<std::mutex> j(check_job.mu);
        if (check_job.generation != generation) return;
      }
      try {
        d = CheckSample(folder, name, scratch, words_of, subdoc, views.back());
      } catch (const std::exception& e) {
        d.name = name;
        d.error = platform::ErrorText(e);
      }
    }
    for (const CheckField& f : d.fields) (f.right ? r.right : r.wrong)++;
    if (d.fields.empty() && !d.error.empty()) r.wrong++;
    r.docs.push_back(d);
    std::lock_guard<std::mutex> j(check_job.mu);
    if (check_job.generation != generation) return;
    ++check_job.done;
  }
  std::lock_guard<std::mutex> j(check_job.mu);
  if (check_job.generation != generation) return;
  check_job.result = CheckJson(r);
  // Beside each wrong field, what it was read from.
  for (size_t i = 0; i < views.size() && i < check_job.result["documentos"].size(); ++i)
    for (json& f : check_job.result["documentos"][i]["campos"])
      for (const WrongFieldView& v : views[i])
        if (U(v.id) == f["id"].get<std::string>()) {
          f["area"] = U(v.area);
          f["texto_area"] = U(v.text);
          f["recorte"] = v.crop;
        }
  check_job.finished = true;
}

json StartCheck(const json& body) {
  auto& fs = *platform::Plat().fs;
  const std::string folder =
      W->FolderAt(Text(body, "c_muestras").empty() ? Text(body, "c") : Text(body, "c_muestras"));
  std::string scratch, words_of, subdoc;
  if (body.contains("plantilla") && body.contains("d")) {
    const Composed c = Compose(body);
    scratch = Folder(server_state.temp_folder) + "plantilla-comprobada.INI";
    fs.WriteAll(scratch, c.text);
    words_of = c.path;  // the edited template's words register the pages
    subdoc = c.subdoc;
  }
  // The crops of the check before go.
  for (const auto& [n, png] : crops)
    if (fs.FileExists(png)) fs.Delete(png);
  crops.clear();
  std::vector<std::string> names;
  for (const std::string& n : fs.List(folder + "*.idx"))
    if (fs.FileExists(ExpectedPath(folder + n))) names.push_back(n);
  std::sort(names.begin(), names.end());
  int generation;
  {
    std::lock_guard<std::mutex> j(check_job.mu);
    generation = ++check_job.generation;
    check_job.done = 0;
    check_job.total = static_cast<int>(names.size());
    check_job.finished = false;
    check_job.on_screen = subdoc;
    check_job.result = json();
  }
  std::thread(RunCheck, generation, folder, names, scratch, words_of, subdoc).detach();
  return {{"trabajo", generation}, {"total", names.size()}, {"en_pantalla", U(subdoc)}};
}

json CheckProgress() {
  std::lock_guard<std::mutex> j(check_job.mu);
  json out = {{"trabajo", check_job.generation},
              {"hechos", check_job.done},
              {"total", check_job.total},
              {"terminado", check_job.finished},
              {"en_pantalla", U(check_job.on_screen)}};
  if (check_job.finished && !check_job.result.is_null()) out["resultado"] = check_job.result;
  return out;
}

// The page image `p` (from 1) of a document, confined to its folder.
std::string PageFile(const std::string& c, const std::string& d, const std::string& p) {
  const std::string idx = W->IndexPath(c, d);
  auto g = W->Load(idx);
  int n = p.empty() || p.find_first_not_of("0123456789") != std::string::npos || p.size() > 4
              ? 0
              : std::stoi(p);
  if (n < 1 || n > std::ssize(g->pages) || g->pages[n - 1].empty())
    throw UserError{Es("El documento no tiene la página ") + p};
  const std::string& page = g->pages[n - 1];
  if (!Below(W->FolderAt(c), page))
    throw UserError{Es("La página queda fuera de la carpeta del documento")};
  return page;
}

// Goes through all of `a` without stopping at the first difference, so the time taken does not
// tell how many leading characters were right. Different lengths set diff from the start, and the
// modulo only keeps the index inside `b`.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i % (b.empty() ? 1 : b.size())];
  return diff == 0;
}

// The cookie `name` of the request ("" when it has none).
std::string CookieValue(const httplib::Request& req, const std::string& name) {
  for (size_t h = 0; h < req.get_header_value_count("Cookie"); ++h) {
    const std::string cookies = req.get_header_value("Cookie", h);
    for (size_t b = 0; b < cookies.size();) {
      size_t e = cookies.find(';', b);
      if (e == std::string::npos) e = cookies.size();
      const std::string c = platform::Trim(cookies.substr(b, e - b));
      if (c.size() > name.size() && c.compare(0, name.size(), name) == 0 && c[name.size()] == '=')
        return c.substr(name.size() + 1);
      b = e + 1;
    }
  }
  return "";
}

void Refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(U(message), "text/plain; charset=utf-8");
}

// On loopback a request must name a loopback host: a web page of another
// site cannot then reach the workbench through the user's browser under a
// name of its own.
bool HostAllowed(const httplib::Request& req, httplib::Response& res) {
  if (!IsLoopbackAddress(W->opt.listen)) return true;
  std::string host = req.get_header_value("Host");
  if (!host.empty() && host[0] == '[') {
    host = host.substr(1, host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host == "127.0.0.1" || host == "localhost" || host == "::1") return true;
  Refuse(res, 403, Es("Solo se atiende a «localhost» o «127.0.0.1»"));
  return false;
}

const char kNoToken[] =
    "Falta el testigo de acceso o no es válido: abra la dirección que mostró qorscan-plantillas "
    "al arrancar (http://…/?testigo=…)";

// Every request but the page's first load carries the start-up token, in the
// cookie that load set or in the header X-Testigo: without it (another user
// of the machine, a page of another site) nothing is read or written. Reads
// need it too, as the documents are invoices that another user may not be
// allowed to see, and showing a TIFF page writes its PNG. Posts are JSON: a
// form of another site cannot send JSON without asking first.
bool Allowed(const httplib::Request& req, httplib::Response& res) {
  if (!HostAllowed(req, res)) return false;
  const std::string token =
      req.has_header("X-Testigo") ? req.get_header_value("X-Testigo") : CookieValue(req, W->cookie);
  if (!ConstantTimeEquals(token, W->opt.token)) {
    Refuse(res, 403, Es(kNoToken));
    return false;
  }
  if (req.method == "POST" &&
      req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    Refuse(res, 415, Es("Las peticiones se envían en JSON"));
    return false;
  }
  return true;
}

// Runs one request under the lock; a UserError answers 400 with its message.
void Serve(const httplib::Request& req, httplib::Response& res,
           const std::function<void(httplib::Response&)>& work) {
  if (!Allowed(req, res)) return;
  std::lock_guard<std::mutex> lock(W->mu);
  try {
    work(res);
  } catch (const AskUser& e) {
    res.status = 409;
    res.set_content(json{{"error", U(e.message)}, {"preguntar", true}}.dump(), "application/json");
  } catch (const UserError& e) {
    res.status = 400;
    res.set_content(json{{"error", U(e.message)}}.dump(), "application/json");
  } catch (const json::exception&) {
    res.status = 400;
    res.set_content(json{{"error", U(Es("La petición no es un JSON válido"))}}.dump(),
                    "application/json");
  } catch (const std::exception& e) {
    res.status = 500;
    res.set_content(json{{"error", U(Es("Error: ") + platform::ErrorText(e))}}.dump(),
                    "application/json");
  }
}

// dump throws on text that is not valid UTF-8, so Windows-1252 strings must have gone through U
// before they are put into `j`.
void Json(httplib::Response& res, const json& j) { res.set_content(j.dump(), "application/json"); }

void Routes(httplib::Server& srv) {
  // The address shown at start sets the token's cookie (out of the page's
  // scripts' reach, never sent with a request that another site starts) and
  // leads to the page without the token in the address bar.
  srv.Get("/", [](const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("testigo")) {
      if (!HostAllowed(req, res)) return;
      if (!ConstantTimeEquals(req.get_param_value("testigo"), W->opt.token)) {
        Refuse(res, 403, Es(kNoToken));
        return;
      }
      res.set_header("Set-Cookie",
                     W->cookie + "=" + W->opt.token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect("/", 303);
      return;
    }
    if (!Allowed(req, res)) return;
    res.set_content(kPageHtml, "text/html; charset=utf-8");
  });
  srv.Get("/api/documentos", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [](httplib::Response& r) { Json(r, Documents()); });
  });
  srv.Get("/api/documento", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      Json(r, Document(req.get_param_value("c"), req.get_param_value("d"),
                       req.get_param_value("subdoc")));
    });
  });
  srv.Get("/api/pagina", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      const std::string page =
          PageFile(req.get_param_value("c"), req.get_param_value("d"), req.get_param_value("p"));
      std::string ext = platform::LCase(std::filesystem::path(page).extension().string());
      const char* type = ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                         : ext == ".png"                 ? "image/png"
                         : ext == ".gif"                 ? "image/gif"
                                                         : nullptr;
      if (type != nullptr) {
        r.set_content(platform::Plat().fs->ReadAll(page), type);
      } else {
        r.set_content(platform::Plat().fs->ReadAll(W->Displayable(page)), "image/png");
      }
    });
  });
  srv.Post("/api/leer", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      const json body = json::parse(req.body);
      if (platform::Trim(Text(body, "subdoc")).empty() &&
          W->Load(W->IndexPath(Text(body, "c"), body.value("d", "")))->supplier_template.empty())
        throw UserError{
            Es("El documento no tiene plantilla (SUBDOC): pulse «Proponer» y el banco "
               "propone una desde las palabras de la página, o escriba el CIF del "
               "proveedor en VAL_ID1")};
      Composed c = Compose(body);
      const int64_t logged = TraceLogSize();
      const std::string scratch = Folder(server_state.temp_folder) + "plantilla-en-edicion.INI";
      platform::Plat().fs->WriteAll(scratch, c.text);
      // Rewritten within one tick the file could look unchanged to the profile reader.
      platform::ClearProfileCache();
      ProbeReport report;
      std::string error;
      if (!ReadInProcess({c.idx, scratch, c.subdoc, c.path}, report, error)) throw UserError{error};
      json out = ReportJson(report);
      out["registro"] = RegistrationNotes(logged);
      out["proveedor"] = SupplierStatus(c.subdoc);
      Json(r, out);
    });
  });
  srv.Post("/api/proponer", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      const json body = json::parse(req.body);
      Json(r, Propose(Text(body, "c"), body.value("d", "")));
    });
  });
  srv.Post("/api/guardar", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      const json body = json::parse(req.body);
      Composed c = Compose(body);
      Json(r, SaveComposed(c, *W->Load(c.idx), body));
    });
  });
  srv.Get("/api/versiones", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      Json(r, VersionsJson(RequestTemplatePath(req.get_param_value("c"), req.get_param_value("d"),
                                               req.get_param_value("subdoc"))));
    });
  });
  srv.Get("/api/version", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      Json(r, VersionJson(RequestTemplatePath(req.get_param_value("c"), req.get_param_value("d"),
                                              req.get_param_value("subdoc")),
                          req.get_param_value("v")));
    });
  });
  // A version back as the template: saved as any other, so itself kept.
  srv.Post("/api/restaurar", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      const json body = json::parse(req.body);
      Composed c;
      c.idx = W->IndexPath(Text(body, "c"), body.value("d", ""));
      auto g = W->Load(c.idx);
      c.subdoc = platform::UCase(platform::Trim(Text(body, "subdoc")));
      if (c.subdoc.empty()) c.subdoc = g->supplier_template;
      c.path = W->TemplatePath(*g, c.subdoc);
      Workbench::OldTemplate(c.path);
      const std::string v = Text(body, "v");
      if (!IsVersionName(v)) throw UserError{Es("«") + v + Es("» no es una versión")};
      c.text = ReadVersion(c.path, v);
      std::string error;
      if (!CheckTemplateText(c.text, error))
        throw UserError{Es("La versión ") + v + Es(" está mal formada: ") + error};
      Json(r, SaveComposed(c, *g, body));
    });
  });
  srv.Post("/api/comprobar", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) { Json(r, StartCheck(json::parse(req.body))); });
  });
  // Progress is asked without the workbench's lock: the check holds it
  // while it reads a document.
  srv.Get("/api/comprobacion", [](const httplib::Request& req, httplib::Response& res) {
    if (!Allowed(req, res)) return;
    Json(res, CheckProgress());
  });
  // The crop of a wrong field's area that the last check made.
  srv.Get("/api/recorte", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      const std::string n = req.get_param_value("n");
      auto it = n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos
                    ? crops.end()
                    : crops.find(std::stoi(n));
      if (it == crops.end()) throw UserError{Es("No hay ese recorte")};
      r.set_content(platform::Plat().fs->ReadAll(it->second), "image/png");
    });
  });
  srv.Post("/api/muestra", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) { Json(r, StoreSample(json::parse(req.body))); });
  });
  srv.Post("/api/carpeta", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res,
          [&](httplib::Response& r) { Json(r, MakeSampleFolder(json::parse(req.body))); });
  });
  srv.Get("/api/proveedor", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res,
          [&](httplib::Response& r) { Json(r, SupplierJson(req.get_param_value("cif"))); });
  });
  srv.Post("/api/proveedor", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res,
          [&](httplib::Response& r) { Json(r, WriteSupplierFrom(json::parse(req.body))); });
  });
}

}  // namespace

bool IsLoopbackAddress(const std::string& a) {
  return a == "::1" || a == "localhost" || a.rfind("127.", 0) == 0;
}

bool ParseWorkbenchOptions(const std::vector<std::string>& args, WorkbenchOptions& opt,
                           std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that comes last without its value matches none of the branches and is reported as
    // unknown. Values read before an error stay in `opt`, so it should not be used after a false
    // result.
    const bool has_value = i + 1 < args.size();
    if (a == "--puerto" && has_value) {
      const std::string& v = args[++i];
      // At most five digits keeps stoi in range; 99999 still gets through to it and is then
      // refused. 0 is accepted and makes WorkbenchMain take a free port.
      if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(v) > 65535) {
        error = "El puerto «" + v + "» no es un número de 0 a 65535";
        return false;
      }
      opt.port = std::stoi(v);
    } else if (a == "--escuchar" && has_value) {
      opt.listen = args[++i];
    } else if (a == "--muestras" && has_value) {
      opt.sample_dirs.push_back(args[++i]);
    } else {
      error = "Opción desconocida: " + a;
      return false;
    }
  }
  // The token comes from the environment, not the command line, which every
  // user of the machine can read in the process list.
  if (const char* t = getenv("QORSCAN_PLANTILLAS_TESTIGO")) opt.token = t;
  // An empty token passes here. The next test refuses it for an address other than loopback.
  if (!opt.token.empty() && opt.token.size() < 16) {
    error = "El testigo debe tener 16 caracteres o más";
    return false;
  }
  if (!IsLoopbackAddress(opt.listen) && opt.token.empty()) {
    error = "Para escuchar en " + opt.listen +
            " hace falta un testigo de acceso de 16 caracteres o más en la variable de entorno "
            "QORSCAN_PLANTILLAS_TESTIGO";
    return false;
  }
  return true;
}

int WorkbenchMain(int argc, char** argv) {
  constexpr const char* kUsage =
      "Uso: qorscan-plantillas [--puerto <n>] [--escuchar <dirección>] "
      "[--muestras <carpeta>]...\n"
      "Ejecútelo en la carpeta del programa (lee el mismo ENTORNO.INI que el "
      "servidor). Abre la cola de trabajo y las carpetas de muestras dadas; por "
      "omisión escucha en 127.0.0.1, puerto 8070. Cada petición lleva el testigo de acceso: "
      "el que muestra al arrancar (ábrase la dirección que muestra) o el de la variable de "
      "entorno QORSCAN_PLANTILLAS_TESTIGO, obligatorio en otra dirección.\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  WorkbenchOptions opt;
  std::string error;
  if (!ParseWorkbenchOptions(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
    std::cerr << error << "\n" << kUsage;
    return 1;
  }
  // Its own trace log and working files go to a folder of its own.
  std::string own_temp = platform::TempFolder() + "qorscan-plantillas.XXXXXX";
  if (mkdtemp(own_temp.data()) == nullptr) {
    std::cerr << "No se pudo crear una carpeta propia en " << platform::TempFolder() << "\n";
    return 2;
  }
  struct RemoveOwnTemp {
    std::string dir;
    ~RemoveOwnTemp() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{own_temp};
  server_state.program_folder = platform::ProgramFolder();
  server_state.temp_folder = own_temp + "/";
  server_state.user_folder = platform::WithTrailingSep(platform::UserFolder());
  server_state.pid = platform::CurrentPid();
  UseImageMagickPolicy(server_state.program_folder, own_temp);
  if (!LoadEnvironmentFile()) {
    std::cerr << U(Es("No se pudo leer ") + server_state.program_folder + "ENTORNO.INI\n");
    return 2;
  }
  // Without a token given, one of its own: shown in the start line, so that
  // only whoever started it (and reads its output) can use it.
  const bool token_given = !opt.token.empty();
  try {
    if (!token_given) opt.token = platform::RandomHex(16);
  } catch (const std::exception& e) {
    std::cerr << U(platform::ErrorText(e)) << "\n";
    return 2;
  }
  Workbench wb;
  wb.opt = opt;
  W = &wb;
  wb.folders.emplace_back(Es("Cola de trabajo"),
                          platform::WithTrailingSep(settings.work_queue_folder));
  for (const std::string& d : opt.sample_dirs) {
    std::string real = RealPath(d);
    if (real.empty() || !platform::Plat().fs->DirExists(real)) {
      std::cerr << "No existe la carpeta de muestras " << d << "\n";
      return 1;
    }
    wb.folders.emplace_back(Es("Muestras: ") + platform::Utf8ToCp1252(real),
                            platform::WithTrailingSep(real));
    wb.sample_roots.push_back(platform::WithTrailingSep(real));
  }
  wb.FindSampleFolders();

  httplib::Server srv;
  srv.set_payload_max_length(8 << 20);  // a template and its page model are small
  // A port in use is refused, never shared with the program that has it.
  srv.set_socket_options([](socket_t fd) { platform::ListenAlone(fd); });
  Routes(srv);
  int port = opt.port;
  if (port == 0) {
    port = srv.bind_to_any_port(opt.listen);
  } else if (!srv.bind_to_port(opt.listen, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "No se puede escuchar en " << opt.listen << ":" << opt.port
              << ": el puerto está en uso (¿otro banco de plantillas?) o la dirección no es de "
                 "este equipo\n";
    return 2;
  }
  // Cookies do not tell ports apart: each workbench has its own.
  wb.cookie = "qorscan_testigo_" + std::to_string(port);
  std::string host =
      opt.listen.find(':') != std::string::npos ? "[" + opt.listen + "]" : opt.listen;
  std::cout << "Banco de plantillas en http://" << host << ":" << port << "/"
            << "?testigo=" << (token_given ? "<testigo>" : opt.token) << std::endl;
  srv.listen_after_bind();
  return 0;
}
