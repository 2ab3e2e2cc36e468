// The administrator's view of the work queue: how many documents wait in
// each state, the oldest of each with its age, and the last error reports of
// the trace log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QueueStateCount {
  std::string state;    // ".YAo" ... ".YA3"
  std::string meaning;  // what the state means, in Spanish (Windows-1252)
  int64_t count = 0;
  std::string oldest;      // base name of the oldest document, "" when none
  int64_t oldest_age = 0;  // seconds since its state file last changed
};

// With several servers: a document that a server has or should have.
struct QueueClaim {
  std::string doc;           // base name
  std::string state;         // ".YAo", ".YAp", ".YAu" or ".YAv"
  std::string holder;        // the server that holds its claim, "" when none
  int64_t renewed_age = 0;   // seconds since the holder last renewed its claims
  int64_t progress_age = 0;  // seconds since the holder last handed a document on
  int64_t expires_in = 0;    // seconds until the claim's lease ends (negative: ended)
  bool holder_gone = false;  // the holder's claims session no longer exists
};

// A holder that has not renewed its claims for this long, seconds, or for
// half its lease when that is shorter, is shown as making no progress: a
// server renews them every half second while it runs.
constexpr int64_t kNoProgressAfter = 10;

// One holder and what it holds, as the view shows it.
struct QueueHolder {
  std::string holder;
  int64_t documents = 0;
  int64_t renewed_age = 0, progress_age = 0, expires_in = 0;  // its freshest claim's
  bool holder_gone = false;
  bool stalled = false;  // makes no progress: gone, lease ended, or not renewed of late
  std::string items;     // " doc (state)" of each of its documents
};

// The claims of a status grouped by holder, in the holders' order.
std::vector<QueueHolder> QueueHolders(const std::vector<QueueClaim>& claims);

struct QueueStatus {
  std::string queue_folder;  // the work-queue folder of the settings
  std::string trace_log;     // the trace log read
  bool trace_log_exists = true;
  std::vector<std::string> trace_log_tried;  // other places looked at, when it does not exist
  std::vector<QueueStateCount> states;
  std::vector<std::string> last_errors;  // newest last, at most `max_errors`
  bool several_servers = false;          // MULTISERVIDOR: `claims` was asked for
  std::string claims_error;              // why the holders could not be asked
  std::vector<QueueClaim> claims;
};

// Where the server of the installation in `program_folder` writes its trace
// log "qorscan.log": in the TEMP of the systemd service that runs it (a unit
// in `unit_folders` whose WorkingDirectory or ExecStart is the program
// folder; its Environment=TEMP=, or TEMP= of its EnvironmentFile, which
// overrides it), else in `own_temp` (the TEMP of whoever asks, as when the
// server is run by hand), else in the service's default /var/log/qorscan/.
// The first of them that exists; when none does, the first with `exists`
// false and the others in `tried`.
struct TraceLogSearch {
  std::string program_folder;  // ENTORNO.INI's folder, with trailing separator
  std::string own_temp;        // with trailing separator
  std::vector<std::string> unit_folders = {"/etc/systemd/system/", "/run/systemd/system/",
                                           "/lib/systemd/system/", "/usr/lib/systemd/system/"};
  std::string service_default = "/var/log/qorscan/qorscan.log";
};
struct TraceLogChoice {
  std::string path;
  bool exists = false;
  std::vector<std::string> tried;
};
TraceLogChoice FindServerTraceLog(const TraceLogSearch& search);

// Fills `claims` of a status from the central database when several servers
// share the queue; nothing otherwise.
void ReadQueueClaims(QueueStatus& status);

// Fills the status for the work-queue folder `queue_folder` (with trailing
// separator) and the trace log `trace_log`; `now` is in epoch seconds.
QueueStatus ReadQueueStatus(const std::string& queue_folder, const std::string& trace_log,
                            int64_t now, size_t max_errors = 10);

// "3 d 4 h", "2 h 05 min", "4 min 10 s", "12 s".
std::string AgeText(int64_t seconds);

std::string QueueStatusText(const QueueStatus& status);  // Spanish, UTF-8
std::string QueueStatusJson(const QueueStatus& status);
