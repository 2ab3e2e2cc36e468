#include "database/claims_db.h"

#include <exception>
#include <string>

#include "database/pg_connect.h"

namespace database {
namespace {

// Settings of a claims session. Its statements are short: a lock or a
// statement that takes longer means a database in trouble. A lost renewal
// costs nothing (the next one comes at once, and a database that restarts
// ends every session anyway), so commits do not wait for the disk. The
// database side notices a holder's machine that is gone (its keepalives).
const char* const kSessionSettings[] = {
    "SET lock_timeout = '1s'",      "SET synchronous_commit = off",
    "SET tcp_keepalives_idle = 10", "SET tcp_keepalives_interval = 5",
    "SET tcp_keepalives_count = 3",
};

const char kTableExists[] = "select to_regclass('qs_reservas') is not null";

// One row per claimed document: its key, the holding session's mark and
// server name, the holder's address, when it was taken, last renewed, last
// saw its holder hand a document on, and when its lease ends.
const char kCreateTable[] =
    "create table if not exists QS_RESERVAS (CLAVE text primary key, MARCA text not null, "
    "SERVIDOR text not null, DIRECCION text not null, TOMADA timestamptz not null, "
    "RENOVADA timestamptz not null, AVANCE timestamptz not null, VENCE timestamptz not null)";

// A fresh mark for the session, and the session's liveness lock named by it
// (no row when another session holds a lock of the same hash: another mark
// is drawn).
const char kNewMark[] =
    "select m from (select md5(random()::text || clock_timestamp()::text || "
    "pg_backend_pid()::text) as m) s where pg_try_advisory_lock($1::int4, hashtext(m))";

// True when the session that holds the claim row `r` is gone: nobody holds
// its liveness lock in this database ($1: the lock class).
const std::string kHolderGone =
    "not exists (select 1 from pg_locks l where l.locktype = 'advisory' and l.granted and "
    "l.objsubid = 2 and l.classid = $1::int4::oid and l.objid = hashtext(r.MARCA)::oid and "
    "l.database = (select oid from pg_database where datname = current_database()))";

// $1 class, $2 key, $3 mark, $4 server name, $5 lease seconds. One statement:
// of two servers that want one claim, the second sees the first's new lease.
// It returns the previous holder's name when it was another session, and the
// seconds since its lease ended (negative: it had not; its session was gone).
const std::string kTryClaim =
    "with prev as (select SERVIDOR, MARCA, VENCE from QS_RESERVAS where CLAVE = $2) "
    "insert into QS_RESERVAS as r (CLAVE, MARCA, SERVIDOR, DIRECCION, TOMADA, RENOVADA, AVANCE, "
    "VENCE) values ($2, $3, $4, coalesce(host(inet_client_addr()), 'local'), now(), now(), now(), "
    "now() + $5::int * interval '1 second') on conflict (CLAVE) do update set "
    "MARCA = excluded.MARCA, SERVIDOR = excluded.SERVIDOR, DIRECCION = excluded.DIRECCION, "
    "TOMADA = excluded.TOMADA, RENOVADA = excluded.RENOVADA, AVANCE = excluded.AVANCE, "
    "VENCE = excluded.VENCE where r.MARCA = excluded.MARCA or r.VENCE < now() or " +
    kHolderGone +
    " returning coalesce((select SERVIDOR from prev where MARCA <> $3), ''), "
    "coalesce((select floor(extract(epoch from now() - VENCE))::bigint from prev "
    "where MARCA <> $3), 0)";

// $1 mark, $2 lease seconds, $3 progress made since the last renewal.
const char kRenew[] =
    "update QS_RESERVAS set RENOVADA = now(), VENCE = now() + $2::int * interval '1 second', "
    "AVANCE = case when $3::boolean then now() else AVANCE end where MARCA = $1 returning CLAVE";

const char kRelease[] = "delete from QS_RESERVAS where CLAVE = $1 and MARCA = $2";
const char kReleaseAll[] = "delete from QS_RESERVAS where MARCA = $1";

// $1 class, $2 the keys asked about.
const std::string kRows =
    "select r.CLAVE, r.SERVIDOR || ' (' || r.DIRECCION || ')', "
    "floor(extract(epoch from now() - r.RENOVADA))::bigint, "
    "floor(extract(epoch from now() - r.AVANCE))::bigint, "
    "floor(extract(epoch from r.VENCE - now()))::bigint, " +
    kHolderGone + " from QS_RESERVAS r where r.CLAVE = any($2::text[])";

// A PostgreSQL array literal of texts: every element between double quotes,
// its own quotes and backslashes escaped.
std::string TextArray(const std::vector<std::string>& items) {
  std::string a = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) a += ',';
    a += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') a += '\\';
      a += c;
    }
    a += '"';
  }
  return a + "}";
}

int64_t Number(const char* text) {
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

ClaimsConnection::~ClaimsConnection() { Close(); }

void ClaimsConnection::Close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  mark_.clear();
}

