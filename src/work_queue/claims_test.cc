#include "work_queue/claims.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "database/claims_db.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/stalling_proxy.h"
#include "testing/test_util.h"
#include "testing/wait.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WaitUntil;
using testing_util::WriteFile;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool PgAvailable() { return !Env("QORSCAN_PG_HOST").empty(); }

database::PgLogin OtherServer() {
  database::PgLogin l;
  l.host = Env("QORSCAN_PG_HOST");
  l.port = Env("QORSCAN_PG_PORT");
  l.user = Env("QORSCAN_PG_USER");
  l.password = Env("QORSCAN_PG_PASS");
  l.application_name = "otro servidor";
  return l;
}

class ClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetServerState();
    ResetLogs();
    ResetClaims();
    settings.work_queue_folder = wq.path();
    settings.ocr_folder = ocr.path();
    server_state.hot_folder = ocr / "1_QORSCAN/";
    server_state.temp_folder = tmp.path();
    // Advisory locks are shared by the whole database: keys of this process only.
    settings.tenant = "T" + std::to_string(getpid());
    settings.company = "01";
    mkdir((ocr / "1_QORSCAN").c_str(), 0700);
  }
  void TearDown() override {
    ResetClaims();
    ResetSettings();
  }

  // Several servers over the loopback PostgreSQL of the test command.
  void PointAtPostgres() {
    settings.several_servers = 1;
    settings.db_server = Env("QORSCAN_PG_HOST");
    settings.db_port = Env("QORSCAN_PG_PORT");
    settings.db_user = Env("QORSCAN_PG_USER");
    settings.db_password = Env("QORSCAN_PG_PASS");
    setenv("PGDATABASE", Env("QORSCAN_PG_DB").c_str(), 1);
  }
  // The same, with a second server's claims session in `other`.
  bool UsePostgres() {
    if (!PgAvailable()) return false;
    PointAtPostgres();
    std::string error;
    EXPECT_TRUE(other.Open(OtherServer(), error) && other.Join("otro servidor", error)) << error;
    return true;
  }

  QueueDoc Doc(const std::string& base, const std::string& state) {
    WriteFile(wq / (base + ".idx"), ">p.jpg\r\n");
    WriteFile(wq / (base + state), "");
    QueueDoc d;
    d.name = base + state;
    d.base = base;
    d.state_path = wq / d.name;
    d.index_path = wq / (base + ".idx");
    return d;
  }

  // The document advances; `d` becomes it as the next stage lists it, and
  // `as_listed` (if given) keeps it as the stage that moved it had listed it.
  void Move(QueueDoc& d, const std::string& to, QueueDoc* as_listed = nullptr) {
    if (as_listed) *as_listed = d;
    const std::string next = wq / (d.base + to);
    ASSERT_EQ(rename(d.state_path.c_str(), next.c_str()), 0);
    d.name = d.base + to;
    d.state_path = next;
  }

  // The other server takes a claim, waiting for a session that has just
  // ended to be gone from the database.
  ::testing::AssertionResult OtherTakes(const std::string& key, int lease_s = 60) {
    return WaitUntil([&] { return other.TryClaim(key, lease_s) == database::ClaimAnswer::kTaken; },
                     "la reserva " + key + " libre para el otro servidor");
  }

  // `doc` as the server's stage sees it, the loop's pass going on meanwhile,
  // until the claim answers `want`.
  ::testing::AssertionResult SeenAs(const QueueDoc& doc, HeldClaim want) {
    return WaitUntil(
        [&] {
          ClaimsPass();
          return ClaimHeld(doc) == want;
        },
        "el documento " + doc.base + " en el estado de reserva esperado");
  }

  std::string Trace() { return ReadFile(tmp / "qorscan.log"); }

  TempDir wq, ocr, tmp;
  database::ClaimsConnection other;  // a second server's claims session
};

