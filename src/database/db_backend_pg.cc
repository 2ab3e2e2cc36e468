// PostgreSQL back-end over libpq.
#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/pg_connect.h"

#include "database/db_backend.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "runtime/ui.h"

namespace database {
namespace {

using Clock = std::chrono::steady_clock;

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

// Waits until the connection's socket is ready for `events`, up to
// `deadline`. False when the time is up or a stop signal came: a server that
// stops answering never holds the server for longer than its bound. The
// periodic duty (the claims' renewal) goes on meanwhile.
bool WaitSocket(PGconn* conn, short events, Clock::time_point deadline) {
  const int sock = PQsocket(conn);
  if (sock < 0) return false;
  while (true) {
    RunPeriodicDuty();
    // Rounded up: a wait that ends before the deadline is never taken for
    // the time being up (the callers tell a stop from a time-out by it).
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int slice = PeriodicDutyMs() > 0 ? PeriodicDutyMs() : 60000;
    pollfd fds[2] = {{sock, events, 0}, {platform::StopSignalFd(), POLLIN, 0}};
    const int n = poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), slice)));
    if (n < 0 && errno != EINTR) return false;
    if (n > 0 && fds[1].revents) return false;
    if (n > 0 && fds[0].revents) return true;
  }
}

// Takes a connection started without blocking (PQconnectStartParams, or
// PQresetStart with `reset`) through the rest of its start-up, within the
// connect timeout: libpq's own timeout holds only for the blocking calls, and
// those cannot be ended by a stop signal. False with the reason otherwise.
bool FinishConnecting(PGconn* conn, bool reset, std::string& error) {
  const auto deadline = Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  // Just started, the connection waits to write.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) {
      // Before the session exists libpq speaks the process locale (UTF-8 or ASCII).
      error = platform::Utf8ToCp1252(CleanMessage(PQerrorMessage(conn)));
      return false;
    }
    if (!WaitSocket(conn, state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
      error = Clock::now() < deadline
                  ? Es("se ha dejado de esperar la conexión: el servidor se detiene")
                  : Es("el servidor de base de datos no ha contestado en ") +
                        std::to_string(kConnectTimeoutSeconds) + Es(" segundos");
      return false;
    }
    state = reset ? PQresetPoll(conn) : PQconnectPoll(conn);
  }
  return true;
}

// One statement sent without blocking and its result waited for within the
// bound. Null with `error` set when it could not be sent, the connection
// broke, or no answer came in time (`timed_out`).
PGresult* BoundedExec(PGconn* conn, const char* sql, int n_params, const char* const* values,
                      int binary, int answer_ms, std::string& error, bool& timed_out) {
  timed_out = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(answer_ms);
  auto gave_up = [&] {
    timed_out = true;
    std::string seconds = std::to_string(answer_ms / 1000);
    if (answer_ms % 1000 != 0) seconds += "," + std::to_string(answer_ms % 1000 / 100);
    error = "El servidor de base de datos no ha respondido en " + seconds + " segundos";
    return nullptr;
  };
  if (!PQsendQueryParams(conn, sql, n_params, nullptr, values, nullptr, nullptr, binary)) {
    error = CleanMessage(PQerrorMessage(conn));
    return nullptr;
  }
  int f;
  while ((f = PQflush(conn)) == 1) {
    if (!WaitSocket(conn, POLLOUT | POLLIN, deadline)) return gave_up();
    if (!PQconsumeInput(conn)) break;
  }
  PGresult* last = nullptr;
  while (true) {
    while (PQisBusy(conn)) {
      if (!WaitSocket(conn, POLLIN, deadline)) {
        PQclear(last);
        return gave_up();
      }
      if (!PQconsumeInput(conn)) break;
    }
    PGresult* r = PQgetResult(conn);
    if (r == nullptr) break;
    PQclear(last);
    last = r;
    if (PQstatus(conn) == CONNECTION_BAD) break;
  }
  if (last == nullptr) error = CleanMessage(PQerrorMessage(conn));
  return last;
}

// Settings of every session; the error text, or "" when they took.
std::string SessionSettings(PGconn* conn, const PgLogin& login) {
  // A backslash between quotes is only a backslash, so doubling the quotes
  // is all the quoting a value needs. A statement that runs too long is ended
  // by the server itself.
  const std::string timeout = "SET statement_timeout = " + std::to_string(login.statement_ms);
  for (const char* sql : {"SET standard_conforming_strings = on", timeout.c_str()}) {
    std::string error;
    bool timed_out = false;
    PGresult* res = BoundedExec(conn, sql, 0, nullptr, 0, login.answer_ms, error, timed_out);
    if (res != nullptr && PQresultStatus(res) != PGRES_COMMAND_OK) error = ResultMessage(res);
    if (res == nullptr && error.empty()) error = sql;
    PQclear(res);
    if (!error.empty()) return error;
  }
  return "";
}

