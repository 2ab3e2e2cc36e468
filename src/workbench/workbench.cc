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

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "config/entorno.h"
#include "imaging/image_properties.h"
#include "imaging/image_tools.h"
#include "imaging/template_load.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/random.h"
#include "platform/sockets.h"
#include "platform/strings.h"
#include "probe/check.h"
#include "probe/in_process.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "templates/safe_names.h"
#include "workbench/page_assets.h"
#include "workbench/template_file.h"

using nlohmann::json;

namespace {

std::string U(const std::string& cp1252) { return platform::Cp1252ToUtf8(cp1252); }

// A text from the page (UTF-8) as the files hold it; false when a character
// has no place in Windows-1252.
bool ToCp1252(const std::string& utf8, std::string& out) {
  out = platform::Utf8ToCp1252(utf8);
  return platform::Cp1252ToUtf8(out) == utf8;
}

// A failure the page shows as it is (Spanish, Windows-1252).
struct UserError {
  std::string message;
};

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
  if (p.empty()) {
    std::filesystem::path fp(path);
    std::string dir = RealPath(fp.parent_path().string());
    if (dir.empty()) return false;
    p = dir + "/" + fp.filename().string();
  }
  return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

struct Workbench {
  WorkbenchOptions opt;  // its token filled: given or made at start
  std::string cookie;    // the name of the cookie that carries the token on this port
  std::mutex mu;  // the server's settings and records are process-wide: one request at a time
  std::vector<std::pair<std::string, std::string>> folders;  // (Spanish name, folder with "/")

  // "ind" or "IND": names are found without regard to case.
  std::string TemplateRoot() const {
    return platform::Plat().fs->Resolve(Folder(server_state.program_folder) + "ind");
  }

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
    if (!ToCp1252(d_utf8, d) || d.empty() || !IsSafeTemplateCode(d) || d.size() < 5 ||
        !platform::EqualsNoCase(d.substr(d.size() - 4), ".idx"))
      throw UserError{Es("El nombre del documento no es el de un archivo de índices (.idx)")};
    const std::string path = folder + d;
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
    if (!CheckTemplateText(data, error))
      throw UserError{Es("La plantilla ") + path + Es(" está mal formada: ") + error +
                      Es(". Corríjala a mano; el banco no la cambia.")};
    return data;
  }
};

Workbench* W = nullptr;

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
  return {{"idocu", U(r.idocu)},
          {"subdoc", U(r.subdoc)},
          {"valores_exactos_de", U(r.exact_source)},
          {"valores_exactos_donde", U(r.exact_detail)},
          {"indices", indexes}};
}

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
  json folders = json::array();
  for (size_t i = 0; i < W->folders.size(); ++i) {
    std::vector<std::string> names = fs.List(W->folders[i].second + "*.idx");
    std::sort(names.begin(), names.end());
    json docs = json::array();
    for (const std::string& n : names) docs.push_back(U(n));
    folders.push_back({{"c", std::to_string(i)},
                       {"nombre", U(W->folders[i].first)},
                       {"ruta", U(W->folders[i].second)},
                       {"documentos", docs}});
  }
  return {{"carpetas", folders}};
}

json Document(const std::string& c, const std::string& d) {
  const std::string idx = W->IndexPath(c, d);
  auto g = W->Load(idx);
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
  if (!g->supplier_template.empty()) {
    const std::string path = W->TemplatePath(*g, g->supplier_template);
    j["plantilla_ruta"] = U(path);
    Workbench::OldTemplate(path);
    exists = platform::Plat().fs->FileExists(path);
    m = ReadTemplateModel(path, ids);
  } else {
    for (const std::string& id : ids)
      m.indexes.push_back(EditableIndex{id, "", "", "", "", "", ""});
  }
  j["plantilla_existe"] = exists;
  j["plantilla"] = ModelJson(m);
  return j;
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
      Json(r, Document(req.get_param_value("c"), req.get_param_value("d")));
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
      Composed c = Compose(json::parse(req.body));
      const std::string scratch = Folder(server_state.temp_folder) + "plantilla-en-edicion.INI";
      platform::Plat().fs->WriteAll(scratch, c.text);
      // Rewritten within one tick the file could look unchanged to the profile reader.
      platform::ClearProfileCache();
      ProbeReport report;
      std::string error;
      if (!ReadInProcess({c.idx, scratch, c.subdoc, c.path}, report, error)) throw UserError{error};
      Json(r, ReportJson(report));
    });
  });
  srv.Post("/api/guardar", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      Composed c = Compose(json::parse(req.body));
      auto& fs = *platform::Plat().fs;
      // The type's template folder is made when it is the first template of the type.
      const std::string dir = std::filesystem::path(c.path).parent_path().string();
      if (!fs.DirExists(dir) && Below(W->TemplateRoot(), dir)) fs.MakeDir(dir);
      const bool existed = fs.FileExists(c.path);
      SaveWithBackup(c.path, c.text);
      Json(r, {{"ruta", U(c.path)},
               {"copia", existed ? U(c.path + ".bak") : ""},
               {"subdoc", U(c.subdoc)}});
    });
  });
  srv.Post("/api/comprobar", [](const httplib::Request& req, httplib::Response& res) {
    Serve(req, res, [&](httplib::Response& r) {
      json body = json::parse(req.body);
      Json(r, CheckJson(CheckFolder(W->FolderAt(Text(body, "c")))));
    });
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
    const bool has_value = i + 1 < args.size();
    if (a == "--puerto" && has_value) {
      const std::string& v = args[++i];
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
  }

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
