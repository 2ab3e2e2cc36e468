#include "runtime/logs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/settings.h"

namespace {

std::string g_connlog_path;  // settled at the first call that finds the LOG folder

// Repeat memory of the error reporter: how often each report came and how
// many of those the trace log shows.
struct Seen {
  int64_t count = 0;
  int64_t written = 0;       // the count that the trace log last showed
  int64_t next_write = 10;   // the count at which the next repeat line is due
  platform::LocalTime last;  // when the trace log last showed it
};
constexpr int64_t kRewriteAfterSeconds = 3600;
std::map<std::string, Seen> g_seen;
constexpr size_t kMaxSeen = 256;

std::string g_document;  // the document of the innermost DocumentLogScope

// The entry, naming the current document when it does not already.
std::string AboutDocument(const std::string& entry) {
  if (g_document.empty() || entry.find(g_document) != std::string::npos) return entry;
  return entry + " (documento " + g_document + ")";
}

std::string CountLine(const std::string& entry, int64_t n) {
  return entry + " (repetido " + std::to_string(n) + " veces)";
}

std::string TraceLogPath() {
  // Without a TEMP folder recorded the log goes to the environment's TEMP
  // folder, never to the root.
  std::string dir =
      server_state.temp_folder.empty() ? platform::TempFolder() : server_state.temp_folder;
  return platform::WithTrailingSep(dir) + "qorscan.log";
}

std::string Two(int v) {
  char b[16];
  snprintf(b, sizeof(b), "%02d", v);
  return b;
}

// Control characters shown as escapes: a name with a line feed cannot write
// a line of its own, and no ESC or BEL reaches a terminal that shows the log.
std::string EscapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "YYYYMMDD|HHMMSS|" + entry + CR LF, appended under the exclusive lock.
// False when the log could not be opened or locked (the line is lost).
bool AppendTraceLine(const std::string& entry) {
  platform::Platform& plat = platform::Plat();
  platform::LocalTime t = plat.clock->Now();
  char date[32];
  snprintf(date, sizeof(date), "%04d", t.year);
  std::string line = std::string(date) + Two(t.month) + Two(t.day) + "|" + Two(t.hour) +
                     Two(t.minute) + Two(t.second) + "|" + EscapeControls(entry) + "\r\n";
  return plat.fs->AppendLocked(TraceLogPath(), line);
}

}  // namespace

std::string MaskSecrets(const std::string& text) {
  // The secret settings' names (the settings table says which) take their
  // value after blanks too, as ENTORNO.INI lines do; "password" only after
  // "=" or ":" (libpq's own messages say "password authentication failed").
  struct Name {
    std::string_view upper;
    bool blank_separates;
  };
  static const std::vector<Name> kNames = [] {
    std::vector<Name> names = {{"PASSWORD", false}};
    for (const Setting& s : SettingsTable())
      if (s.secret) names.push_back({s.key, true});
    return names;
  }();
  const std::string upper = platform::UCase(text);
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const Name* found = nullptr;
    if (i == 0 || !word_char(text[i - 1])) {
      for (const Name& n : kNames) {
        const size_t end = i + n.upper.size();
        if (upper.compare(i, n.upper.size(), n.upper) == 0 &&
            (end == text.size() || !word_char(text[end])))
          found = &n;
      }
    }
    if (!found) {
      out += text[i++];
      continue;
    }
    const size_t name_end = i + found->upper.size();
    size_t j = name_end;
    while (j < text.size() && text[j] == ' ') ++j;
    const bool sep = j < text.size() && (text[j] == '=' || text[j] == ':' || text[j] == '(');
    if (!sep && (j == name_end || !found->blank_separates)) {  // the word alone
      out.append(text, i, name_end - i);
      i = name_end;
      continue;
    }
    const bool paren = sep && text[j] == '(';
    if (sep) ++j;
    while (j < text.size() && text[j] == ' ') ++j;
    // The value: up to its closing parenthesis or quote; after blanks alone
    // (a settings line) the rest of the line; else up to a blank or ";".
    std::string_view ends = " ;\r\n";
    if (paren) {
      ends = ")\r\n";
    } else if (j < text.size() && (text[j] == '\'' || text[j] == '"')) {
      ends = text[j] == '"' ? "\"\r\n" : "'\r\n";
      out.append(text, i, ++j - i);
      i = j;
    } else if (!sep) {
      ends = "\r\n";
    }
    size_t k = j;
    while (k < text.size() && ends.find(text[k]) == std::string_view::npos) ++k;
    out.append(text, i, j - i);
    if (k > j) out += "****";
    i = k;
  }
  return out;
}

