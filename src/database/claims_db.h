// Claims of documents among several servers over one work queue, held in the
// central PostgreSQL database as session-level advisory locks on a
// connection of their own. The database releases a claim by itself when its
// holder's session ends: the holder ended, died, or its connection dropped
// (TCP keepalives on both sides notice a peer that is gone within a minute).
// A claim's key is a text (the document's name, see work_queue/claims.h),
// hashed by the database into one 32-bit lock key of the class kClaimClass;
// two texts with the same hash share one lock, which only makes one wait for
// the other.
#pragma once

#include <libpq-fe.h>

#include <map>
#include <string>
#include <vector>

#include "database/db_backend.h"

namespace database {

// The first of the two advisory lock keys: "QOR", so that the server's locks
// are told apart from any other application's on the same database.
constexpr int kClaimClass = 0x514F52;

// How long a claims statement may wait for its answer, ms; a database that
// does not answer within it counts as a lost session.
constexpr int kClaimAnswerMs = 15000;

enum class ClaimAnswer {
  kTaken,   // this session holds the claim now
  kBusy,    // another session holds it
  kFailed,  // the connection failed; the session and all its claims are gone
};

class ClaimsConnection {
 public:
  ClaimsConnection() = default;
  ~ClaimsConnection();
  ClaimsConnection(const ClaimsConnection&) = delete;
  ClaimsConnection& operator=(const ClaimsConnection&) = delete;

  // Opens the connection with TCP keepalives and a statement time limit;
  // false with `error` (never holding the password) when it cannot.
  bool Open(const PgLogin& login, std::string& error);
  bool IsOpen() const { return conn_ != nullptr; }
  void Close();

  // Claims are counted: a key claimed twice by one session is released by
  // two releases. After kFailed or a false answer the connection is closed.
  ClaimAnswer TryClaim(const std::string& key);
  bool Release(const std::string& key);
  // One round trip; false (and closed) when the session is gone.
  bool Ping();

  // Holders of the claims of `keys`: key -> "<application name> (<client
  // address>, pid <backend pid>)" of the holding session. Keys that nobody
  // holds are left out. False with `error` on failure.
  bool Holders(const std::vector<std::string>& keys, std::map<std::string, std::string>& holders,
               std::string& error);

  std::string LastError() const { return last_error_; }

 private:
  // Runs one statement with text parameters; null and closed on a failed
  // connection.
  PGresult* Run(const char* sql, const std::vector<std::string>& params);

  PGconn* conn_ = nullptr;
  std::string last_error_;
};

}  // namespace database
