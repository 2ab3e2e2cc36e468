#include "database/claims_db.h"

#include <string>

#include "database/pg_connect.h"

namespace database {
namespace {

// Settings of the claims session: the database side notices a holder's
// machine that is gone (its keepalives), releasing that holder's claims.
const char* const kSessionSettings[] = {
    "SET lock_timeout = '5s'",
    "SET tcp_keepalives_idle = 10",
    "SET tcp_keepalives_interval = 5",
    "SET tcp_keepalives_count = 3",
};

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

}  // namespace

ClaimsConnection::~ClaimsConnection() { Close(); }

void ClaimsConnection::Close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

bool ClaimsConnection::Open(const PgLogin& login, std::string& error) {
  Close();
  // Keepalives on this side come with every connection; a claims statement
  // is short, so its bounds are tighter.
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

PGresult* ClaimsConnection::Run(const char* sql, const std::vector<std::string>& params) {
  if (!conn_) {
    last_error_ = "No hay conexi\xF3n de reservas";
    return nullptr;
  }
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  std::string error;
  bool timed_out = false;
  PGresult* res = ExecWithin(conn_, sql, static_cast<int>(values.size()), values.data(),
                             kClaimAnswerMs, error, timed_out);
  if (res && PQresultStatus(res) == PGRES_TUPLES_OK) return res;
  // Any failure ends the session: a claims session is never reconnected
  // behind its owner's back, as the new one would hold none of its claims.
  last_error_ = res ? CleanPgMessage(PQresultErrorMessage(res)) : error;
  if (last_error_.empty()) last_error_ = "Sin respuesta del servidor de base de datos";
  PQclear(res);
  Close();
  return nullptr;
}

ClaimAnswer ClaimsConnection::TryClaim(const std::string& key) {
  PGresult* res = Run("select pg_try_advisory_lock($1::int4, hashtext($2))",
                      {std::to_string(kClaimClass), key});
  if (!res) return ClaimAnswer::kFailed;
  const bool taken = PQntuples(res) == 1 && std::string(PQgetvalue(res, 0, 0)) == "t";
  PQclear(res);
  return taken ? ClaimAnswer::kTaken : ClaimAnswer::kBusy;
}

bool ClaimsConnection::Release(const std::string& key) {
  PGresult* res =
      Run("select pg_advisory_unlock($1::int4, hashtext($2))", {std::to_string(kClaimClass), key});
  if (!res) return false;
  PQclear(res);
  return true;
}

bool ClaimsConnection::Ping() {
  PGresult* res = Run("select 1", {});
  if (!res) return false;
  PQclear(res);
  return true;
}

bool ClaimsConnection::Holders(const std::vector<std::string>& keys,
                               std::map<std::string, std::string>& holders, std::string& error) {
  holders.clear();
  error.clear();
  // Two-key advisory locks show their keys as classid and objid (objsubid 2).
  PGresult* res =
      Run("select k.n, coalesce(a.application_name, ''), coalesce(host(a.client_addr), 'local'), "
          "l.pid from unnest($2::text[]) as k(n) join pg_locks l on l.locktype = 'advisory' "
          "and l.granted and l.objsubid = 2 and l.classid = $1::int4::oid "
          "and l.objid = hashtext(k.n)::oid left join pg_stat_activity a on a.pid = l.pid",
          {std::to_string(kClaimClass), TextArray(keys)});
  if (!res) {
    error = last_error_;
    return false;
  }
  for (int r = 0; r < PQntuples(res); ++r) {
    holders[PQgetvalue(res, r, 0)] = std::string(PQgetvalue(res, r, 1)) + " (" +
                                     PQgetvalue(res, r, 2) + ", pid " + PQgetvalue(res, r, 3) + ")";
  }
  PQclear(res);
  return true;
}

}  // namespace database