bool AddTraceLine(const std::string& label, int16_t level, const std::string& text) {
  if (level == 0 && platform::Val(settings.trace_all) == 0) return false;
  constexpr char kLabel[] = "Error_Trace_Add:";
  return RunReported(kLabel, false, [&] {
    AppendTraceLine(AboutDocument(label + ":" + MaskSecrets(text)));
    return true;
  });
}

void ReportError(const std::string& message, int16_t style, const std::string& label) {
  (void)style;  // the icon of a message box that an unattended server never shows
  try {
    std::string entry = AboutDocument(label + ":" + MaskSecrets(message));
    auto it = g_seen.find(entry);
    if (it == g_seen.end()) {
      if (g_seen.size() >= kMaxSeen) FlushErrorRepeats(), g_seen.clear();
      Seen& s = g_seen[entry];
      s.count = s.written = 1;
      s.last = platform::Plat().clock->Now();
      AppendTraceLine(entry);
      return;
    }
    Seen& s = it->second;
    ++s.count;
    // A report that keeps coming is written again only as its count grows
    // tenfold, so a failure on every pass of the loop cannot fill the disk,
    // or when the log has not shown it for an hour.
    platform::LocalTime now = platform::Plat().clock->Now();
    bool stale = platform::SecondsBetween(s.last, now) >= kRewriteAfterSeconds;
    if (s.count >= s.next_write || stale) {
      while (s.next_write <= s.count) s.next_write *= 10;
      s.written = s.count;
      s.last = now;
      AppendTraceLine(CountLine(entry, s.count));
    }
  } catch (...) {
    // The reporter never fails and never stops the server.
  }
}

void ReportFailure(std::string_view label, const std::exception& e, const OnFailure& on_failure) {
  if (on_failure.cleanup) on_failure.cleanup();
  const std::string text = platform::ErrorText(e);
  ReportError(on_failure.message ? on_failure.message(text) : text, kFailureStyle,
              std::string(label));
}

void FlushErrorRepeats() {
  for (auto& [entry, s] : g_seen) {
    if (s.count == s.written) continue;
    s.written = s.count;
    s.last = platform::Plat().clock->Now();
    try {
      AppendTraceLine(CountLine(entry, s.count));
    } catch (...) {
      // A trace log that cannot take the line has nowhere to report it;
      // the server is stopping and the reporter never fails.
    }
  }
}

void AddConnectionLogLine(const std::string& message, const std::string& label) {
  try {
    platform::Platform& plat = platform::Plat();
    if (g_connlog_path.empty()) {
      std::string dir = platform::WithTrailingSep(settings.connection_log_folder) + "LOG";
      if (!plat.fs->AnyExists(dir)) {
        try {
          plat.fs->MakeDir(dir);
        } catch (const std::exception&) {
          // A folder that cannot be made is found missing just below.
        }
      }
      if (!plat.fs->AnyExists(dir)) return;  // the next call tries again
      g_connlog_path = platform::WithTrailingSep(plat.fs->Resolve(dir)) + "korveld.log";
    }
    std::string line = platform::DateTimeText(plat.clock->Now()) + " | " + EscapeControls(label) +
                       " | " + EscapeControls(MaskSecrets(message)) + "\r\n";
    plat.fs->Append(g_connlog_path, line);
  } catch (...) {
    // Every failure is swallowed; nothing is written.
  }
}

DocumentLogScope::DocumentLogScope(const std::string& name) : previous_(g_document) {
  g_document = name;
}

DocumentLogScope::~DocumentLogScope() { g_document = previous_; }

namespace {
std::set<std::string> g_said_once;
}  // namespace

bool FirstTimeSaid(const std::string& key) {
  if (g_said_once.size() > 10000) g_said_once.clear();
  return g_said_once.insert(key).second;
}

void ResetLogs() {
  g_connlog_path.clear();
  g_seen.clear();
  g_said_once.clear();
}
