// Making sure of the connection to the central database: connects CentralDatabase when
// a server is configured and no connection stands; when it cannot, writes the
// reason to the connection log and asks the operator whether to go on without
// the server (Yes empties settings.db_server for the rest of the run).
#pragma once

#include <cstdint>

// True when a connection stands or no server is configured; false when the
// connection failed or a runtime failure occurred. Callers ask IsConnected.
bool EnsureDatabaseConnection();

// Watches a piece of work that may need the central database: Missed() is
// true when a configured database (the operator has not chosen to work
// without it) could not be reached at some point since the watch began, so
// the answers gathered from it may be incomplete.
class DbReachWatch {
 public:
  DbReachWatch();
  bool Missed() const;

 private:
  int64_t start_;
};
