// The trace log "qorscan.log" in the TEMP folder, the connection log
// "LOG/korveld.log" under the DSCAN2BD folder, and the error reporter.
// None of them ever stops the server; each swallows its own failures.
#pragma once

#include <cstdint>
#include <string>

// Appends "YYYYMMDD|HHMMSS|<label>:<text>" when due (level not 0, or the
// numeric prefix of settings.trace_all not 0). True when the line was due.
bool AddTraceLine(const std::string& label, int16_t level, const std::string& text);

// The error reporter: every operation's failure handler calls it with the
// failure's message text, a style (16 as a rule) and "Error_" + its name.
// Shows nothing and never stops the server; records each report as one trace
// line ("<label>:<message>", whatever TEST says). A report that repeats
// unchanged (same label and message) is written once, then again with its
// repeat count each time the count reaches 10, 100, 1000, ... or the log has
// not shown it for an hour: "<label>:<message> (repetido <n> veces)".
// Password values never appear in it.
void ReportError(const std::string& message, int16_t style, const std::string& label);

// Writes the repeat count of every report that came again since its count
// was last written. Main calls it when the server stops.
void FlushErrorRepeats();

// Appends "<now> | <label> | <message>" to the connection log.
void AddConnectionLogLine(const std::string& message, const std::string& label);

// Replaces by "****" every value printed after the name of a secret
// ("password" and the keys the settings table marks secret: "TCP_PASS",
// "MOVE_PWD", "PGPASSWORD", "PGPASSFILE"; in any letter case, followed by
// "=", ":" or "(", or by blanks as in ENTORNO.INI),
// for every text that leaves the server. Only values so printed are masked:
// the same characters elsewhere (a folder named like the password) stay, so
// that the log is not garbled and no name can confirm a guessed password.
std::string MaskSecrets(const std::string& text);

// While one lives, every line that AddTraceLine and ReportError write is about the
// document `name` (the queue's base name): a line that does not hold the name
// already gets " (documento <name>)", so that every line about a document
// names it, whichever step wrote it. Scopes nest; the innermost one counts.
class DocumentLogScope {
 public:
  explicit DocumentLogScope(const std::string& name);
  ~DocumentLogScope();
  DocumentLogScope(const DocumentLogScope&) = delete;
  DocumentLogScope& operator=(const DocumentLogScope&) = delete;

 private:
  std::string previous_;
};

// Forgets the settled connection-log path and the repeat memory (tests).
void ResetLogs();
