#include "database/tcp_db.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "database/db_backend.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"

namespace {

int64_t g_query_count = 0;
int64_t g_lost_count = 0;

// After a failed attempt, the same server is not tried again before its
// back-off has passed: one attempt per outage and back-off, not one for every
// document waiting in the queue. The pause doubles with every failure, from
// kFirstBackOff up to kMaxBackOff, and ends with the first connection.
using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kFirstBackOff{2};
constexpr std::chrono::seconds kMaxBackOff{60};
struct BackOff {
  std::string server;  // the server and login it is about
  Clock::time_point until;
  std::chrono::seconds pause{0};
  std::string error;  // the failed attempt's error, given again meanwhile
};
BackOff g_backoff;

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Splits a native path into its components; "." and empty ones are dropped.
// False when a component is "..".
bool PathComponents(const std::string& path, std::vector<std::string>& out) {
  out.clear();
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (cur == "..") return false;
      if (!cur.empty() && cur != ".") out.push_back(cur);
      cur.clear();
    } else {
      cur += path[i];
    }
  }
  return true;
}

std::string NoTrailingSep(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

void ResetConnectionBackOff() { g_backoff = BackOff{}; }

struct TcpDbConnection::Impl {
  std::unique_ptr<database::DbBackend> backend;
  std::string last_error;
  bool mode = false;

  std::string Mask(const std::string& text) const { return MaskSecrets(text); }
};

struct TcpDbRowSet::Impl {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  size_t pos = 0;
};

TcpDbConnection::TcpDbConnection() : impl_(std::make_unique<Impl>()) {}
TcpDbConnection::~TcpDbConnection() = default;

bool TcpDbConnection::Connect(const std::vector<std::string>& args) {
  Impl& d = *impl_;
  d.backend.reset();
  d.last_error.clear();
  if (args.size() < 6) {
    d.last_error = "Faltan datos para conectar con la base de datos";
    return false;
  }
  std::string server = platform::Trim(args[0]);
  const std::string who = server + '\n' + args[4];
  if (g_backoff.server == who && Clock::now() < g_backoff.until) {
    ++g_lost_count;
    // The same words for the whole pause, so that the log counts the repeats.
    d.last_error = g_backoff.error + " (no se vuelve a intentar antes de " +
                   std::to_string(g_backoff.pause.count()) + " s)";
    return false;
  }
  std::string error;
  if (platform::EqualsNoCase(server.substr(0, 7), "sqlite:")) {
    std::string path = platform::Trim(server.substr(7));
    // The connection step appends " <port>"; a path may hold blanks itself.
    size_t blank = path.find_last_of(' ');
    if (blank != std::string::npos && AllDigits(path.substr(blank + 1)))
      path = platform::Trim(path.substr(0, blank));
    if (path.empty()) {
      d.last_error = "No se ha indicado el archivo de la base de datos SQLite";
      return false;
    }
    if (!platform::IsSep(path[0]))
      path = platform::WithTrailingSep(server_state.program_folder) + path;
    path = platform::Plat().fs->Resolve(path);
    d.backend = database::OpenSqlite(path, error);
  } else {
    database::PgLogin login;
    size_t blank = server.find_last_of(' ');
    login.host = platform::Trim(blank == std::string::npos ? server : server.substr(0, blank));
    login.port = blank == std::string::npos ? "" : platform::Trim(server.substr(blank + 1));
    login.application_name = platform::Trim(args[1]);
    login.user = args[4];
    login.password = args[5];
    d.backend = database::OpenPostgres(login, error);
  }
  if (!d.backend) {
    ++g_lost_count;
    d.last_error = d.Mask("No se ha podido conectar con la base de datos: " + error);
    if (g_backoff.server != who) {
      g_backoff = BackOff{};
      g_backoff.server = who;
    }
    g_backoff.pause =
        std::min(kMaxBackOff, g_backoff.pause.count() == 0 ? kFirstBackOff : g_backoff.pause * 2);
    g_backoff.until = Clock::now() + g_backoff.pause;
    g_backoff.error = d.last_error;
    return false;
  }
  if (g_backoff.server == who) g_backoff = BackOff{};
  return true;
}

bool TcpDbConnection::IsConnected() const { return impl_->backend && impl_->backend->Alive(); }

void TcpDbConnection::SetMode(bool mode) { impl_->mode = mode; }

std::string TcpDbConnection::LastError() const { return impl_->last_error; }

void TcpDbConnection::Close() {
  g_backoff = BackOff{};
  impl_->backend.reset();
  impl_->last_error.clear();
}

bool TcpDbConnection::GetFile(const std::string& remote_name, const std::string& local_path) {
  Impl& d = *impl_;
  d.last_error.clear();
  if (!IsConnected()) {
    d.last_error = Es("No hay conexión con la base de datos");
    return false;
  }
  if (remote_name.find("..") != std::string::npos) {
    d.last_error = "Nombre de plantilla no admitido: " + remote_name;
    return false;
  }
  platform::FileSystem& fs = *platform::Plat().fs;

  // The target, its existing folders resolved without regard to case, must
  // lie below the template folder.
  std::string base = platform::WithTrailingSep(
      NoTrailingSep(fs.Resolve(platform::WithTrailingSep(server_state.program_folder) + "ind")));
  std::string native = platform::ToNativePath(local_path);
  std::vector<std::string> parts;
  if (native.empty() || native[0] != '/' || !PathComponents(native, parts) || parts.empty()) {
    d.last_error = "Ruta de plantilla fuera de la carpeta de plantillas: " + local_path;
    return false;
  }
  std::string target = "/";
  std::vector<std::string> missing;  // folders to be made, outermost first
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string next = target + parts[i];
    if (missing.empty() && fs.DirExists(next)) {
      target = platform::WithTrailingSep(NoTrailingSep(fs.Resolve(next)));
    } else {
      missing.push_back(next);
      target = next + "/";
    }
  }
  target += parts.back();
  if (missing.empty() && fs.FileExists(target)) target = fs.Resolve(target);
  bool inside = target.size() > base.size() && platform::StartsWith(target, base);
  // Missing folders are made, but only the template folder and below it.
  for (const std::string& m : missing)
    if (!platform::StartsWith(m + "/", base)) inside = false;
  if (!inside) {
    d.last_error = "Ruta de plantilla fuera de la carpeta de plantillas: " + local_path;
    return false;
  }

  std::string content, error;
  ++g_query_count;
  bool found = d.backend->FetchTemplate(remote_name, content, error);
  if (!error.empty()) {
    if (!d.backend->Alive()) ++g_lost_count;
    d.last_error = d.Mask(error);
    return false;
  }
  if (!found) return false;
  try {
    for (const std::string& m : missing)
      if (!fs.DirExists(m)) fs.MakeDir(m);
    fs.WriteAtomic(target, content);
  } catch (const std::exception& e) {
    d.last_error = d.Mask(platform::ErrorText(e));
    return false;
  }
  return true;
}

