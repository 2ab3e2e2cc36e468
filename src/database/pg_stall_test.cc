// A central PostgreSQL that stops answering: through a loopback proxy that
// stops forwarding in the middle of a session, and a listener that takes
// connections and never answers. No statement may hold the server for longer
// than its bounds, a stop signal ends the wait at once, and a server that
// cannot be reached is tried once per back-off, not once per document.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/db_backend.h"
#include "database/tcp_db.h"
#include "platform/signals.h"
#include "runtime/globals.h"
#include "testing/process_state.h"
#include "testing/stalling_proxy.h"
#include "testing/test_db.h"
#include "testing/wait.h"

namespace {

using testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using testing_util::Listen;
using testing_util::StallingProxy;

class PgStallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dbtest::PgAvailable()) GTEST_SKIP() << "QORSCAN_PG_HOST is not set: no PostgreSQL";
    ResetProcessState();
    setenv("PGDATABASE", dbtest::Env("QORSCAN_PG_DB").c_str(), 1);
    proxy = std::make_unique<StallingProxy>(std::atoi(dbtest::Env("QORSCAN_PG_PORT").c_str()));
    login.host = "127.0.0.1";
    login.port = std::to_string(proxy->port());
    login.user = dbtest::Env("QORSCAN_PG_USER");
    login.password = dbtest::PgPassword();
    login.application_name = "QSSTALL";
  }
  void TearDown() override { ResetProcessState(); }

  std::unique_ptr<StallingProxy> proxy;
  database::PgLogin login;
};

// The proxy stops forwarding between two statements: the next one gives up
// at the client's own bound with a message, and the connection counts as lost.
TEST_F(PgStallTest, StatementOnAStalledConnectionGivesUpAtItsBound) {
  login.answer_ms = 1500;
  std::string error;
  auto db = database::OpenPostgres(login, error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(db->Query("select 1 as n").error, "");
  proxy->Stall();
  const auto t0 = Clock::now();
  database::DbResult r = db->Query("select 2 as n");
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(60));  // not libpq's endless poll()
  EXPECT_THAT(r.error, HasSubstr("no ha respondido"));
  EXPECT_FALSE(db->Alive());
  std::string content;
  EXPECT_FALSE(db->FetchTemplate("X.INI", content, error));  // at once: the connection is gone
  EXPECT_NE(error, "");
}

// The server ends a statement that runs beyond its time limit; the session
// goes on.
TEST_F(PgStallTest, StatementTimeLimitEndsALongStatement) {
  login.statement_ms = 300;
  std::string error;
  auto db = database::OpenPostgres(login, error);
  ASSERT_TRUE(db) << error;
  database::DbResult r = db->Query("select pg_sleep(30)");
  EXPECT_THAT(r.error, HasSubstr("statement timeout"));
  EXPECT_TRUE(db->Alive());
  EXPECT_EQ(db->Query("select 1 as n").error, "");
}

// SIGTERM while a statement waits for a stalled server: the wait ends at once.
TEST_F(PgStallTest, StopSignalEndsTheWait) {
  platform::InstallStopSignals(&server_state.stop_requested);
  std::string error;
  auto db = database::OpenPostgres(login, error);  // the default bound: 40 s
  ASSERT_TRUE(db) << error;
  proxy->Stall();
  std::thread stopper([&] {
    (void)testing_util::WaitUntil([&] { return proxy->held() > 0; },
                                  "los datos retenidos por el proxy");
    kill(getpid(), SIGTERM);
  });
  const auto t0 = Clock::now();
  database::DbResult r = db->Query("select 1 as n");
  const auto took = Clock::now() - t0;
  stopper.join();
  EXPECT_NE(r.error, "");
  EXPECT_LT(took, std::chrono::seconds(database::kAnswerWaitSeconds));
  server_state.stop_requested = 0;
  platform::DrainStopSignalFd();
}

// A loopback listener that takes connections and never answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = Listen(&port_);
    thread_ = std::thread([this] {
      std::vector<int> held;
      while (!done_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) held.push_back(accept(fd_, nullptr, nullptr)), ++accepted_;
      }
      for (int c : held) close(c);
    });
  }
  ~SilentListener() {
    done_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A server that takes the connection and never answers: the first attempt
// gives up after the connect timeout; the documents after it in the same pass
// do not try again until the back-off has passed.
TEST(PgBackOffTest, UnreachableServerIsTriedOncePerBackOff) {
  ResetProcessState();
  SilentListener silent;
  const std::string server = "127.0.0.1 " + std::to_string(silent.port());
  const int64_t lost = TcpDbLostCount();
  EXPECT_FALSE(CentralDatabase().Connect({server, "QORPLENK", "", "", "u", "Cl4ve"}));
  EXPECT_THAT(CentralDatabase().LastError(), HasSubstr("no ha contestado en 5 segundos"));
  const int after_first = silent.accepted();
  EXPECT_GE(after_first, 1);
  for (int doc = 0; doc < 5; ++doc) {
    EXPECT_FALSE(CentralDatabase().Connect({server, "QORPLENK", "", "", "u", "Cl4ve"}));
    EXPECT_THAT(CentralDatabase().LastError(), HasSubstr("no se vuelve a intentar"));
  }
  EXPECT_EQ(silent.accepted(), after_first);  // no new attempt
  EXPECT_EQ(TcpDbLostCount() - lost, 6);      // each still counts as out of reach
  ResetProcessState();
}

// SIGTERM while the connection waits for a server that never answers: the
// attempt ends then, not at the connect timeout.
TEST(PgBackOffTest, StopSignalEndsTheConnectionsWait) {
  ResetProcessState();
  platform::InstallStopSignals(&server_state.stop_requested);
  SilentListener silent;
  database::PgLogin login;
  login.host = "127.0.0.1";
  login.port = std::to_string(silent.port());
  login.user = "u";
  login.password = "Cl4ve";
  std::thread stopper([&] {
    (void)testing_util::WaitUntil([&] { return silent.accepted() > 0; },
                                  "la conexión aceptada por el servidor mudo");
    kill(getpid(), SIGTERM);
  });
  std::string error;
  auto db = database::OpenPostgres(login, error);
  stopper.join();
  EXPECT_FALSE(db);
  EXPECT_THAT(error, HasSubstr("el servidor se detiene"));
  server_state.stop_requested = 0;
  platform::DrainStopSignalFd();
  ResetProcessState();
}

}  // namespace
