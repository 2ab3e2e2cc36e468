/*
 * Builds the administrator's picture of the work queue and renders it as Spanish text or JSON.
 * ReadQueueStatus starts a fresh QueueStatus from the queue folder and the trace log;
 * ReadQueueClaims then adds to that same object who holds which document, so it has to run second.
 * Both renderers only read the status and share QueueHolders, which folds the claims into one
 * entry per server and judges whether it is stalled. FindServerTraceLog is a separate step that
 * picks a log path by looking through systemd units and fallback places.
 */
#include "probe/queue_status.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "probe/probe.h"
#include "templates/template_text.h"
#include "work_queue/claims.h"

namespace {

struct StateInfo {
  const char* ext;
  const char* meaning;  // UTF-8
};

// The order here is the order of the rows in both outputs. Each extension must stay four
// characters long, because base names are obtained by cutting four characters off the file name.
constexpr StateInfo kStates[] = {
    {".YAo", "esperan el OCR de sus páginas"},
    {".YAp", "páginas en OCR; esperan sus textos"},
    {".YA1", "texto listo; esperan al cliente"},
    {".YAu", "esperan la selección de plantilla"},
    {".YAv", "áreas en OCR; esperan sus textos"},
    {".YA2", "indexados (nivel distinto de A)"},
    {".YA3", "indexados (nivel A)"},
};

// Lines of the trace log whose label is an error report ("Error_...").
std::vector<std::string> LastErrors(const std::string& log_text, size_t max_errors) {
  std::vector<std::string> errors;
  size_t pos = 0;
  while (pos < log_text.size()) {
    // Either character ends a line, so CRLF yields an extra empty line between the two, which the
    // length test below discards.
    size_t end = log_text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = log_text.size();
    std::string line = log_text.substr(pos, end - pos);
    pos = end + 1;
    // YYYYMMDD|HHMMSS|label:text
    if (line.size() > 16 && line[8] == '|' && line[15] == '|' &&
        line.compare(16, 6, "Error_") == 0) {
      errors.push_back(line);
      // Dropping the front as soon as the limit is passed keeps a sliding window: with a limit of
      // 2, errors A, B, C leave B, C. A limit of 0 leaves nothing.
      if (errors.size() > max_errors) errors.erase(errors.begin());
    }
  }
  return errors;
}

// `s` (UTF-8) padded with blanks to `width` characters, not bytes, so that
// accented names keep the columns in line; longer texts are left whole.
std::string Pad(const std::string& s, size_t width, bool right = false) {
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so only the first byte of each character
  // counts. "Más antiguo" is 12 bytes but 11 characters, and at width 32 it gets 21 blanks.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  if (chars >= width) return s;
  const std::string blanks(width - chars, ' ');
  return right ? blanks + s : s + blanks;
}

}  // namespace

// Shows the two largest units and cuts off the rest without rounding: 273900 s gives "3 d 4 h" and
// the remaining 5 minutes are dropped. A negative age, as from a file time ahead of `now`, is
// shown as 0 s.
std::string AgeText(int64_t s) {
  if (s < 0) s = 0;
  char buf[64];
  if (s >= 86400)
    std::snprintf(buf, sizeof buf, "%lld d %lld h", static_cast<long long>(s / 86400),
                  static_cast<long long>(s % 86400 / 3600));
  else if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld h %02lld min", static_cast<long long>(s / 3600),
                  static_cast<long long>(s % 3600 / 60));
  else if (s >= 60)
    std::snprintf(buf, sizeof buf, "%lld min %lld s", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld s", static_cast<long long>(s));
  return buf;
}

