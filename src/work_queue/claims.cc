#include "work_queue/claims.h"

#include <algorithm>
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
#include "runtime/ui.h"

namespace {

const char kLabel[] = "Reservas";
const char kErrLabel[] = "Error_Reservas";

using Clock = std::chrono::steady_clock;
// How often the leases are renewed. With the claims statements' answer bound
// (database::kClaimAnswerMs) a claims database that stops answering is
// noticed within two seconds.
constexpr auto kRenewEvery = std::chrono::milliseconds(500);
constexpr auto kRetryEvery = std::chrono::seconds(5);
// How long a server that got its connection back waits for its engine to
// hand back what it was reading before it clears the hot folder as well.
constexpr auto kDrainAtMost = std::chrono::seconds(120);

// The two phases of a document in a server's hands, each with its own limit.
enum class Phase { kPages, kIndexing };

struct HeldDoc {
  std::string base;
  Phase phase;
};

struct ClaimsState {
  bool multi = false;                   // several servers: claims decide
  bool connected = false;               // the claims session stands
  bool clearing = false;                // lost documents' files are being cleared away
  std::string name;                     // this server, as the database shows it
  std::map<std::string, HeldDoc> held;  // claim key -> document, held now
  // Marks of lost sessions, whose claims are released once connected again.
  std::vector<std::string> lost_marks;
  database::ClaimsConnection conn;
  platform::HeldLock server_lock;
  Clock::time_point renewed_at{};  // when the last renewal that answered was sent
  Clock::time_point next_renew{}, next_try{}, clearing_since{};
  uint64_t moves_at_renewal = 0;  // server_state.files_handed_on then
};

// One state for the whole process, built at first use. Its members have no lock, so calls must not
// overlap between threads.
ClaimsState& S() {
  static ClaimsState s;
  return s;
}

int LeaseSeconds() { return settings.claim_lease_seconds > 0 ? settings.claim_lease_seconds : 60; }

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

// Whatever the server had is given up: it takes nothing until the files of
// those documents are cleared away.
void GiveUpAll() {
  ClaimsState& s = S();
  s.held.clear();
  s.clearing = true;
  s.clearing_since = Clock::now();
}

void Lost(const std::string& why) {
  ClaimsState& s = S();
  if (!s.connected) return;
  s.connected = false;
  if (!s.conn.Mark().empty()) s.lost_marks.push_back(s.conn.Mark());
  s.conn.Close();
  ReportError(Es("Se ha perdido la conexión de reservas con la base de datos central (") + why +
                  Es("); el servidor deja de tomar documentos y suelta los ") +
                  std::to_string(s.held.size()) + Es(" que tenía, que otro servidor retomará"),
              kFailureStyle, kErrLabel);
  GiveUpAll();
  s.next_try = Clock::now() + kRetryEvery;
}

// Renews every lease now. A document that another server has taken over
// meanwhile (this server was stopped, or hung, for longer than the lease)
// makes it give up all its documents: it finishes none of them. False when
// the server no longer holds what it held.
bool Renew() {
  ClaimsState& s = S();
  const Clock::time_point sent = Clock::now();
  const bool progressed = server_state.files_handed_on != s.moves_at_renewal;
  std::vector<std::string> still;
  if (!s.conn.Renew(LeaseSeconds(), progressed, still)) {
    Lost(s.conn.LastError());
    return false;
  }
  const auto silent = std::chrono::duration_cast<std::chrono::seconds>(sent - s.renewed_at);
  s.renewed_at = sent;
  s.next_renew = sent + kRenewEvery;
  s.moves_at_renewal = server_state.files_handed_on;
  const std::set<std::string> ours(still.begin(), still.end());
  std::vector<std::string> taken;
  for (const auto& [key, doc] : s.held)
    if (!ours.count(key)) taken.push_back(doc.base);
  if (taken.empty()) return true;
  ReportError(Es("Este servidor ha estado ") + std::to_string(silent.count()) +
                  Es(" s sin renovar sus reservas (el arriendo es de ") +
                  std::to_string(LeaseSeconds()) + " s) y otro servidor ha retomado " +
                  std::to_string(taken.size()) + " de sus " + std::to_string(s.held.size()) +
                  Es(" documentos; los deja todos, no termina ninguno y vacía su carpeta de "
                     "trabajo OCR antes de tomar otros"),
              kFailureStyle, kErrLabel);
  for (const std::string& base : taken)
    AddTraceLine(kLabel, 1,
                 "Documento " + base +
                     Es(": lo ha retomado otro servidor mientras este no renovaba su arriendo; "
                        "este servidor no lo termina"));
  GiveUpAll();
  if (!s.conn.ReleaseAll(s.conn.Mark())) Lost(s.conn.LastError());
  return false;
}

// True when this server's view of its claims may be acted on now: its leases
// were renewed within half the lease, or are renewed now.
bool LeasesSure() {
  ClaimsState& s = S();
  if (!s.connected) return false;
  if (Clock::now() - s.renewed_at < std::chrono::seconds(LeaseSeconds()) / 2) return true;
  return Renew();
}

// The periodic duty: the renewal when it is due, unless a claims statement
// is waiting for its answer right now (the duty runs inside that wait too).
void RenewWhenDue() {
  ClaimsState& s = S();
  if (!s.multi || !s.connected || s.conn.Busy() || Clock::now() < s.next_renew) return;
  Renew();
}

bool Connect() {
  ClaimsState& s = S();
  std::string error;
  if (!s.conn.Open(ClaimsLogin(), error) || !s.conn.Join(s.name, error)) {
    ReportError(Es("No se ha podido abrir la conexión de reservas con la base de datos central: ") +
                    error + Es("; el servidor no toma documentos hasta tenerla"),
                kFailureStyle, kErrLabel);
    s.next_try = Clock::now() + kRetryEvery;
    return false;
  }
  // What the lost sessions held is given back at once: their documents'
  // files are gone from this server, and others need not wait for the leases.
  while (!s.lost_marks.empty()) {
    if (!s.conn.ReleaseAll(s.lost_marks.back())) {
      s.next_try = Clock::now() + kRetryEvery;
      return false;
    }
    s.lost_marks.pop_back();
  }
  s.connected = true;
  s.renewed_at = Clock::now();
  s.next_renew = s.renewed_at + kRenewEvery;
  return true;
}

std::string QueueFolderName() { return settings.work_queue_folder; }

std::string StateOf(const QueueDoc& doc) {
  // The last four characters of the name, for the log texts: "doc1.YAp" gives ".YAp", and a
  // shorter name gives an empty string.
  return doc.name.size() >= 4 ? doc.name.substr(doc.name.size() - 4) : std::string();
}

Phase PhaseOf(const QueueDoc& doc) {
  const std::string state = StateOf(doc);
  return platform::EqualsNoCase(state, kStateYAo) || platform::EqualsNoCase(state, kStateYAp)
             ? Phase::kPages
             : Phase::kIndexing;
}

// Whether this server may take one more document of `doc`'s phase: it may
// take documents and holds fewer than its limit of them.
bool RoomFor(const QueueDoc& doc) {
  ClaimsState& s = S();
  if (!ClaimsTaking() || !LeasesSure() || !ClaimsTaking()) return false;
  const Phase phase = PhaseOf(doc);
  int in_phase = 0;
  for (const auto& [key, d] : s.held) in_phase += d.phase == phase;
  return in_phase < ClaimBatchLimit();
}

// Takes the claim of `doc` and checks, once it is held, that the document is
// still in the state it was listed in: a server that finishes with a
// document renames its state file before it releases the claim. `previous`
// says whose claim it was, when it was another server's.
bool TakeClaim(const QueueDoc& doc, const std::string& key, std::string& previous) {
  ClaimsState& s = S();
  switch (s.conn.TryClaim(key, LeaseSeconds(), &previous)) {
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
  s.held[key] = HeldDoc{doc.base, PhaseOf(doc)};
  return true;
}

// True when this server holds the claim of `key` and may act on it now.
bool HeldAndSure(const std::string& key) {
  ClaimsState& s = S();
  return s.held.count(key) && LeasesSure() && s.held.count(key);
}

}  // namespace

std::string ClaimKey(const std::string& base) {
  return platform::Trim(settings.tenant) + "/" + platform::Trim(settings.company) + "/" +
         platform::UCase(base);
}

bool ClaimsOn() { return S().multi; }

bool ClaimsTaking() { return !S().multi || (S().connected && !S().clearing); }

size_t ClaimsHeldCount() { return S().held.size(); }

int ClaimBatchLimit() { return 2 * std::max<int>(1, settings.engine_batch_size); }

void ResetClaims() {
  ClaimsState& s = S();
  if (s.multi) SetPeriodicDuty(nullptr, 0);
  s.conn.Close();
  s.server_lock.Release();
  s.held.clear();
  s.lost_marks.clear();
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
  // The leases are renewed whatever the server is busy with.
  SetPeriodicDuty(RenewWhenDue, static_cast<int>(kRenewEvery.count()));
}

void ClaimsPass() {
  ClaimsState& s = S();
  if (!s.multi) return;
  const Clock::time_point now = Clock::now();
  if (s.connected && now >= s.next_renew) Renew();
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
  if (s.held.count(key)) return HeldAndSure(key);
  std::string previous;
  if (!RoomFor(doc) || !TakeClaim(doc, key, previous)) return false;
  AddTraceLine(kLabel, 1,
               "Documento " + doc.base + ": reservado por este servidor (" + StateOf(doc) + ")" +
                   (previous.empty() ? "" : "; " + previous));
  return true;
}

HeldClaim ClaimHeld(const QueueDoc& doc) {
  ClaimsState& s = S();
  if (!s.multi) return HeldClaim::kHandle;
  const std::string key = ClaimKey(doc.base);
  if (s.held.count(key)) return HeldAndSure(key) ? HeldClaim::kHandle : HeldClaim::kSkip;
  std::string previous;
  if (!RoomFor(doc) || !TakeClaim(doc, key, previous)) return HeldClaim::kSkip;
  AddTraceLine(kLabel, 1,
               "Documento " + doc.base + ": retomado en " + StateOf(doc) + "; " +
                   (previous.empty() ? Es("el servidor que lo tenía ya no lo tiene") : previous) +
                   Es("; la etapa se repite aquí"));
  return HeldClaim::kTakeOver;
}

bool ClaimStillHeld(const std::string& base) {
  ClaimsState& s = S();
  if (!s.multi) return true;
  // Asked of the database itself, whose clock is the leases' own: a machine
  // whose clock stood still while it was frozen cannot mislead it.
  const std::string key = ClaimKey(base);
  if (s.held.count(key) && s.connected && Renew() && s.held.count(key)) return true;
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
  if (!HeldAndSure(key)) return;  // given up meanwhile: nothing is said of it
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
      // Answers true as for success: a document left to another server is no failure of this
      // stage.
      return true;
    case HeldClaim::kTakeOver: {
      // The hold starts ready to give up, so a redo that returns false or throws releases the
      // claim. Only the redo runs now; handle gets its turn on a later call, once ClaimHeld
      // answers kHandle.
      ClaimHold hold(doc, held_state, true);
      return hold.Succeeded(redo());
    }
    case HeldClaim::kHandle:
      break;
  }
  // Must be a named object: its destructor then runs after handle has returned or thrown, and sees
  // the state the document was left in.
  const ClaimHold hold(doc, held_state);
  return handle();
}

bool ClaimsConfigured() { return settings.several_servers == 1 && PostgresConfigured(); }

bool ClaimHolders(const std::vector<std::string>& bases, std::map<std::string, DocClaim>& holders,
                  std::string& error) {
  holders.clear();
  database::PgLogin login = ClaimsLogin();
  login.application_name = "qorscan-probe";
  database::ClaimsConnection conn;
  if (!conn.Open(login, error)) return false;
  std::map<std::string, std::string> base_of;
  std::vector<std::string> keys;
  for (const std::string& b : bases) {
    keys.push_back(ClaimKey(b));
    base_of[keys.back()] = b;
  }
  std::vector<database::ClaimRow> rows;
  if (!conn.Rows(keys, rows, error)) return false;
  for (const database::ClaimRow& r : rows) {
    auto it = base_of.find(r.key);
    if (it != base_of.end())
      holders[it->second] = {r.holder, r.renewed_age, r.progress_age, r.expires_in, r.holder_gone};
  }
  return true;
}
