// SQLite back-end: the embedded database of a single machine. The file holds
// UTF-8 text, as every SQLite tool writes it; the server's texts are
// Windows-1252, so SQL text and values are converted on the way in and out.
#include <sqlite3.h>

#include <string>

#include "database/db_backend.h"
#include "platform/codepage.h"

namespace database {
namespace {

constexpr int kBusyTimeoutMs = 5000;  // wait for a writer's lock, then fail

std::string Message(sqlite3* db) { return platform::Utf8ToCp1252(sqlite3_errmsg(db)); }

bool OnlyBlanks(const char* s) {
  for (; s && *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n' && *s != ';') return false;
  return true;
}

class SqliteBackend : public DbBackend {
 public:
  explicit SqliteBackend(sqlite3* db) : db_(db) {}
  ~SqliteBackend() override { sqlite3_close_v2(db_); }

  bool Alive() override { return true; }

  DbResult Query(const std::string& sql) override {
    DbResult r;
    std::string utf8 = platform::Cp1252ToUtf8(sql);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, utf8.c_str(), static_cast<int>(utf8.size()), &st, &tail) !=
        SQLITE_OK) {
      r.error = Message(db_);
      return r;
    }
    if (!OnlyBlanks(tail)) {
      sqlite3_finalize(st);
      r.error = "Solo se admite una sentencia SQL por consulta";
      return r;
    }
    if (st == nullptr) return r;  // blank statement
    int nf = sqlite3_column_count(st);
    for (int c = 0; c < nf; ++c)
      r.columns.push_back(platform::Utf8ToCp1252(sqlite3_column_name(st, c)));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string> row;
      row.reserve(nf);
      for (int c = 0; c < nf; ++c) {
        const unsigned char* v = sqlite3_column_text(st, c);
        int len = sqlite3_column_bytes(st, c);
        row.push_back(
            v ? platform::Utf8ToCp1252(std::string_view(reinterpret_cast<const char*>(v), len))
              : std::string());
      }
      r.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      r.error = Message(db_);
      r.rows.clear();
    }
    sqlite3_finalize(st);
    return r;
  }

  bool FetchTemplate(const std::string& name, std::string& content, std::string& error) override {
    content.clear();
    error.clear();
    sqlite3_stmt* st = nullptr;
    const char* sql = "select CONTENIDO from QS_PLANTILLAS where upper(NOMBRE) = upper(?1)";
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
      error = Message(db_);
      return false;
    }
    std::string utf8 = platform::Cp1252ToUtf8(name);
    sqlite3_bind_text(st, 1, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    bool found = false;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      found = true;
      // Raw bytes whether the content was stored as a blob or as text.
      const void* v = sqlite3_column_blob(st, 0);
      int len = sqlite3_column_bytes(st, 0);
      if (v) content.assign(static_cast<const char*>(v), len);
    } else if (rc != SQLITE_DONE) {
      error = Message(db_);
    }
    sqlite3_finalize(st);
    return found;
  }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<DbBackend> OpenSqlite(const std::string& path, std::string& error) {
  error.clear();
  sqlite3* db = nullptr;
  std::string utf8 = platform::Cp1252ToUtf8(path);
  int rc = sqlite3_open_v2(utf8.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = db ? Message(db) : std::string(sqlite3_errstr(rc));
    error += " (" + path + ")";
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Opening succeeds on any file; reading the catalogue proves it is a database.
  if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    error = Message(db) + " (" + path + ")";
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<SqliteBackend>(db);
}

}  // namespace database
