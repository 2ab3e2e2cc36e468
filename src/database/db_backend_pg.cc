// PostgreSQL back-end over libpq.
#include <libpq-fe.h>

#include <string>

#include "database/db_backend.h"
#include "platform/codepage.h"
#include "platform/messages.h"

namespace database {
namespace {

// libpq messages span lines; the logs keep one line per entry.
std::string CleanMessage(const char* msg) {
  std::string out;
  bool blank = false;
  for (const char* p = msg ? msg : ""; *p; ++p) {
    if (*p == '\n' || *p == '\r' || *p == '\t' || *p == ' ') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += *p;
  }
  return out;
}

// The server's own words for a failed statement: severity, message and detail
// (the echo of the statement with its position marker is left out).
std::string ResultMessage(const PGresult* res) {
  const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
  if (primary == nullptr) return CleanMessage(PQresultErrorMessage(res));
  const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY);
  const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL);
  std::string m = std::string(severity ? severity : "ERROR") + ": " + primary;
  if (detail) m += " (" + std::string(detail) + ")";
  return CleanMessage(m.c_str());
}

// Settings of every session; the error text, or "" when they took.
std::string SessionSettings(PGconn* conn) {
  // A backslash between quotes is only a backslash, so doubling the quotes
  // is all the quoting a value needs.
  PGresult* res = PQexec(conn, "SET standard_conforming_strings = on");
  std::string error;
  if (res == nullptr || PQresultStatus(res) != PGRES_COMMAND_OK) {
    error = res ? ResultMessage(res) : CleanMessage(PQerrorMessage(conn));
    if (error.empty()) error = "SET standard_conforming_strings";
  }
  PQclear(res);
  return error;
}

class PgBackend : public DbBackend {
 public:
  explicit PgBackend(PGconn* conn) : conn_(conn) {}
  ~PgBackend() override { PQfinish(conn_); }

  bool Alive() override { return PQstatus(conn_) == CONNECTION_OK; }

  DbResult Query(const std::string& sql) override {
    DbResult r;
    // The extended protocol runs one statement only, as the component promises.
    PGresult* res = PQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (PQstatus(conn_) == CONNECTION_BAD && Reconnect()) {
      // The server ended the session (a restart, an idle timeout): the
      // statement runs once more on a new one. Every statement only reads.
      PQclear(res);
      res = PQexecParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    }
    if (res == nullptr) {
      r.error = CleanMessage(PQerrorMessage(conn_));
      if (r.error.empty()) r.error = "Sin respuesta del servidor de base de datos";
      return r;
    }
    ExecStatusType st = PQresultStatus(res);
    if (st == PGRES_TUPLES_OK) {
      int nf = PQnfields(res), nt = PQntuples(res);
      for (int c = 0; c < nf; ++c) r.columns.emplace_back(PQfname(res, c));
      r.rows.reserve(nt);
      for (int t = 0; t < nt; ++t) {
        std::vector<std::string> row;
        row.reserve(nf);
        for (int c = 0; c < nf; ++c)
          row.emplace_back(PQgetisnull(res, t, c) ? "" : std::string(PQgetvalue(res, t, c),
                                                                    PQgetlength(res, t, c)));
        r.rows.push_back(std::move(row));
      }
    } else if (st != PGRES_COMMAND_OK && st != PGRES_EMPTY_QUERY) {
      r.error = ResultMessage(res);
      if (r.error.empty()) r.error = CleanMessage(PQerrorMessage(conn_));
      if (r.error.empty()) r.error = PQresStatus(st);
    }
    PQclear(res);
    return r;
  }

  bool FetchTemplate(const std::string& name, std::string& content, std::string& error) override {
    content.clear();
    error.clear();
    const char* values[1] = {name.c_str()};
    const char* sql = "select CONTENIDO from QS_PLANTILLAS where upper(NOMBRE) = upper($1)";
    // Binary result: the bytea content arrives as its raw bytes.
    PGresult* res = PQexecParams(conn_, sql, 1, nullptr, values, nullptr, nullptr, 1);
    if (PQstatus(conn_) == CONNECTION_BAD && Reconnect()) {
      PQclear(res);
      res = PQexecParams(conn_, sql, 1, nullptr, values, nullptr, nullptr, 1);
    }
    if (res == nullptr) {
      error = CleanMessage(PQerrorMessage(conn_));
      if (error.empty()) error = "Sin respuesta del servidor de base de datos";
      return false;
    }
    bool found = false;
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
      error = ResultMessage(res);
      if (error.empty()) error = PQresStatus(PQresultStatus(res));
    } else if (PQntuples(res) > 0) {
      found = true;
      if (!PQgetisnull(res, 0, 0)) content.assign(PQgetvalue(res, 0, 0), PQgetlength(res, 0, 0));
    }
    PQclear(res);
    return found;
  }

 private:
  // A new session with the same login; false when the server is not there.
  bool Reconnect() {
    PQreset(conn_);
    return PQstatus(conn_) == CONNECTION_OK && SessionSettings(conn_).empty();
  }

  PGconn* conn_;
};

}  // namespace

std::unique_ptr<DbBackend> OpenPostgres(const PgLogin& login, std::string& error) {
  error.clear();
  std::string timeout = std::to_string(kConnectTimeoutSeconds);
  const char* keys[8];
  const char* vals[8];
  int n = 0;
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;  // left to libpq's environment variables
    keys[n] = k;
    vals[n] = v.c_str();
    ++n;
  };
  add("host", login.host);
  add("port", login.port);
  add("user", login.user);
  add("password", login.password);
  add("application_name", login.application_name);
  add("connect_timeout", timeout);
  // The server's texts are Windows-1252; the database converts to and from it.
  static const std::string kEncoding = "WIN1252";
  add("client_encoding", kEncoding);
  keys[n] = nullptr;
  vals[n] = nullptr;
  // expand_dbname = 0: a setting value is only ever a value, never a
  // connection string with options of its own.
  PGconn* conn = PQconnectdbParams(keys, vals, 0);
  if (conn == nullptr) {
    error = Es("No se ha podido reservar memoria para la conexión");
    return nullptr;
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    // Before the session exists libpq speaks the process locale (UTF-8 or ASCII).
    error = platform::Utf8ToCp1252(CleanMessage(PQerrorMessage(conn)));
    PQfinish(conn);
    return nullptr;
  }
  error = SessionSettings(conn);
  if (!error.empty()) {
    PQfinish(conn);
    return nullptr;
  }
  // Server notices are not errors; they stay off standard error.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  return std::make_unique<PgBackend>(conn);
}

}  // namespace database