// Who may start over one work queue: a server alone holds the queue's server
// lock exclusively, coordinated servers share it. MULTISERVIDOR without a
// PostgreSQL server is a server alone.
TEST_F(ClaimsTest, ASecondServerOverOneQueueIsRefusedUnlessBothAreCoordinated) {
  struct Case {
    const char* what;
    bool other_shared;  // the running server's lock
    bool this_multi;    // MULTISERVIDOR 1 with PostgreSQL
    bool refused;
  } cases[] = {
      {"solo tras solo", false, false, true},
      {"solo tras coordinados", true, false, true},
      {"coordinado tras solo", false, true, true},
      {"coordinado tras coordinados", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetClaims();
    ResetSettings();
    settings.work_queue_folder = wq.path();
    settings.ocr_folder = ocr.path();
    server_state.temp_folder = tmp.path();
    if (c.this_multi && !UsePostgres()) continue;
    platform::HeldLock running;
    if (!c.other_shared)
      WriteFile(wq / kServerLockName, "SERVIDOR(maquina1 pid 77, OCR /ocr1/)\r\n");
    running.Acquire(wq / kServerLockName, false, c.other_shared);
    if (c.refused) {
      try {
        ClaimsStart();
        ADD_FAILURE() << "arranca";
      } catch (const platform::RuntimeError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("Otro servidor trabaja ya sobre la cola de trabajo " + wq.path()),
                  std::string::npos)
            << m;
        if (!c.other_shared) {
          EXPECT_NE(m.find("maquina1 pid 77"), std::string::npos) << m;
        }
        EXPECT_NE(m.find("MULTISERVIDOR 1"), std::string::npos) << m;
      }
    } else {
      EXPECT_NO_THROW(ClaimsStart());
      EXPECT_TRUE(ClaimsOn());
    }
    other.Close();
  }
}

TEST_F(ClaimsTest, AServerAloneWritesWhoItIsAndMultiServerWithoutPostgresWorksAlone) {
  settings.several_servers = 1;
  settings.db_server = "sqlite:/nonexistent/central.db";
  ClaimsStart();
  EXPECT_FALSE(ClaimsOn());
  EXPECT_TRUE(ClaimsTaking());
  const std::string owner = ReadFile(wq / kServerLockName);
  EXPECT_EQ(owner.rfind("SERVIDOR(" + platform::HostName() + " pid " + std::to_string(getpid()), 0),
            0u)
      << owner;
  EXPECT_NE(Trace().find("MULTISERVIDOR 1 necesita"), std::string::npos) << Trace();
  // Alone, every document is handled, with no claim.
  QueueDoc d = Doc("a", ".YAo");
  EXPECT_TRUE(ClaimNew(d));
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kHandle);
  EXPECT_EQ(ClaimsHeldCount(), 0u);
}

// A claim is taken when a document enters, held while the document is in the
// state that says this server has it, and released when it leaves.
TEST_F(ClaimsTest, AClaimFollowsTheDocumentThroughTheServersHands) {
  if (!UsePostgres()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  ClaimsStart();
  ASSERT_TRUE(ClaimsTaking());
  QueueDoc d = Doc("doc1", ".YAo");
  ASSERT_TRUE(ClaimNew(d));
  EXPECT_EQ(other.TryClaim(ClaimKey("DOC1"), 60), database::ClaimAnswer::kBusy);  // case-blind
  std::vector<database::ClaimRow> rows;
  std::string error;
  ASSERT_TRUE(other.Rows({ClaimKey("doc1"), ClaimKey("nadie")}, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, ClaimKey("doc1"));
  EXPECT_EQ(rows[0].holder.rfind(
                "QORSCAN " + platform::HostName() + " pid " + std::to_string(getpid()) + " (", 0),
            0u)
      << rows[0].holder;
  EXPECT_FALSE(rows[0].holder_gone);
  EXPECT_GT(rows[0].expires_in, 0);

  std::map<std::string, DocClaim> by_doc;
  ASSERT_TRUE(ClaimHolders({"doc1", "nadie"}, by_doc, error)) << error;  // qorscan-probe --cola
  ASSERT_EQ(by_doc.size(), 1u);
  EXPECT_EQ(by_doc["doc1"].holder, rows[0].holder);

  QueueDoc listed;
  Move(d, ".YAp", &listed);
  ClaimKeepWhile(listed, ".YAp");
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kHandle);
  Move(d, ".YA1", &listed);
  ClaimKeepWhile(listed, ".YAp");
  EXPECT_EQ(ClaimsHeldCount(), 0u);
  EXPECT_EQ(other.TryClaim(ClaimKey("doc1"), 60), database::ClaimAnswer::kTaken);
  EXPECT_NE(Trace().find("Documento doc1: sale de .YAp en este servidor"), std::string::npos)
      << Trace();

  // Held elsewhere: not taken. Gone once held: not taken either.
  QueueDoc busy = Doc("doc1", ".YAu");
  EXPECT_FALSE(ClaimNew(busy));
  QueueDoc gone = Doc("doc2", ".YAu");
  unlink(gone.state_path.c_str());
  EXPECT_FALSE(ClaimNew(gone));
  EXPECT_EQ(ClaimsHeldCount(), 0u);
  EXPECT_EQ(other.TryClaim(ClaimKey("doc2"), 60), database::ClaimAnswer::kTaken);
}

// A document in ".YAv" whose claim is free was left by a server that is gone.
TEST_F(ClaimsTest, ADocumentLeftByAServerThatIsGoneIsTakenOver) {
  if (!UsePostgres()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  ClaimsStart();
  QueueDoc d = Doc("doc3", ".YAv");
  ASSERT_EQ(other.TryClaim(ClaimKey("doc3"), 60), database::ClaimAnswer::kTaken);
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kSkip);
  // That server dies: its session ends, and its claims are free at once,
  // long before their lease would end.
  other.Close();
  EXPECT_TRUE(SeenAs(d, HeldClaim::kTakeOver));
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kHandle);
  EXPECT_NE(Trace().find("Documento doc3: retomado en .YAv; la sesi\xF3n de otro servidor ya no "
                         "existe"),
            std::string::npos)
      << Trace();
  // A takeover whose first steps failed gives the claim up again.
  ClaimKeepWhile(d, ".YAv", true);
  EXPECT_EQ(ClaimsHeldCount(), 0u);
}