// Makes one pass over the folder per state, so a document that changes state during the call may
// be counted twice or not at all. The claims fields keep their defaults here.
QueueStatus ReadQueueStatus(const std::string& queue_folder, const std::string& trace_log,
                            int64_t now, size_t max_errors) {
  platform::FileSystem& fs = *platform::Plat().fs;
  QueueStatus st;
  st.queue_folder = queue_folder;
  st.trace_log = trace_log;
  for (const StateInfo& info : kStates) {
    QueueStateCount c;
    c.state = info.ext;
    // The text fields of the status are Windows-1252, while the table is UTF-8. QueueStatusText
    // converts them back when it prints.
    c.meaning = platform::Utf8ToCp1252(info.meaning);
    int64_t oldest_time = -1;
    for (const std::string& name : fs.List(queue_folder + "*" + info.ext)) {
      ++c.count;
      int64_t t = platform::FileModTime(queue_folder + name);
      // A negative time means that none could be read; such a file still counts but cannot be the
      // oldest. On equal times the first one listed stays.
      if (t >= 0 && (oldest_time < 0 || t < oldest_time)) {
        oldest_time = t;
        c.oldest = name.substr(0, name.size() - 4);
      }
    }
    // Not clamped here: a file time later than `now` gives a negative age, which AgeText turns
    // into 0 but the JSON shows as it is.
    if (oldest_time >= 0) c.oldest_age = now - oldest_time;
    st.states.push_back(c);
  }
  std::string log_text;
  st.trace_log_exists = fs.FileExists(trace_log);
  try {
    log_text = fs.ReadAll(trace_log);
  } catch (const std::exception&) {
    // No trace log yet, or unreadable: no errors to show.
  }
  st.last_errors = LastErrors(log_text, max_errors);
  return st;
}

// Works in three steps: list the documents in the four states, ask for the holders of all of them
// in one call, then look at the folder again and combine both. It needs `queue_folder` already
// filled in.
void ReadQueueClaims(QueueStatus& st) {
  // `several_servers` stays false on this path, and that makes both renderers leave out their
  // claims sections.
  if (!ClaimsConfigured()) return;
  st.several_servers = true;
  platform::FileSystem& fs = *platform::Plat().fs;
  std::vector<QueueClaim> docs;
  std::vector<std::string> bases;
  for (const char* state : {".YAo", ".YAp", ".YAu", ".YAv"}) {
    for (const std::string& name : fs.List(st.queue_folder + "*" + state)) {
      // `docs` and `bases` are filled together; the state noted here is compared later with the
      // one found after the query.
      docs.push_back({name.substr(0, name.size() - 4), state, ""});
      bases.push_back(docs.back().doc);
    }
  }
  std::map<std::string, DocClaim> holders;
  // On failure `claims` stays empty and `claims_error`, passed in for the reason, is what the
  // renderers show.
  if (!ClaimHolders(bases, holders, st.claims_error)) return;
  // The servers went on meanwhile: each document in the state it has now
  // (one that has left the servers' hands is left out, and so is one that
  // moved on unclaimed when asked: a server took it since).
  for (QueueClaim& c : docs) {
    std::string now;
    for (const char* state : {".YAo", ".YAp", ".YAu", ".YAv"})
      if (fs.FileExists(st.queue_folder + c.doc + state)) now = state;
    auto it = holders.find(c.doc);
    // Listed as .YAo, now .YAp and without a holder: skipped, as the answer is older than the
    // move. Listed as .YAp, still .YAp and without a holder: kept, and the text view reports it as
    // left without a server.
    if (now.empty() || (now != c.state && it == holders.end())) continue;
    c.state = now;
    if (it != holders.end()) {
      const DocClaim& h = it->second;
      c.holder = h.holder;
      c.renewed_age = h.renewed_age;
      c.progress_age = h.progress_age;
      c.expires_in = h.expires_in;
      c.holder_gone = h.holder_gone;
    }
    // Documents without a holder are added too, with `holder` empty; QueueHolders skips them.
    st.claims.push_back(c);
  }
}

