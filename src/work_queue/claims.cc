#include "work_queue/claims.h"

#include <chrono>
#include <exception>
#include <set>

#include "database/claims_db.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

namespace {

const char kLabel[] = "Reservas";
const char kErrLabel[] = "Error_Reservas";

using Clock = std::chrono::steady_clock;
constexpr auto kPingEvery = std::chrono::seconds(2);
constexpr auto kRetryEvery = std::chrono::seconds(5);
// How long a server that got its connection back waits for its engine to
// hand back what it was reading before it clears the hot folder as well.
constexpr auto kDrainAtMost = std::chrono::seconds(120);

struct ClaimsState {
  bool multi = false;          // several servers: claims decide
  bool connected = false;      // the claims session stands
  bool clearing = false;       // lost documents' files are being cleared away
  std::string name;            // this server, as the database shows it
  std::set<std::string> held;  // claim keys held now
  database::ClaimsConnection conn;
  platform::HeldLock server_lock;
  Clock::time_point next_ping{}, next_try{}, clearing_since{};
};

ClaimsState& S() {
  static ClaimsState s;
  return s;
}

bool PostgresConfigured() {
  const std::string serv = platform::Trim(settings.db_server);
  return !serv.empty() && !platform::EqualsNoCase(serv.substr(0, 7), "sqlite:");
}

database::PgLogin ClaimsLogin() {
  database::PgLogin login;
  login.host = platform::Trim(settings.db_server);
  login.port = platform::Trim(settings.db_port);
  login.user = settings.db_user;
  login.password = settings.db_password;
  login.application_name = S().name.substr(0, 63);
  return login;
}

// Every file of the OCR work folder but the marker "ocr.ctl" (folders such as
// "TEST/" stay), and with `hot_folder` the files of the engine's hot folder;
// dot-files too (temporary files of an engine that was killed).
void ClearOcrFolder(bool hot_folder) {
  platform::FileSystem& fs = *platform::Plat().fs;
  int removed = 0;
  auto clear = [&](const std::string& folder) {
    if (folder.empty()) return;
    for (const std::string& name : platform::ListAllFiles(folder)) {
      if (platform::EqualsNoCase(name, "ocr.ctl")) continue;
      if (RunReported(kErrLabel, [&] { fs.Delete(folder + name); })) ++removed;
    }
  };
  RunReported(kErrLabel, [&] {
    clear(settings.ocr_folder);
    if (hot_folder) clear(server_state.hot_folder);
  });
  if (removed > 0)
    AddTraceLine(kLabel, 1,
                 Es("Carpeta de trabajo OCR limpiada: ") + std::to_string(removed) +
                     Es(" archivos de documentos que este servidor ya no tiene"));
}

bool HotFolderEmpty() {
  try {
    return server_state.hot_folder.empty() ||
           platform::Plat().fs->List(server_state.hot_folder + "*").empty();
  } catch (const std::exception&) {
    return true;  // a folder that cannot be listed holds nothing to wait for
  }
}

void Lost(const std::string& why) {
  ClaimsState& s = S();
  if (!s.connected) return;
  s.connected = false;
  s.conn.Close();
  ReportError(Es("Se ha perdido la conexión de reservas con la base de datos central (") + why +
                  Es("); el servidor deja de tomar documentos y suelta los ") +
                  std::to_string(s.held.size()) + Es(" que tenía, que otro servidor retomará"),
              kFailureStyle, kErrLabel);
  s.held.clear();
  s.clearing = true;
  s.clearing_since = Clock::now();
  s.next_try = Clock::now() + kRetryEvery;
}

bool Connect() {
  ClaimsState& s = S();
  std::string error;
  if (!s.conn.Open(ClaimsLogin(), error)) {
    ReportError(Es("No se ha podido abrir la conexión de reservas con la base de datos central: ") +
                    error + Es("; el servidor no toma documentos hasta tenerla"),
                kFailureStyle, kErrLabel);
    s.next_try = Clock::now() + kRetryEvery;
    return false;
  }
  s.connected = true;
  s.next_ping = Clock::now() + kPingEvery;
  return true;
}

std::string QueueFolderName() { return settings.work_queue_folder; }

std::string StateOf(const QueueDoc& doc) {
  return doc.name.size() >= 4 ? doc.name.substr(doc.name.size() - 4) : std::string();
}

// Takes the claim of `doc` and checks, once it is held, that the document is
// still in the state it was listed in: a server that finishes with a
// document renames its state file before it releases the claim.
bool TakeClaim(const QueueDoc& doc, const std::string& key) {
  ClaimsState& s = S();
  switch (s.conn.TryClaim(key)) {
    case database::ClaimAnswer::kFailed:
      Lost(s.conn.LastError());
      return false;
    case database::ClaimAnswer::kBusy:
      return false;
    case database::ClaimAnswer::kTaken:
      break;
  }
  if (!platform::Plat().fs->FileExists(doc.state_path)) {
    if (!s.conn.Release(key)) Lost(s.conn.LastError());
    return false;
  }
  s.held.insert(key);
  return true;
}

}  // namespace