// A server holds nothing when it starts: what its OCR work folder holds is
// cleared (the marker and sub-folders stay).
TEST_F(ClaimsTest, AStartingServerClearsItsOwnOcrWorkFolder) {
  if (!UsePostgres()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  WriteFile(ocr / "ocr.ctl", "INI\r\n");
  WriteFile(ocr / "viejo_OCR.jpg", "x");
  WriteFile(ocr / "viejo_OCR.txt", "x");
  WriteFile(ocr / "viejo_AREA.jpg", "x");
  WriteFile(ocr / "1_QORSCAN/lote.jpg", "x");
  WriteFile(ocr / "1_QORSCAN/.lote.txt.tmp", "x");  // a killed engine's temporary file
  mkdir((ocr / "TEST").c_str(), 0700);
  ClaimsStart();
  EXPECT_TRUE(Exists(ocr / "ocr.ctl"));
  EXPECT_TRUE(Exists(ocr / "TEST"));
  for (const char* f : {"viejo_OCR.jpg", "viejo_OCR.txt", "viejo_AREA.jpg", "1_QORSCAN/lote.jpg",
                        "1_QORSCAN/.lote.txt.tmp"})
    EXPECT_FALSE(Exists(ocr / f)) << f;
}

// The claims session ends under the server (the database ended it): the
// server notices, says so, holds nothing, takes nothing, clears what it had,
// and takes documents again once it is connected again.
TEST_F(ClaimsTest, AServerThatLosesItsClaimsConnectionStopsTakingUntilItIsBack) {
  if (!UsePostgres()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  ClaimsStart();
  QueueDoc d = Doc("doc4", ".YAo");
  ASSERT_TRUE(ClaimNew(d));
  Move(d, ".YAp");
  WriteFile(ocr / "doc4_OCR.jpg", "x");
  PGconn* admin =
      PQconnectdb(("host=" + Env("QORSCAN_PG_HOST") + " port=" + Env("QORSCAN_PG_PORT") +
                   " user=" + Env("QORSCAN_PG_USER") + " password=" + Env("QORSCAN_PG_PASS") +
                   " dbname=" + Env("QORSCAN_PG_DB"))
                      .c_str());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
  const std::string name = "QORSCAN " + platform::HostName() + " pid " + std::to_string(getpid());
  const char* values[1] = {name.c_str()};
  PGresult* r = PQexecParams(admin,
                             "select pg_terminate_backend(pid) from pg_stat_activity "
                             "where application_name = $1",
                             1, nullptr, values, nullptr, nullptr, 0);
  PQclear(r);
  PQfinish(admin);

  ASSERT_TRUE(WaitUntil(
      [] {
        ClaimsPass();
        return !ClaimsTaking();
      },
      "la pérdida de la conexión de reservas"));
  EXPECT_EQ(ClaimsHeldCount(), 0u);
  EXPECT_FALSE(AdvanceDocument("doc4", ".YAp", ".YA1"));  // finishes nothing it no longer holds
  EXPECT_TRUE(Exists(wq / "doc4.YAp"));
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kSkip);
  EXPECT_NE(Trace().find("Se ha perdido la conexi"), std::string::npos) << Trace();
  EXPECT_TRUE(OtherTakes(ClaimKey("doc4")));
  EXPECT_FALSE(Exists(ocr / "doc4_OCR.jpg"));

  ASSERT_TRUE(WaitUntil(
      [] {
        ClaimsPass();
        return ClaimsTaking();
      },
      "la vuelta de la conexión de reservas"));
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kSkip);  // the other server has it now
  EXPECT_NE(Trace().find("vuelve a tomar documentos"), std::string::npos) << Trace();
}

