// The trace log "qorscan.log" in the TEMP folder, the connection log
// "LOG/korveld.log" under the DSCAN2BD folder, and the error reporter.
// None of them ever stops the server; each swallows its own failures.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/desktop.h"

// Appends "YYYYMMDD|HHMMSS|<label>:<text>" when due (level not 0, or the
// numeric prefix of settings.trace_all not 0). True when the line was due.
bool AddTraceLine(const std::string& label, int16_t level, const std::string& text);

// The style of a report: the icon a message box would carry. A failure is
// critical, a notice is information; the server shows no message box.
constexpr int16_t kFailureStyle = platform::kStyleCritical;
constexpr int16_t kNoticeStyle = platform::kStyleInformation;

// The error reporter: every operation's failure handler calls it with the
// failure's message text, a style (kFailureStyle as a rule) and "Error_" + its name.
// Shows nothing and never stops the server; records each report as one trace
// line ("<label>:<message>", whatever TEST says). A report that repeats
// unchanged (same label and message) is written once, then again with its
// repeat count each time the count reaches 10, 100, 1000, ... or the log has
// not shown it for an hour: "<label>:<message> (repetido <n> veces)".
// Password values never appear in it.
void ReportError(const std::string& message, int16_t style, const std::string& label);

// What a failure does besides its report (RunReported, ReportFailure).
struct OnFailure {
  // Runs before the report: puts the mouse pointer back, ends the engine,
  // removes a half-written file.
  std::function<void()> cleanup = nullptr;
  // The report's message made from the failure's text (ErrorText); without
  // it the text itself.
  std::function<std::string(const std::string& failure)> message = nullptr;
};

// Runs `on_failure.cleanup`, then reports `e` under `label` with
// kFailureStyle: its text (platform::ErrorText) or what `on_failure.message`
// makes of it.
void ReportFailure(std::string_view label, const std::exception& e,
                   const OnFailure& on_failure = {});

// A step of RunReported: one that gives nothing, or one that gives a value.
template <class F>
concept VoidStep = std::is_void_v<std::invoke_result_t<F&>>;
template <class F>
concept ValueStep = !std::is_void_v<std::invoke_result_t<F&>>;

// Runs `step`, which gives nothing: true when it ran through; when it throws
// a std::exception, reports the failure under `label` and gives false.
template <VoidStep F>
bool RunReported(std::string_view label, const OnFailure& on_failure, F&& step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    ReportFailure(label, e, on_failure);
    return false;
  }
}

// Runs `step` and gives what it gives; when it throws a std::exception,
// reports the failure under `label` and gives `failed`, the operation's
// failure value (false, "", 0).
template <ValueStep F, class R = std::invoke_result_t<F&>>
R RunReported(std::string_view label, std::type_identity_t<R> failed, const OnFailure& on_failure,
              F&& step) {
  try {
    return step();
  } catch (const std::exception& e) {
    ReportFailure(label, e, on_failure);
    return failed;
  }
}

// The same, for a failure that does nothing besides its report.
inline const OnFailure kReportOnly{};
template <VoidStep F>
bool RunReported(std::string_view label, F&& step) {
  return RunReported(label, kReportOnly, step);
}
template <ValueStep F, class R = std::invoke_result_t<F&>>
R RunReported(std::string_view label, std::type_identity_t<R> failed, F&& step) {
  return RunReported(label, std::move(failed), kReportOnly, step);
}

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

// True the first time `key` is asked about, false after: what is said once
// (a document that waits for the same reason on every pass). The memory is
// emptied when it holds 10,000 keys.
bool FirstTimeSaid(const std::string& key);

// Forgets the settled connection-log path, the repeat memory and what was
// said once (tests).
void ResetLogs();
