// The PostgreSQL connection step shared by the central database's connection
// and the claims connection: the login's values, keepalives, Windows-1252
// texts, the session settings of every session.
#pragma once

#include <libpq-fe.h>

#include <string>

#include "database/db_backend.h"

namespace database {

// A connected session, or null with `error` (never holding the password).
PGconn* ConnectPostgres(const PgLogin& login, std::string& error);

// One statement with text parameters and a text result, its answer waited
// for at most `answer_ms` (and never past the stop flag). Null with `error`
// when it could not be sent, the connection broke, or no answer came in time
// (`timed_out`).
PGresult* ExecWithin(PGconn* conn, const char* sql, int n_params, const char* const* values,
                     int answer_ms, std::string& error, bool& timed_out);

// A libpq message on one line (libpq's span lines; the logs keep one per entry).
std::string CleanPgMessage(const char* msg);

}  // namespace database