// Holders come out in the order in which they first appear in `claims`; the map only finds a
// holder's position in `out`.
std::vector<QueueHolder> QueueHolders(const std::vector<QueueClaim>& claims) {
  std::vector<QueueHolder> out;
  std::map<std::string, size_t> at;
  for (const QueueClaim& c : claims) {
    if (c.holder.empty()) continue;
    // The position is stored instead of a pointer because `out` may move its elements as it grows.
    // An existing holder keeps its first position.
    auto [it, added] = at.try_emplace(c.holder, out.size());
    if (added) {
      out.push_back({});
      // The first claim seeds the values that are merged below. Left at their defaults, the ages
      // would stay 0 under std::min and `holder_gone` would stay false under the &&.
      QueueHolder& n = out.back();
      n.holder = c.holder;
      n.renewed_age = c.renewed_age;
      n.progress_age = c.progress_age;
      n.expires_in = c.expires_in;
      n.holder_gone = c.holder_gone;
    }
    QueueHolder& h = out[it->second];
    ++h.documents;
    // The freshest claim speaks for the server: smallest ages, latest expiry, and gone only if
    // every one of its claims says so.
    h.renewed_age = std::min(h.renewed_age, c.renewed_age);
    h.progress_age = std::min(h.progress_age, c.progress_age);
    h.expires_in = std::max(h.expires_in, c.expires_in);
    h.holder_gone = h.holder_gone && c.holder_gone;
    h.items += " " + c.doc + " (" + c.state + ")";
  }
  for (QueueHolder& h : out) {
    // The lease's length, as its last renewal set it.
    const int64_t lease = h.expires_in + h.renewed_age;
    // Half the lease, kept between 1 and kNoProgressAfter. With 25 s left and 5 s since renewal
    // the lease is 30, half is 15, and the limit becomes 10; a lease of 12 gives 6. The lower
    // bound keeps a tiny lease from giving a limit of 0.
    const int64_t after = std::clamp<int64_t>(lease / 2, 1, kNoProgressAfter);
    // The comparison is strict: a renewal age exactly at the limit does not yet count as stalled.
    h.stalled = h.holder_gone || h.expires_in < 0 || h.renewed_age > after;
  }
  return out;
}

namespace {

// What the view says of a holder's progress (UTF-8).
std::string ProgressText(const QueueHolder& h) {
  std::string t =
      std::to_string(h.documents) + (h.documents == 1 ? " documento; " : " documentos; ");
  // The order of the tests matters: `stalled` is also true for a holder that is gone or whose
  // lease ended, so those two must be ruled out before the wording that gives the time left.
  if (h.holder_gone)
    t += "SIN PROGRESO: su sesión de reservas ya no existe; otro servidor los retoma ya";
  else if (h.expires_in < 0)
    t += "SIN PROGRESO: no renueva sus reservas desde hace " + AgeText(h.renewed_age) +
         "; vencidas, otro servidor los retoma";
  else if (h.stalled)
    t += "SIN PROGRESO: no renueva sus reservas desde hace " + AgeText(h.renewed_age) +
         " (vencen en " + AgeText(h.expires_in) + "; entonces otro servidor los retoma)";
  else
    t += "último progreso hace " + AgeText(h.renewed_age);
  return t + "; último documento movido hace " + AgeText(h.progress_age);
}

}  // namespace

std::string QueueStatusText(const QueueStatus& st) {
  // Only for the Windows-1252 values of the status. The literals here and the results of AgeText
  // and ProgressText are already UTF-8 and must not go through it, or their accents would be
  // garbled.
  auto u = [](const std::string& s) { return platform::Cp1252ToUtf8(s); };
  std::string out = "Cola de trabajo: " + u(st.queue_folder) + "\n\n";
  out += Pad("Estado", 6) + " " + Pad("Docs.", 8, true) + "  " + Pad("Más antiguo", 32) + " " +
         "Antigüedad\n";
  for (const QueueStateCount& c : st.states) {
    std::string oldest = c.count ? u(c.oldest) : "-";
    std::string age = c.count ? AgeText(c.oldest_age) : "-";
    out += Pad(u(c.state), 6) + " " + Pad(std::to_string(c.count), 8, true) + "  " +
           Pad(oldest, 32) + " " + Pad(age, 14) + " " + u(c.meaning) + "\n";
  }
  if (st.several_servers) {
    out += "\nDocumentos en manos de cada servidor (MULTISERVIDOR):\n";
    if (!st.claims_error.empty()) out += "  no se puede consultar: " + u(st.claims_error) + "\n";
    const std::vector<QueueHolder> holders = QueueHolders(st.claims);
    std::string left;  // in a server's state, held by none: a server that is gone left it
    for (const QueueClaim& c : st.claims) {
      // Documents without a holder in .YAo or .YAu do not appear in this section; the JSON lists
      // them with a null server.
      if (c.holder.empty() && (c.state == ".YAp" || c.state == ".YAv"))
        left += " " + u(c.doc) + " (" + c.state + ")";
    }
    // After a failed query the empty lists prove nothing, so "ninguno" is printed only when there
    // was no error.
    if (holders.empty() && left.empty() && st.claims_error.empty()) out += "  ninguno\n";
    for (const QueueHolder& h : holders)
      out += "  " + u(h.holder) + ": " + ProgressText(h) + ":" + u(h.items) + "\n";
    if (!left.empty())
      out +=
          "  sin servidor (los dejó un servidor que ya no está; otro los retomará):" + left + "\n";
  }
  out += "\nÚltimos errores del registro de trazas (" + u(st.trace_log) + "):\n";
  if (!st.trace_log_exists) {
    out += "  no existe el registro de trazas " + u(st.trace_log);
    std::string tried;
    // ReadQueueStatus does not fill `trace_log_tried`; when it is empty the parenthesis is left
    // out.
    for (const std::string& t : st.trace_log_tried) tried += (tried.empty() ? "" : ", ") + u(t);
    if (!tried.empty()) out += " (tampoco existe " + tried + ")";
    out += "; indique el de su servidor con --registro\n";
  } else if (st.last_errors.empty()) {
    out += "  ninguno\n";
  }
  for (const std::string& e : st.last_errors) out += "  " + u(e) + "\n";
  return out;
}

