// Test support: a fresh central database with the schema, on SQLite (always)
// or on the loopback PostgreSQL that the test command starts (QORSCAN_PG_*;
// its tests skip when it is not there). Each PostgreSQL test works in a
// schema of its own, so tests may run in parallel on one server. Fixture rows
// are written through the databases' own APIs, not through the component.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "database/tcp_db.h"
#include "platform/desktop_fake.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/supplier_rules.h"
#include "testing/process_state.h"
#include "testing/test_util.h"

namespace dbtest {

enum class Backend { kSqlite, kPostgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline bool PgAvailable() { return !Env("QORSCAN_PG_HOST").empty(); }

// The loopback PostgreSQL's login, for tests that need it.
inline std::string PgPassword() { return Env("QORSCAN_PG_PASS"); }

class TestDb {
 public:
  TestDb(Backend b, const std::string& folder) : backend_(b) {
    std::string schema = testing_util::ReadFile(testing_util::SourceDir() + "data/sql/schema.sql");
    if (schema.empty()) throw std::runtime_error("schema.sql not found");
    if (b == Backend::kSqlite) {
      path_ = folder + "central.db";
      if (sqlite3_open(path_.c_str(), &lite_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    } else {
      std::string conninfo = "host=" + Env("QORSCAN_PG_HOST") + " port=" + Env("QORSCAN_PG_PORT") +
                             " user=" + Env("QORSCAN_PG_USER") + " dbname=" + Env("QORSCAN_PG_DB") +
                             " password=" + PgPassword();
      pg_ = PQconnectdb(conninfo.c_str());
      if (PQstatus(pg_) != CONNECTION_OK)
        throw std::runtime_error(std::string("pg connect: ") + PQerrorMessage(pg_));
      PQsetNoticeProcessor(
          pg_, [](void*, const char*) {}, nullptr);
      static std::atomic<int> n{0};
      schema_ = "qs_t" + std::to_string(getpid()) + "_" + std::to_string(n++);
      Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
      Exec("CREATE SCHEMA " + schema_);
      Exec("SET search_path = " + schema_);
    }
    Exec(schema);
  }

  ~TestDb() {
    if (lite_) sqlite3_close(lite_);
    if (pg_) {
      PGresult* r = PQexec(pg_, ("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE").c_str());
      PQclear(r);
      PQfinish(pg_);
    }
  }

  // Runs administrative SQL (UTF-8 text); a failure fails the test.
  void Exec(const std::string& sql) {
    if (lite_) {
      char* err = nullptr;
      if (sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string e = err ? err : "?";
        sqlite3_free(err);
        ADD_FAILURE() << "SQLite: " << e << " in " << sql;
      }
    } else {
      PGresult* r = PQexec(pg_, sql.c_str());
      ExecStatusType st = PQresultStatus(r);
      if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        ADD_FAILURE() << "PostgreSQL: " << PQresultErrorMessage(r) << " in " << sql;
      PQclear(r);
    }
  }

  // First column of the first row of a query, as text ("" when none).
  std::string Scalar(const std::string& sql) {
    std::string out;
    if (lite_) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(lite_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    } else {
      PGresult* r = PQexec(pg_, sql.c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
      PQclear(r);
    }
    return out;
  }

  // A template file held by the database (raw bytes).
  void PutTemplate(const std::string& name, const std::string& content) {
    if (lite_) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(lite_, "insert into QS_PLANTILLAS (NOMBRE, CONTENIDO) values (?1, ?2)", -1,
                         &st, nullptr);
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 2, content.data(), static_cast<int>(content.size()), SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_finalize(st);
    } else {
      const char* values[2] = {name.c_str(), content.data()};
      int lengths[2] = {0, static_cast<int>(content.size())};
      int formats[2] = {0, 1};
      PGresult* r =
          PQexecParams(pg_, "insert into QS_PLANTILLAS (NOMBRE, CONTENIDO) values ($1, $2)", 2,
                       nullptr, values, lengths, formats, 0);
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
      PQclear(r);
    }
  }

  // Points the settings (and libpq's environment) at this database.
  void Configure() {
    if (backend_ == Backend::kSqlite) {
      settings.db_server = "sqlite:" + path_;
      settings.db_port = "";
      settings.db_user = "";
      settings.db_password = "";
    } else {
      settings.db_server = Env("QORSCAN_PG_HOST");
      settings.db_port = Env("QORSCAN_PG_PORT");
      settings.db_user = Env("QORSCAN_PG_USER");
      settings.db_password = PgPassword();
      setenv("PGDATABASE", Env("QORSCAN_PG_DB").c_str(), 1);
      setenv("PGOPTIONS", ("-c search_path=" + schema_).c_str(), 1);
    }
  }

  // A setting that names a database that refuses the login.
  void ConfigureRefused() {
    Configure();
    if (backend_ == Backend::kSqlite) {
      settings.db_server = "sqlite:" + path_ + ".missing";
      settings.db_password = "Cl4ve-Secreta";
    } else {
      settings.db_password = "Cl4ve-Secreta";  // wrong password
    }
  }

  const std::string& path() const { return path_; }

 private:
  Backend backend_;
  std::string path_;    // SQLite file
  std::string schema_;  // PostgreSQL schema of this test
  sqlite3* lite_ = nullptr;
  PGconn* pg_ = nullptr;
};

// The common test base: clean globals, the fake desktop, a fresh database
// with the settings pointing at it, program folder and logs in a temp folder.
class DbTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kPostgres && !PgAvailable())
      GTEST_SKIP() << "QORSCAN_PG_HOST is not set: no PostgreSQL for the tests";
    ResetProcessState();
    platform::Plat().desktop = &desk;
    server_state.program_folder = tmp.path();
    server_state.temp_folder = tmp.path();
    settings.connection_log_folder = tmp.path();
    settings.trace_all = "1";
    settings.tenant = "W1";
    settings.company = "E1";
    db = std::make_unique<TestDb>(GetParam(), tmp.path());
    db->Configure();
  }
  void TearDown() override {
    db.reset();
    ResetProcessState();
  }

  // Everything the server wrote to its logs (trace log and connection log).
  std::string Logs() const {
    return testing_util::ReadFile(tmp / "qorscan.log") +
           testing_util::ReadFile(tmp / "LOG/korveld.log");
  }
  std::string ConnLog() const { return testing_util::ReadFile(tmp / "LOG/korveld.log"); }

  testing_util::TempDir tmp;
  platform::ScopedPlatform scoped;
  platform::FakeDesktop desk;
  std::unique_ptr<TestDb> db;
};

}  // namespace dbtest