TcpDbRowSet::TcpDbRowSet() : impl_(std::make_unique<Impl>()) {}
TcpDbRowSet::~TcpDbRowSet() = default;

void TcpDbRowSet::Open(const std::string& sql) {
  Impl& r = *impl_;
  r.columns.clear();
  r.rows.clear();
  r.pos = 0;
  TcpDbConnection::Impl& d = *CentralDatabase().impl_;
  d.last_error.clear();
  if (!CentralDatabase().IsConnected()) {
    if (d.backend) ++g_lost_count;
    d.last_error = Es("No hay conexión con la base de datos");
    return;
  }
  ++g_query_count;
  database::DbResult res = d.backend->Query(platform::Trim(sql));
  if (!res.error.empty()) {
    if (!d.backend->Alive()) ++g_lost_count;
    d.last_error = d.Mask(res.error);
    return;
  }
  r.columns = std::move(res.columns);
  r.rows = std::move(res.rows);
}

void TcpDbRowSet::MoveFirst() { impl_->pos = 0; }

bool TcpDbRowSet::AtEnd() const { return impl_->pos >= impl_->rows.size(); }

std::string TcpDbRowSet::Field(const std::string& column) const {
  const Impl& r = *impl_;
  if (AtEnd()) throw platform::RuntimeError("No hay fila actual para leer la columna " + column);
  for (size_t c = 0; c < r.columns.size(); ++c)
    if (platform::EqualsNoCase(r.columns[c], column)) return r.rows[r.pos][c];
  throw platform::RuntimeError("No existe la columna " + column);
}

void TcpDbRowSet::MoveNext() {
  if (!AtEnd()) ++impl_->pos;
}

TcpDbConnection& CentralDatabase() {
  static TcpDbConnection connection;
  return connection;
}

std::string SqlQuoted(const std::string& value) { return platform::ReplaceAll(value, "'", "''"); }

int64_t TcpDbQueryCount() { return g_query_count; }

int64_t TcpDbLostCount() { return g_lost_count; }

namespace database {

std::unique_ptr<DbBackend>& BackendForTest() { return CentralDatabase().impl_->backend; }

}  // namespace database
