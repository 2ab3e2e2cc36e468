#include "work_queue/claims.h"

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
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/test_util.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::TempDir;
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
  bool UsePostgres() {
    if (!PgAvailable()) return false;
    settings.several_servers = 1;
    settings.db_server = Env("QORSCAN_PG_HOST");
    settings.db_port = Env("QORSCAN_PG_PORT");
    settings.db_user = Env("QORSCAN_PG_USER");
    settings.db_password = Env("QORSCAN_PG_PASS");
    setenv("PGDATABASE", Env("QORSCAN_PG_DB").c_str(), 1);
    std::string error;
    EXPECT_TRUE(other.Open(OtherServer(), error)) << error;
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

  // The other server takes a claim, waiting a little for a session that has
  // just ended to be gone from the database.
  bool OtherTakes(const std::string& key) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (other.TryClaim(key) == database::ClaimAnswer::kTaken) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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
  EXPECT_EQ(other.TryClaim(ClaimKey("DOC1")), database::ClaimAnswer::kBusy);  // case-blind
  std::map<std::string, std::string> holders;
  std::string error;
  ASSERT_TRUE(other.Holders({ClaimKey("doc1"), ClaimKey("nadie")}, holders, error)) << error;
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_NE(holders[ClaimKey("doc1")].find("QORSCAN " + platform::HostName() + " pid "),
            std::string::npos);

  std::map<std::string, std::string> by_doc;
  ASSERT_TRUE(ClaimHolders({"doc1", "nadie"}, by_doc, error)) << error;  // qorscan-probe --cola
  EXPECT_EQ(by_doc, (std::map<std::string, std::string>{{"doc1", holders[ClaimKey("doc1")]}}));

  QueueDoc listed;
  Move(d, ".YAp", &listed);
  ClaimKeepWhile(listed, ".YAp");
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kHandle);
  Move(d, ".YA1", &listed);
  ClaimKeepWhile(listed, ".YAp");
  EXPECT_EQ(ClaimsHeldCount(), 0u);
  EXPECT_EQ(other.TryClaim(ClaimKey("doc1")), database::ClaimAnswer::kTaken);
  EXPECT_NE(Trace().find("Documento doc1: sale de .YAp en este servidor"), std::string::npos)
      << Trace();

  // Held elsewhere: not taken. Gone once held: not taken either.
  QueueDoc busy = Doc("doc1", ".YAu");
  EXPECT_FALSE(ClaimNew(busy));
  QueueDoc gone = Doc("doc2", ".YAu");
  unlink(gone.state_path.c_str());
  EXPECT_FALSE(ClaimNew(gone));
  EXPECT_EQ(ClaimsHeldCount(), 0u);
  EXPECT_EQ(other.TryClaim(ClaimKey("doc2")), database::ClaimAnswer::kTaken);
}

// A document in ".YAv" whose claim is free was left by a server that is gone.
TEST_F(ClaimsTest, ADocumentLeftByAServerThatIsGoneIsTakenOver) {
  if (!UsePostgres()) GTEST_SKIP() << "sin PostgreSQL de pruebas (QORSCAN_PG_HOST)";
  ClaimsStart();
  QueueDoc d = Doc("doc3", ".YAv");
  ASSERT_EQ(other.TryClaim(ClaimKey("doc3")), database::ClaimAnswer::kTaken);
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kSkip);
  other.Close();  // that server dies; the database releases its claims soon after
  HeldClaim seen = HeldClaim::kSkip;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen == HeldClaim::kSkip && std::chrono::steady_clock::now() < deadline) {
    seen = ClaimHeld(d);
    if (seen == HeldClaim::kSkip) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, HeldClaim::kTakeOver);
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kHandle);
  EXPECT_NE(Trace().find("Documento doc3: retomado en .YAv"), std::string::npos) << Trace();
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

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ClaimsTaking() && std::chrono::steady_clock::now() < deadline) {
    ClaimsPass();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(ClaimsTaking());
  EXPECT_EQ(ClaimsHeldCount(), 0u);
  EXPECT_FALSE(AdvanceDocument("doc4", ".YAp", ".YA1"));  // finishes nothing it no longer holds
  EXPECT_TRUE(Exists(wq / "doc4.YAp"));
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kSkip);
  EXPECT_NE(Trace().find("Se ha perdido la conexi"), std::string::npos) << Trace();
  EXPECT_TRUE(OtherTakes(ClaimKey("doc4")));
  EXPECT_FALSE(Exists(ocr / "doc4_OCR.jpg"));

  while (!ClaimsTaking() && std::chrono::steady_clock::now() < deadline) {
    ClaimsPass();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(ClaimsTaking());
  EXPECT_EQ(ClaimHeld(d), HeldClaim::kSkip);  // the other server has it now
  EXPECT_NE(Trace().find("vuelve a tomar documentos"), std::string::npos) << Trace();
}

}  // namespace