std::string ClaimKey(const std::string& base) {
  return platform::Trim(settings.tenant) + "/" + platform::Trim(settings.company) + "/" +
         platform::UCase(base);
}

bool ClaimsOn() { return S().multi; }

bool ClaimsTaking() { return !S().multi || (S().connected && !S().clearing); }

size_t ClaimsHeldCount() { return S().held.size(); }

void ResetClaims() {
  ClaimsState& s = S();
  s.conn.Close();
  s.server_lock.Release();
  s.held.clear();
  s.multi = s.connected = s.clearing = false;
  s.name.clear();
}

void ClaimsStart() {
  ClaimsState& s = S();
  const bool wanted = settings.several_servers == 1;
  const bool multi = wanted && PostgresConfigured();
  if (wanted && !multi)
    ReportError(Es("MULTISERVIDOR 1 necesita en TCP_SERV el servidor PostgreSQL central; este "
                   "servidor trabaja solo sobre la cola de trabajo"),
                kNoticeStyle, kErrLabel);
  s.name = "QORSCAN " + platform::HostName() + " pid " + std::to_string(platform::CurrentPid());

  // The server lock: exclusive for a server that works alone, shared among
  // coordinated servers. A queue folder where it cannot be made at all is
  // left to the stages' own reports, as without the lock.
  const std::string queue = QueueFolderName();
  if (!queue.empty()) {
    const std::string path = queue + kServerLockName;
    std::string error;
    switch (s.server_lock.TryAcquire(path, true, multi, error)) {
      case platform::HeldLock::Result::kBusy: {
        std::string owner;
        try {
          owner = platform::Plat().fs->ReadAll(path).substr(0, 300);
          while (!owner.empty() && (owner.back() == '\n' || owner.back() == '\r')) owner.pop_back();
        } catch (const std::exception&) {
          // Unreadable: the owner is told by its kind below.
        }
        if (owner.empty())
          owner = multi ? Es("un servidor que trabaja solo") : Es("varios servidores coordinados");
        throw platform::RuntimeError(
            Es("Otro servidor trabaja ya sobre la cola de trabajo ") + queue + " (" + owner +
            Es("); este servidor no arranca. Varios servidores sobre una misma cola necesitan "
               "MULTISERVIDOR 1 y en TCP_SERV el servidor PostgreSQL central, todos ellos"));
      }
      case platform::HeldLock::Result::kFailed:
        ReportError(error, kFailureStyle, kErrLabel);
        break;
      case platform::HeldLock::Result::kHeld:
        if (!multi) {
          RunReported(kErrLabel, [&] {
            s.server_lock.Write("SERVIDOR(" + platform::HostName() + " pid " +
                                std::to_string(platform::CurrentPid()) + ", OCR " +
                                settings.ocr_folder + ") INI(" +
                                platform::DateTimeText(platform::Plat().clock->Now()) + ")\r\n");
          });
        }
        break;
    }
  }
  if (!multi) return;

  s.multi = true;
  // Nothing is held at the start: whatever the last run left in this
  // server's OCR work folder belongs to documents that any server may take.
  ClearOcrFolder(true);
  AddTraceLine(kLabel, 1,
               Es("Varios servidores sobre la cola de trabajo ") + queue + ": este es \"" + s.name +
                   Es("\"; reservas de documentos en el servidor ") +
                   platform::Trim(settings.db_server));
  Connect();
}

void ClaimsPass() {
  ClaimsState& s = S();
  if (!s.multi) return;
  const Clock::time_point now = Clock::now();
  if (s.connected && now >= s.next_ping) {
    if (s.conn.Ping())
      s.next_ping = now + kPingEvery;
    else
      Lost(s.conn.LastError());
  }
  if (!s.connected && now >= s.next_try && Connect())
    AddTraceLine(kLabel, 1, Es("Conexión de reservas restablecida"));
  if (!s.clearing) return;
  // What the OCR work folder holds belongs to documents given up; the hot
  // folder's batch is let finish (its texts are cleared as they come back).
  const bool drained = HotFolderEmpty() || now - s.clearing_since > kDrainAtMost;
  ClearOcrFolder(drained);
  if (drained && s.connected) {
    s.clearing = false;
    AddTraceLine(kLabel, 1, Es("El servidor vuelve a tomar documentos"));
  }
}

