// The central database's client component: one connection (the global
// TCPBD) and row sets that take SQL text. TCP_SERV "sqlite:<file>" selects
// the embedded SQLite database; anything else names a PostgreSQL host.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TcpDbConnection {
 public:
  // args: server and port joined by one blank, the application title in
  // upper case, installation key, company key, user, password.
  bool Connect(const std::vector<std::string>& args);
  bool IsConnected() const;
  void SetMode(bool mode);
  std::string LastError() const;  // never holds the password
  // Fetches a template file held by the database into `local_path`, written
  // completely or not at all, and only below the program's template folder.
  bool GetFile(const std::string& remote_name, const std::string& local_path);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  TcpDbConnection();
  ~TcpDbConnection();
};

class TcpDbRowSet {
 public:
  TcpDbRowSet();
  ~TcpDbRowSet();
  void Open(const std::string& sql);
  void MoveFirst();
  bool AtEnd() const;
  std::string Field(const std::string& column) const;  // case-insensitive name; NULL as ""
  void MoveNext();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The global connection, created on first use.
TcpDbConnection& TCPBD();

// Doubles every single quote of a value put between quotes in SQL text.
std::string SqlQuoted(const std::string& value);