std::string QueueStatusJson(const QueueStatus& st) {
  // Unlike the `u` of the text view, this one must return a complete JSON string, since no quotes
  // are added around its results. Numbers, booleans and null are written directly.
  auto u = [](const std::string& s) { return JsonString(s); };
  std::string out = "{\n  \"cola\": " + u(st.queue_folder) +
                    ",\n  \"registro\": " + u(st.trace_log) +
                    ",\n  \"registro_existe\": " + (st.trace_log_exists ? "true" : "false") +
                    ",\n  \"estados\": [\n";
  for (size_t i = 0; i < st.states.size(); ++i) {
    const QueueStateCount& c = st.states[i];
    out += "    {\"estado\": " + u(c.state) + ", \"documentos\": " + std::to_string(c.count) +
           ", \"mas_antiguo\": " + (c.count ? u(c.oldest) : "null") +
           ", \"antiguedad_s\": " + (c.count ? std::to_string(c.oldest_age) : "null") +
           ", \"significado\": " + u(c.meaning) + "}" + (i + 1 < st.states.size() ? "," : "") +
           "\n";
  }
  out += "  ],\n";
  // With a single server the keys "reservas", "servidores" and "error_reservas" are absent, not
  // empty, so a reader of the JSON has to allow for that.
  if (st.several_servers) {
    out += "  \"reservas\": [";
    for (size_t i = 0; i < st.claims.size(); ++i) {
      const QueueClaim& c = st.claims[i];
      out += std::string(i ? ", " : "") + "{\"documento\": " + u(c.doc) +
             ", \"estado\": " + u(c.state) +
             ", \"servidor\": " + (c.holder.empty() ? "null" : u(c.holder)) + "}";
    }
    out += "],\n  \"servidores\": [";
    const std::vector<QueueHolder> holders = QueueHolders(st.claims);
    for (size_t i = 0; i < holders.size(); ++i) {
      const QueueHolder& h = holders[i];
      // "progreso_s" carries the time since the last renewal and "avance_s" the time since a
      // document was last handed on. "vence_en_s" is negative once the lease has ended.
      out += std::string(i ? ", " : "") + "{\"servidor\": " + u(h.holder) +
             ", \"documentos\": " + std::to_string(h.documents) +
             ", \"progreso_s\": " + std::to_string(h.renewed_age) +
             ", \"avance_s\": " + std::to_string(h.progress_age) +
             ", \"vence_en_s\": " + std::to_string(h.expires_in) +
             ", \"sesion_terminada\": " + (h.holder_gone ? "true" : "false") +
             ", \"sin_progreso\": " + (h.stalled ? "true" : "false") + "}";
    }
    out += "],\n  \"error_reservas\": " + (st.claims_error.empty() ? "null" : u(st.claims_error)) +
           ",\n";
  }
  out += "  \"ultimos_errores\": [";
  for (size_t i = 0; i < st.last_errors.size(); ++i)
    out += std::string(i ? ", " : "") + u(st.last_errors[i]);
  out += "]\n}\n";
  return out;
}

