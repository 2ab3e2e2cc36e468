// Claims of documents among several servers over one work queue, held in the
// central PostgreSQL database as leases: one row per claimed document in the
// table QS_RESERVAS (made by the first server that finds it missing), with
// the holder, the database's time of its last renewal and the time its lease
// ends. A holder renews all its leases every few moments; another server may
// take a claim over once its lease has ended, or at once when the holder's
// claims session is gone (each session holds an advisory lock named by its
// mark while it lives, so a server that died or lost its connection frees its
// claims without waiting for their leases). Taking a claim is one statement:
// two servers never both win it. All times are the database's clock.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/db_backend.h"

namespace database {

// The first key of the sessions' advisory locks: "QOR", so that the server's
// locks are told apart from any other application's on the same database.
constexpr int kClaimClass = 0x514F52;

// How long a claims statement may wait for its answer, ms; a database that
// does not answer within it counts as a lost session.
constexpr int kClaimAnswerMs = 1500;

enum class ClaimAnswer {
  kTaken,   // this session holds the claim now
  kBusy,    // another server holds it
  kFailed,  // the connection failed; the session is gone
};

// A claim as the administrator sees it.
struct ClaimRow {
  std::string key;
  std::string holder;        // "<server name> (<client address>)"
  int64_t renewed_age = 0;   // seconds since its holder last renewed it
  int64_t progress_age = 0;  // seconds since its holder last handed a document on
  int64_t expires_in = 0;    // seconds until its lease ends (negative: ended)
  bool holder_gone = false;  // the holder's claims session no longer exists
};

class ClaimsConnection {
 public:
  ClaimsConnection() = default;
  ~ClaimsConnection();
  ClaimsConnection(const ClaimsConnection&) = delete;
  ClaimsConnection& operator=(const ClaimsConnection&) = delete;

  // Opens the connection with short answer bounds (an observer's, such as
  // qorscan-probe's); false with `error` (never holding the password).
  bool Open(const PgLogin& login, std::string& error);
  // Makes the session a holder of claims: the claims table is made when it
  // is missing, the session gets a mark of its own (Mark()) and holds its
  // liveness lock. False with `error` (and closed) when it cannot.
  bool Join(const std::string& server_name, std::string& error);
  bool IsOpen() const { return conn_ != nullptr; }
  // True while a statement of this connection waits for its answer.
  bool Busy() const { return busy_; }
  const std::string& Mark() const { return mark_; }
  void Close();

  // Takes the claim of `key` for `lease_s` seconds: new, already this
  // session's, or one whose lease ended or whose holder is gone. For a claim
  // taken from another server, `previous` says whose it was and why it was
  // free. After kFailed, or any false answer below, the connection is closed.
  ClaimAnswer TryClaim(const std::string& key, int lease_s, std::string* previous = nullptr);
  // Renews every lease of this session for `lease_s` seconds (marking
  // progress when `progressed`); `still_held` gets the keys it holds.
  bool Renew(int lease_s, bool progressed, std::vector<std::string>& still_held);
  bool Release(const std::string& key);
  // Releases every claim of the session that had the mark `mark`.
  bool ReleaseAll(const std::string& mark);

  // The claims of `keys` that somebody holds. False with `error` on failure;
  // no claims table is no claim.
  bool Rows(const std::vector<std::string>& keys, std::vector<ClaimRow>& rows, std::string& error);

  std::string LastError() const { return last_error_; }

 private:
  // Runs one statement with text parameters; null (and closed) on failure.
  PGresult* Run(const char* sql, const std::vector<std::string>& params);

  PGconn* conn_ = nullptr;
  std::string mark_, server_name_;
  std::string last_error_;
  bool busy_ = false;
};

}  // namespace database
