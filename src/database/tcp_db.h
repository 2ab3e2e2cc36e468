// The central database's client component: one connection (the global
// CentralDatabase) and row sets that take SQL text. TCP_SERV "sqlite:<file>" selects
// the embedded SQLite database; anything else names a PostgreSQL host, whose
// missing details (database name, ...) come from libpq's environment
// variables. Every value is read as text (NULL as ""); texts are
// Windows-1252 in both directions. Template files are held in the table
// QS_PLANTILLAS (NOMBRE, CONTENIDO).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TcpDbConnection {
 public:
  TcpDbConnection();
  ~TcpDbConnection();

  // args: server and port joined by one blank, the application title in
  // upper case, installation key, company key, user, password. Replaces any
  // previous connection. PostgreSQL attempts give up after a few seconds.
  // After a failed attempt the same server and user are not tried again for
  // a back-off that doubles from 2 s up to 60 s: meanwhile Connect fails at
  // once with the failed attempt's error.
  bool Connect(const std::vector<std::string>& args);
  bool IsConnected() const;
  // Kept for the callers' sake; it changes nothing.
  void SetMode(bool mode);
  // Text of the last error of the connection or of the last row set opened
  // on it, empty when there was none; never holds the password.
  std::string LastError() const;
  // Fetches a template file held by the database into `local_path`, written
  // completely or not at all, and only below the program's template folder
  // (server_state.program_folder + "ind/"). Remote names holding ".." are refused. False when
  // the database does not hold the file (LastError stays empty) or on error.
  bool GetFile(const std::string& remote_name, const std::string& local_path);

  // Ends the connection and forgets the back-off of failed attempts (tests;
  // the server keeps it for the whole run).
  void Close();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TcpDbRowSet {
 public:
  TcpDbRowSet();
  ~TcpDbRowSet();
  // Runs one statement on CentralDatabase; failures show in CentralDatabase's IsConnected and
  // LastError, and leave the row set empty.
  void Open(const std::string& sql);
  void MoveFirst();
  bool AtEnd() const;
  // Value of a column of the current row, the name compared without regard
  // to case; NULL as "". Throws platform::RuntimeError for an unknown column
  // or when there is no current row.
  std::string Field(const std::string& column) const;
  void MoveNext();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Forgets the pause after a failed connection (tests).
void ResetConnectionBackOff();

// The global connection, created on first use.
TcpDbConnection& CentralDatabase();

// Doubles every single quote of a value put between quotes in SQL text.
std::string SqlQuoted(const std::string& value);

// Statements sent to a database since the start (row-set opens and file
// fetches), so that tests can count the queries of an operation.
int64_t TcpDbQueryCount();

// Times since the start that the database could not be reached: statements
// that found the connection lost (the server went away and could not be
// reached again) and connection attempts that failed. A caller compares the
// count before and after a piece of work to tell whether the answers it
// gathered from the database are whole.
int64_t TcpDbLostCount();
