#include "runtime/logs.h"

#include <cstdio>
#include <map>

#include "platform/environment.h"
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

std::string CountLine(const std::string& entry, int64_t n) {
  return entry + " (repetido " + std::to_string(n) + " veces)";
}

std::string TraceLogPath() {
  // Without a TEMP folder the log goes to the platform's TEMP, never to the root.
  std::string dir = PBL_DIR_TEMP.empty() ? platform::TempFolder() : PBL_DIR_TEMP;
  return platform::WithTrailingSep(dir) + "qorscan.log";
}

std::string Two(int v) {
  char b[16];
  snprintf(b, sizeof(b), "%02d", v);
  return b;
}

// "YYYYMMDD|HHMMSS|" + entry + CR LF, appended under the exclusive lock.
// False when the log could not be opened or locked (the line is lost).
bool AppendTraceLine(const std::string& entry) {
  platform::Platform& plat = platform::Plat();
  platform::LocalTime t = plat.clock->Now();
  char date[32];
  snprintf(date, sizeof(date), "%04d", t.year);
  std::string line = std::string(date) + Two(t.month) + Two(t.day) + "|" + Two(t.hour) +
                     Two(t.minute) + Two(t.second) + "|" + entry + "\r\n";
  return plat.fs->AppendLocked(TraceLogPath(), line);
}

}  // namespace

std::string MaskSecrets(const std::string& text) {
  std::string out = text;
  for (const std::string* secret : {&PBL_TCP_PASS, &PBL_MOVE_PWD}) {
    if (!secret->empty()) out = platform::ReplaceAll(out, *secret, "****");
    // The value as the settings file may hold it, with its blanks.
    std::string trimmed = platform::Trim(*secret);
    if (!trimmed.empty() && trimmed != *secret) out = platform::ReplaceAll(out, trimmed, "****");
  }
  return out;
}

bool Trace_Add(const std::string& label, int16_t level, const std::string& text) {
  if (level == 0 && platform::Val(PBL_TEST) == 0) return false;
  try {
    AppendTraceLine(label + ":" + MaskSecrets(text));
    return true;
  } catch (const std::exception& e) {
    Err_Add(e.what(), 16, "Error_Trace_Add:");
    return false;
  }
}

void Err_Add(const std::string& message, int16_t style, const std::string& label) {
  (void)style;  // the icon of a message box that an unattended server never shows
  try {
    std::string entry = label + ":" + MaskSecrets(message);
    auto it = g_seen.find(entry);
    if (it == g_seen.end()) {
      if (g_seen.size() >= kMaxSeen) Err_Flush(), g_seen.clear();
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

void Err_Flush() {
  for (auto& [entry, s] : g_seen) {
    if (s.count == s.written) continue;
    s.written = s.count;
    s.last = platform::Plat().clock->Now();
    try {
      AppendTraceLine(CountLine(entry, s.count));
    } catch (...) {
    }
  }
}

void ConnLog_Add(const std::string& message, const std::string& label) {
  try {
    platform::Platform& plat = platform::Plat();
    if (g_connlog_path.empty()) {
      std::string dir = platform::WithTrailingSep(PBL_PATH_SCAN2BD) + "LOG";
      if (!plat.fs->AnyExists(dir)) {
        try {
          plat.fs->MakeDir(dir);
        } catch (const std::exception&) {
        }
      }
      if (!plat.fs->AnyExists(dir)) return;  // the next call tries again
      g_connlog_path = platform::WithTrailingSep(plat.fs->Resolve(dir)) + "korveld.log";
    }
    std::string line = platform::DateTimeText(plat.clock->Now()) + " | " + label + " | " +
                       MaskSecrets(message) + "\r\n";
    plat.fs->Append(g_connlog_path, line);
  } catch (...) {
    // Every failure is swallowed; nothing is written.
  }
}

void ResetLogs() {
  g_connlog_path.clear();
  g_seen.clear();
}