class PgBackend : public DbBackend {
 public:
  PgBackend(PGconn* conn, PgLogin login) : conn_(conn), login_(std::move(login)) {}
  ~PgBackend() override { PQfinish(conn_); }

  // A connection that gave up waiting is lost for good: the next connection
  // step opens a new one.
  bool Alive() override { return !gave_up_ && PQstatus(conn_) == CONNECTION_OK; }

  DbResult Query(const std::string& sql) override {
    DbResult r;
    PGresult* res = Exec(sql.c_str(), 0, nullptr, 0, r.error);
    if (res == nullptr) {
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
          row.emplace_back(PQgetisnull(res, t, c)
                               ? ""
                               : std::string(PQgetvalue(res, t, c), PQgetlength(res, t, c)));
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
    PGresult* res = Exec(sql, 1, values, 1, error);
    if (res == nullptr) {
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
  // One statement (the extended protocol runs one only, as the component
  // promises) within the time limits. A session that the server ended (a
  // restart, an idle timeout) is opened again and the statement run once
  // more: every statement only reads. One that did not answer in time is not.
  PGresult* Exec(const char* sql, int n, const char* const* values, int binary,
                 std::string& error) {
    if (gave_up_) {
      error = Es("La conexión con la base de datos se ha perdido");
      return nullptr;
    }
    bool timed_out = false;
    PGresult* res = BoundedExec(conn_, sql, n, values, binary, login_.answer_ms, error, timed_out);
    if (!timed_out && PQstatus(conn_) == CONNECTION_BAD && Reconnect()) {
      PQclear(res);
      error.clear();
      res = BoundedExec(conn_, sql, n, values, binary, login_.answer_ms, error, timed_out);
    }
    if (timed_out) gave_up_ = true;
    return res;
  }

  // A new session with the same login; false when the server is not there.
  bool Reconnect() {
    std::string error;
    return PQresetStart(conn_) == 1 && FinishConnecting(conn_, true, error) &&
           PQstatus(conn_) == CONNECTION_OK && SessionSettings(conn_, login_).empty();
  }

  PGconn* conn_;
  PgLogin login_;
  bool gave_up_ = false;
};

}  // namespace

std::string CleanPgMessage(const char* msg) { return CleanMessage(msg); }

PGresult* ExecWithin(PGconn* conn, const char* sql, int n_params, const char* const* values,
                     int answer_ms, std::string& error, bool& timed_out) {
  return BoundedExec(conn, sql, n_params, values, 0, answer_ms, error, timed_out);
}

PGconn* ConnectPostgres(const PgLogin& login, std::string& error) {
  error.clear();
  std::string timeout = std::to_string(kConnectTimeoutSeconds);
  std::vector<const char*> keys, vals;
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;  // left to libpq's environment variables
    keys.push_back(k);
    vals.push_back(v.c_str());
  };
  add("host", login.host);
  add("port", login.port);
  add("user", login.user);
  add("password", login.password);
  add("application_name", login.application_name);
  add("connect_timeout", timeout);
  // A peer that vanishes (a cut cable, a frozen host) is noticed by the
  // kernel too, without waiting for the answer bound.
  static const std::string kOn = "1", kIdle = "10", kInterval = "5", kCount = "3";
  add("keepalives", kOn);
  add("keepalives_idle", kIdle);
  add("keepalives_interval", kInterval);
  add("keepalives_count", kCount);
  const std::string user_timeout = std::to_string(login.answer_ms);
  add("tcp_user_timeout", user_timeout);
  // The server's texts are Windows-1252; the database converts to and from it.
  static const std::string kEncoding = "WIN1252";
  add("client_encoding", kEncoding);
  keys.push_back(nullptr);
  vals.push_back(nullptr);
  // expand_dbname = 0: a setting value is only ever a value, never a
  // connection string with options of its own.
  PGconn* conn = PQconnectStartParams(keys.data(), vals.data(), 0);
  if (conn == nullptr) {
    error = Es("No se ha podido reservar memoria para la conexión");
    return nullptr;
  }
  if (PQstatus(conn) == CONNECTION_BAD || !FinishConnecting(conn, false, error)) {
    if (error.empty()) error = platform::Utf8ToCp1252(CleanMessage(PQerrorMessage(conn)));
    PQfinish(conn);
    return nullptr;
  }
  error = SessionSettings(conn, login);
  if (!error.empty()) {
    PQfinish(conn);
    return nullptr;
  }
  // Server notices are not errors; they stay off standard error.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return conn;
}

std::unique_ptr<DbBackend> OpenPostgres(const PgLogin& login, std::string& error) {
  PGconn* conn = ConnectPostgres(login, error);
  if (conn == nullptr) return nullptr;
  return std::make_unique<PgBackend>(conn, login);
}

}  // namespace database