bool ClaimsConnection::Open(const PgLogin& login, std::string& error) {
  Close();
  // Keepalives come with every connection; a claims statement is short, so
  // its bounds are tighter: unanswered data gives the connection up too.
  PgLogin l = login;
  l.statement_ms = kClaimAnswerMs / 2;
  l.answer_ms = kClaimAnswerMs;
  PGconn* conn = ConnectPostgres(l, error);
  if (conn == nullptr) return false;
  for (const char* sql : kSessionSettings) {
    bool timed_out = false;
    PGresult* res = ExecWithin(conn, sql, 0, nullptr, kClaimAnswerMs, error, timed_out);
    const bool ok = res && PQresultStatus(res) == PGRES_COMMAND_OK;
    if (res && !ok) error = CleanPgMessage(PQresultErrorMessage(res));
    PQclear(res);
    if (!ok) {
      if (error.empty()) error = sql;
      PQfinish(conn);
      return false;
    }
  }
  conn_ = conn;
  last_error_.clear();
  return true;
}

bool ClaimsConnection::Join(const std::string& server_name, std::string& error) {
  const std::string cls = std::to_string(kClaimClass);
  PGresult* res = Run(kTableExists, {});
  if (res && std::string(PQgetvalue(res, 0, 0)) != "t") {
    // Two servers that start together make it one after the other.
    PQclear(res);
    res = Run("select pg_advisory_lock($1::int4, 0)", {cls});
    if (res) PQclear(res), res = Run(kCreateTable, {});
    if (res) PQclear(res), res = Run("select pg_advisory_unlock($1::int4, 0)", {cls});
  }
  for (int attempt = 0; res && attempt < 3 && mark_.empty(); ++attempt) {
    PQclear(res);
    res = Run(kNewMark, {cls});
    if (res && PQntuples(res) == 1) mark_ = PQgetvalue(res, 0, 0);
  }
  PQclear(res);
  if (mark_.empty()) {
    error = conn_ ? "No se ha podido dar una marca a la sesión de reservas" : last_error_;
    Close();
    return false;
  }
  server_name_ = server_name;
  return true;
}

PGresult* ClaimsConnection::Run(const char* sql, const std::vector<std::string>& params) {
  if (!conn_) {
    last_error_ = "No hay conexi\xF3n de reservas";
    return nullptr;
  }
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  std::string error;
  bool timed_out = false;
  busy_ = true;
  PGresult* res = ExecWithin(conn_, sql, static_cast<int>(values.size()), values.data(),
                             kClaimAnswerMs, error, timed_out);
  busy_ = false;
  const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) return res;
  // Any failure ends the session: a claims session is never reconnected
  // behind its owner's back, as the new one would hold none of its claims.
  last_error_ = res ? CleanPgMessage(PQresultErrorMessage(res)) : error;
  if (last_error_.empty()) last_error_ = "Sin respuesta del servidor de base de datos";
  PQclear(res);
  Close();
  return nullptr;
}

ClaimAnswer ClaimsConnection::TryClaim(const std::string& key, int lease_s, std::string* previous) {
  PGresult* res = Run(kTryClaim.c_str(), {std::to_string(kClaimClass), key, mark_, server_name_,
                                          std::to_string(lease_s)});
  if (!res) return ClaimAnswer::kFailed;
  const bool taken = PQntuples(res) == 1;
  if (taken && previous) {
    const std::string who = PQgetvalue(res, 0, 0);
    const int64_t ended = Number(PQgetvalue(res, 0, 1));
    previous->clear();
    if (!who.empty())
      *previous = ended >= 0
                      ? "el arriendo de " + who + " venci\xF3 hace " + std::to_string(ended) + " s"
                      : "la sesi\xF3n de " + who + " ya no existe";
  }
  PQclear(res);
  return taken ? ClaimAnswer::kTaken : ClaimAnswer::kBusy;
}

bool ClaimsConnection::Renew(int lease_s, bool progressed, std::vector<std::string>& still_held) {
  still_held.clear();
  PGresult* res = Run(kRenew, {mark_, std::to_string(lease_s), progressed ? "true" : "false"});
  if (!res) return false;
  for (int r = 0; r < PQntuples(res); ++r) still_held.emplace_back(PQgetvalue(res, r, 0));
  PQclear(res);
  return true;
}

bool ClaimsConnection::Release(const std::string& key) {
  PGresult* res = Run(kRelease, {key, mark_});
  if (!res) return false;
  PQclear(res);
  return true;
}

bool ClaimsConnection::ReleaseAll(const std::string& mark) {
  PGresult* res = Run(kReleaseAll, {mark});
  if (!res) return false;
  PQclear(res);
  return true;
}

bool ClaimsConnection::Rows(const std::vector<std::string>& keys, std::vector<ClaimRow>& rows,
                            std::string& error) {
  rows.clear();
  error.clear();
  PGresult* res = Run(kTableExists, {});
  if (res && std::string(PQgetvalue(res, 0, 0)) == "t") {
    PQclear(res);
    res = Run(kRows.c_str(), {std::to_string(kClaimClass), TextArray(keys)});
  }
  if (!res) {
    error = last_error_;
    return false;
  }
  // Without the claims table (no server has joined yet) the answer is one
  // boolean column: no claim.
  for (int r = 0; PQnfields(res) == 6 && r < PQntuples(res); ++r) {
    ClaimRow row;
    row.key = PQgetvalue(res, r, 0);
    row.holder = PQgetvalue(res, r, 1);
    row.renewed_age = Number(PQgetvalue(res, r, 2));
    row.progress_age = Number(PQgetvalue(res, r, 3));
    row.expires_in = Number(PQgetvalue(res, r, 4));
    row.holder_gone = std::string(PQgetvalue(res, r, 5)) == "t";
    rows.push_back(row);
  }
  PQclear(res);
  return true;
}

}  // namespace database