bool ClaimNew(const QueueDoc& doc) {
  ClaimsState& s = S();
  if (!s.multi) return true;
  const std::string key = ClaimKey(doc.base);
  if (s.held.count(key)) return true;
  if (!ClaimsTaking() || !TakeClaim(doc, key)) return false;
  AddTraceLine(kLabel, 1,
               "Documento " + doc.base + ": reservado por este servidor (" + StateOf(doc) + ")");
  return true;
}

HeldClaim ClaimHeld(const QueueDoc& doc) {
  ClaimsState& s = S();
  if (!s.multi) return HeldClaim::kHandle;
  const std::string key = ClaimKey(doc.base);
  if (s.held.count(key)) return HeldClaim::kHandle;
  if (!ClaimsTaking() || !TakeClaim(doc, key)) return HeldClaim::kSkip;
  AddTraceLine(kLabel, 1,
               "Documento " + doc.base + ": retomado en " + StateOf(doc) +
                   Es("; el servidor que lo tenía ya no lo tiene y la etapa se repite aquí"));
  return HeldClaim::kTakeOver;
}

bool ClaimStillHeld(const std::string& base) {
  ClaimsState& s = S();
  if (!s.multi) return true;
  if (s.held.count(ClaimKey(base)) && s.conn.Ping()) return true;
  if (s.connected) Lost(s.conn.LastError());
  ReportError("Documento " + base +
                  Es(": este servidor ya no tiene su reserva y no lo termina; lo "
                     "retomará el servidor que lo tenga"),
              kFailureStyle, kErrLabel);
  return false;
}

void ClaimKeepWhile(const QueueDoc& doc, const char* held_state, bool give_up) {
  ClaimsState& s = S();
  if (!s.multi) return;
  const std::string key = ClaimKey(doc.base);
  if (!s.held.count(key)) return;
  platform::FileSystem& fs = *platform::Plat().fs;
  const auto still_held = [&] {
    return !give_up && fs.FileExists(settings.work_queue_folder + doc.base + held_state);
  };
  // Kept while still in the held state, and after a failure: a later pass decides.
  if (RunReported(kErrLabel, true, still_held)) return;
  const std::string state = StateOf(doc);
  bool waits = false;
  try {
    waits = fs.FileExists(doc.state_path);
  } catch (const std::exception&) {
    // Not known: the trace line tells it as gone; the claim goes all the same.
  }
  s.held.erase(key);
  if (!s.conn.Release(key)) {
    Lost(s.conn.LastError());
    return;
  }
  AddTraceLine(kLabel, 1,
               "Documento " + doc.base +
                   (waits ? ": sigue en " + state + "; reserva liberada"
                          : ": sale de " + state + " en este servidor; reserva liberada"));
}

bool HandleHeldDocument(const QueueDoc& doc, const char* held_state,
                        const std::function<bool()>& redo, const std::function<bool()>& handle) {
  switch (ClaimHeld(doc)) {
    case HeldClaim::kSkip:
      return true;
    case HeldClaim::kTakeOver: {
      ClaimHold hold(doc, held_state, true);
      return hold.Succeeded(redo());
    }
    case HeldClaim::kHandle:
      break;
  }
  const ClaimHold hold(doc, held_state);
  return handle();
}

bool ClaimsConfigured() { return settings.several_servers == 1 && PostgresConfigured(); }

bool ClaimHolders(const std::vector<std::string>& bases,
                  std::map<std::string, std::string>& holders, std::string& error) {
  holders.clear();
  database::PgLogin login = ClaimsLogin();
  login.application_name = "qorscan-probe";
  database::ClaimsConnection conn;
  if (!conn.Open(login, error)) return false;
  std::vector<std::string> keys;
  for (const std::string& b : bases) keys.push_back(ClaimKey(b));
  std::map<std::string, std::string> by_key;
  if (!conn.Holders(keys, by_key, error)) return false;
  for (const std::string& b : bases) {
    auto it = by_key.find(ClaimKey(b));
    if (it != by_key.end()) holders[b] = it->second;
  }
  return true;
}