namespace {

// Gives folders one form so that they can be compared and joined with "/name". The root "/" is
// kept, as the length test stops before the last character.
std::string NoTrailingSep(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The value of "TEMP=" among the assignments of one line of a unit
// (Environment=TEMP=/x "A=b c") or of an environment file (TEMP=/x).
bool TempAssigned(const std::string& assignments, std::string& temp) {
  // `temp` is written only when an assignment is found, and a later one replaces an earlier one,
  // so callers can go through several lines with the same variable.
  bool found = false;
  size_t i = 0;
  while (i < assignments.size()) {
    while (i < assignments.size() && assignments[i] == ' ') ++i;
    std::string word;
    // A quote at the start of a word makes the matching quote its end; otherwise a blank ends it.
    // So TEMP=/x "A=b c" splits into TEMP=/x and A=b c.
    const char quote = i < assignments.size() && (assignments[i] == '"' || assignments[i] == '\'')
                           ? assignments[i++]
                           : ' ';
    while (i < assignments.size() && assignments[i] != quote) word += assignments[i++];
    // Steps over the closing quote or blank. At the end of the text this goes one past it, which
    // the loop conditions allow for.
    ++i;
    if (word.rfind("TEMP=", 0) == 0) {
      temp = word.substr(5);
      found = true;
    }
  }
  return found;
}

// The TEMP of the services that run the server of `program` (without
// trailing separator), "" for a service that sets none.
std::vector<std::string> ServiceTemps(const TraceLogSearch& s, const std::string& program) {
  platform::FileSystem& fs = *platform::Plat().fs;
  std::vector<std::string> temps;
  for (const std::string& folder : s.unit_folders) {
    std::vector<std::string> units = fs.List(folder + "*.service");
    // Sorted so that the priority of the candidates does not depend on the order in which the
    // folder is listed.
    std::sort(units.begin(), units.end());
    for (const std::string& unit : units) {
      std::string text;
      try {
        text = fs.ReadAll(folder + unit);
      } catch (const std::exception&) {
        // A unit that cannot be read is passed over, and the search goes on with the others.
        continue;
      }
      bool ours = false, has_temp = false;
      std::string temp, env_file_temp;
      bool env_file_has = false;
      for (const std::string& line : TemplateLines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "WorkingDirectory" && NoTrailingSep(value) == program) ours = true;
        // The program folder followed by "/qorscan" may stand anywhere in the command, so prefixes
        // and arguments do not prevent a match.
        if (key == "ExecStart" && value.find(program + "/qorscan") != std::string::npos)
          ours = true;
        if (key == "Environment" && TempAssigned(value, temp)) has_temp = true;
        if (key == "EnvironmentFile") {
          // In systemd a leading "-" marks a file that may be missing; it is not part of the path.
          const std::string file = value.rfind('-', 0) == 0 ? value.substr(1) : value;
          try {
            if (fs.FileExists(file))
              for (const std::string& l : TemplateLines(fs.ReadAll(file)))
                if (TempAssigned(l, env_file_temp)) env_file_has = true;
          } catch (const std::exception&) {
            // An environment file the asker may not read: the unit's own TEMP.
          }
        }
      }
      if (!ours) continue;
      // Decided only after the whole unit has been read, because its lines may come in any order:
      // the environment file wins even when Environment= stands below it.
      if (env_file_has) {
        temps.push_back(env_file_temp);
      } else {
        temps.push_back(has_temp ? temp : "");
      }
    }
  }
  return temps;
}

}  // namespace

TraceLogChoice FindServerTraceLog(const TraceLogSearch& s) {
  platform::FileSystem& fs = *platform::Plat().fs;
  std::vector<std::string> candidates;
  // Candidates are in order of priority, and a repeated path keeps its first place. The same unit
  // seen through two unit folders therefore adds one path, and `tried` names no place twice.
  auto add = [&](const std::string& path) {
    if (std::find(candidates.begin(), candidates.end(), path) == candidates.end())
      candidates.push_back(path);
  };
  // A service that sets no TEMP is taken to write in /tmp.
  for (const std::string& t : ServiceTemps(s, NoTrailingSep(s.program_folder)))
    add((t.empty() ? std::string("/tmp") : NoTrailingSep(t)) + "/qorscan.log");
  if (!s.own_temp.empty()) add(NoTrailingSep(s.own_temp) + "/qorscan.log");
  // Added unconditionally, so there is at least one candidate for the front() below.
  add(s.service_default);
  TraceLogChoice c;
  for (const std::string& p : candidates)
    if (fs.FileExists(p)) {
      c.path = p;
      c.exists = true;
      return c;
    }
  // None exists: the path of highest priority is still returned, so that the caller has one to
  // name, and the rest go to `tried`. When a log is found, `tried` stays empty.
  c.path = candidates.front();
  c.tried.assign(candidates.begin() + 1, candidates.end());
  return c;
}
