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
  virtual bool FetchTemplate(const std::string& name, std::string& content,
                             std::string& error) = 0;
};

// Login of a PostgreSQL connection; empty values are left to libpq's own
// environment variables (PGDATABASE, PGPORT, ...) and defaults.
struct PgLogin {
  std::string host, port, user, password, application_name;
};

// Both return null and set `error` when the database cannot be opened.
std::unique_ptr<DbBackend> OpenPostgres(const PgLogin& login, std::string& error);
// The file must exist: a missing database is a failed connection, never a
// new empty database.
std::unique_ptr<DbBackend> OpenSqlite(const std::string& path, std::string& error);

// The global connection's back-end, for tests that put a faulty one in its
// place; null while not connected.
std::unique_ptr<DbBackend>& BackendForTest();

// Seconds that a PostgreSQL connection attempt may take.
constexpr int kConnectTimeoutSeconds = 5;

}  // namespace database
