// The two databases behind the client component: PostgreSQL (libpq) for the
// central server and SQLite for the embedded database of one machine. Each
// back-end runs one SQL statement given as text and hands back every value
// as Windows-1252 text; the component (tcp_db.cc) adds the row-set cursor,
// the error masking and the query counter.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace database {

// Seconds that a PostgreSQL connection attempt may take.
constexpr int kConnectTimeoutSeconds = 5;
// Seconds that one statement may run on the server (statement_timeout).
constexpr int kStatementTimeoutSeconds = 30;
// Seconds that the server waits for any answer of the database: a server or
// network that stops answering in the middle of a session (a statement's own
// time limit comes first while the server works).
constexpr int kAnswerWaitSeconds = 40;

struct DbResult {
  std::vector<std::string> columns;            // names as the database gives them
  std::vector<std::vector<std::string>> rows;  // NULL as ""
  std::string error;                           // empty when the statement ran
};

class DbBackend {
 public:
  virtual ~DbBackend() = default;
  // False once the connection is lost (a later connection step reconnects).
  virtual bool Alive() = 0;
  // Runs exactly one statement. Text goes in and comes out as Windows-1252.
  virtual DbResult Query(const std::string& sql) = 0;
  // Content of the template file `name` (compared without regard to case)
  // from the table QS_PLANTILLAS, as raw bytes. False with an empty error when
  // the database has no such file; false with an error when the query failed.
  virtual bool FetchTemplate(const std::string& name, std::string& content, std::string& error) = 0;
};

// Login of a PostgreSQL connection; empty values are left to libpq's own
// environment variables (PGDATABASE, PGPORT, ...) and defaults.
struct PgLogin {
  std::string host, port, user, password, application_name;
  // Time limits of the session, ms (lowered only by tests): what one
  // statement may take on the server, and how long the server waits for an
  // answer to anything it sent before it gives the connection up.
  int statement_ms = kStatementTimeoutSeconds * 1000;
  int answer_ms = kAnswerWaitSeconds * 1000;
};

// Both return null and set `error` when the database cannot be opened.
std::unique_ptr<DbBackend> OpenPostgres(const PgLogin& login, std::string& error);
// The file must exist: a missing database is a failed connection, never a
// new empty database.
std::unique_ptr<DbBackend> OpenSqlite(const std::string& path, std::string& error);

// The global connection's back-end, for tests that put a faulty one in its
// place; null while not connected.
std::unique_ptr<DbBackend>& BackendForTest();

}  // namespace database