// A claim whose holder stops renewing it (a hung server: its session stays
// open) is taken over once its lease has ended; the holder, back, finds it
// no longer its own.
TEST_F(ClaimsTest, AClaimWhoseLeaseEndedIsTakenOverEvenFromALiveSession) {
  if (!UsePostgres()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  ClaimsStart();
  QueueDoc d = Doc("doc6", ".YAv");
  ASSERT_EQ(other.TryClaim(ClaimKey("doc6"), 1), database::ClaimAnswer::kTaken);
  EXPECT_TRUE(SeenAs(d, HeldClaim::kTakeOver));
  EXPECT_TRUE(other.IsOpen());
  EXPECT_NE(Trace().find("Documento doc6: retomado en .YAv; el arriendo de otro servidor venci\xF3 "
                         "hace "),
            std::string::npos)
      << Trace();
  std::vector<std::string> still;
  ASSERT_TRUE(other.Renew(60, false, still));
  EXPECT_TRUE(still.empty());
  EXPECT_EQ(other.TryClaim(ClaimKey("doc6"), 60), database::ClaimAnswer::kBusy);
}

// The holding server of the test below, in a child process: it claims the
// document, moves it to ".YAp" and works as a server does (its loop's passes
// renew the lease) until the file "termina" tells it to finish the document.
int RunHolder(const QueueDoc& yao, const TempDir& ocr2, const TempDir& tmp2) {
  settings.ocr_folder = ocr2.path();
  server_state.hot_folder = ocr2 / "2_QORSCAN/";
  server_state.temp_folder = tmp2.path();
  ResetLogs();
  ClaimsStart();
  if (!ClaimNew(yao) || !AdvanceDocument(yao.base, ".YAo", ".YAp")) return 10;
  ClaimKeepWhile(yao, ".YAp");
  if (ClaimsHeldCount() != 1) return 11;
  WriteFile(tmp2 / "reservado", "");
  while (!Exists(tmp2 / "termina")) {
    ClaimsPass();
    usleep(20 * 1000);
  }
  const bool advanced = AdvanceDocument(yao.base, ".YAp", ".YA1");
  WriteFile(tmp2 / "resultado", std::string(advanced ? "avanzado " : "no avanzado ") +
                                    std::to_string(ClaimsHeldCount()));
  ResetClaims();
  return 0;
}

// A holder that is stopped (SIGSTOP: a hung process whose connection stays
// alive) keeps its document while it runs and only for the lease once
// stopped; another server takes it over; resumed, the holder finishes
// nothing.
TEST_F(ClaimsTest, AStoppedHolderLosesItsDocumentAfterTheLeaseAndFinishesNothingWhenResumed) {
  if (!PgAvailable()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  PointAtPostgres();
  settings.claim_lease_seconds = 4;
  const QueueDoc yao = Doc("doc7", ".YAo");
  TempDir ocr2, tmp2;
  mkdir((ocr2 / "2_QORSCAN").c_str(), 0700);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) _exit(RunHolder(yao, ocr2, tmp2));
  int status = -1;
  auto ended = [&] { return status != -1 || waitpid(holder, &status, WNOHANG) == holder; };
  ASSERT_TRUE(WaitUntil([&] { return Exists(tmp2 / "reservado") || ended(); }, "la reserva"));
  ASSERT_FALSE(ended()) << "el servidor que reserva termina: " << status;
  const auto claimed = std::chrono::steady_clock::now();

  std::string error;
  ASSERT_TRUE(other.Open(OtherServer(), error)) << error;
  ClaimsStart();
  QueueDoc yap = yao;
  yap.name = "doc7.YAp";
  yap.state_path = wq / yap.name;
  // Past the end of its first lease, the running holder still has it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::chrono::steady_clock::now() - claimed >
               std::chrono::seconds(settings.claim_lease_seconds + 1);
      },
      "el fin del primer arriendo"));
  EXPECT_EQ(ClaimHeld(yap), HeldClaim::kSkip);

  ASSERT_EQ(kill(holder, SIGSTOP), 0);
  EXPECT_TRUE(SeenAs(yap, HeldClaim::kTakeOver));
  EXPECT_NE(Trace().find("Documento doc7: retomado en .YAp; el arriendo de QORSCAN "),
            std::string::npos)
      << Trace();

  WriteFile(tmp2 / "termina", "");
  ASSERT_EQ(kill(holder, SIGCONT), 0);
  ASSERT_TRUE(WaitUntil(ended, "el fin del servidor que reservaba"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(tmp2 / "resultado"), "no avanzado 0");
  EXPECT_TRUE(Exists(wq / "doc7.YAp"));
  EXPECT_FALSE(Exists(wq / "doc7.YA1"));
  // Resumed, it finds its lease taken over, or (on a loaded machine, when
  // the renewal's answer comes later than its bound) counts its claims
  // connection lost: either way it gives up the document.
  const std::string said = ReadFile(tmp2 / "qorscan.log");
  EXPECT_TRUE(said.find("otro servidor ha retomado 1 de sus 1 documentos") != std::string::npos ||
              said.find(Es("Se ha perdido la conexión de reservas")) != std::string::npos)
      << said;
  EXPECT_NE(said.find("Documento doc7: este servidor ya no tiene su reserva y no lo termina"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("sale de .YAp"), std::string::npos) << said;
  EXPECT_TRUE(AdvanceDocument("doc7", ".YAp", ".YA1"));  // the server that took it over
}

// A server claims only what it will work on soon: twice the engine's batch
// for page OCR and as many for indexing, takeovers included; the rest stays
// free for the others.
TEST_F(ClaimsTest, AServerClaimsNoMoreThanTwiceItsEngineBatchForEachPhase) {
  if (!UsePostgres()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  settings.engine_batch_size = 2;
  ASSERT_EQ(ClaimBatchLimit(), 4);
  ClaimsStart();
  std::vector<QueueDoc> pages, index;
  int taken_pages = 0, taken_index = 0;
  for (int i = 0; i < 6; ++i) {
    pages.push_back(Doc("p" + std::to_string(i), ".YAo"));
    index.push_back(Doc("i" + std::to_string(i), ".YAu"));
  }
  for (const QueueDoc& d : pages) taken_pages += ClaimNew(d);
  for (const QueueDoc& d : index) taken_index += ClaimNew(d);
  EXPECT_EQ(taken_pages, 4);
  EXPECT_EQ(taken_index, 4);
  EXPECT_EQ(other.TryClaim(ClaimKey("p5"), 60), database::ClaimAnswer::kTaken);

  const QueueDoc left = Doc("p9", ".YAp");  // left by a server that is gone
  EXPECT_EQ(ClaimHeld(left), HeldClaim::kSkip);
  QueueDoc done = pages[0], listed;
  Move(done, ".YA1", &listed);
  ClaimKeepWhile(listed, ".YAp");
  EXPECT_EQ(ClaimHeld(left), HeldClaim::kTakeOver);
}

// The claims database stops answering (a network that stops carrying
// packets) while the server waits for a child process: the loss is noticed
// during the wait, not when the wait ends.
TEST_F(ClaimsTest, ALostConnectionIsNoticedWhileTheServerWaitsForAChildProcess) {
  if (!PgAvailable()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  testing_util::StallingProxy proxy(std::atoi(Env("QORSCAN_PG_PORT").c_str()));
  PointAtPostgres();
  settings.db_server = "127.0.0.1";
  settings.db_port = std::to_string(proxy.port());
  ClaimsStart();
  ASSERT_TRUE(ClaimsTaking());
  ASSERT_TRUE(ClaimNew(Doc("doc8", ".YAo")));
  proxy.Stall();
  // The child ends as soon as the trace log tells the loss, else after a minute.
  const std::string seen = tmp / "visto";
  const std::string wait_for_loss = "until grep -q 'Se ha perdido la conexi' " +
                                    platform::ShellQuote(tmp / "qorscan.log") +
                                    "; do sleep 0.05; done; : > " + platform::ShellQuote(seen);
  int16_t style = 0;
  RunAndWait("timeout 60 sh -c " + platform::ShellQuote(wait_for_loss), style);
  EXPECT_TRUE(Exists(seen)) << Trace();
  EXPECT_FALSE(ClaimsTaking());
  EXPECT_EQ(ClaimsHeldCount(), 0u);
}

}  // namespace
