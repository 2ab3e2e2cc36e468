// The connection step: no server, a standing connection, a refused
// connection answered No and Yes, a runtime failure, and the password kept
// out of every log and message.
#include "database/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "testing/test_db.h"

namespace {

using dbtest::Backend;
using dbtest::DbTest;
using testing::HasSubstr;
using testing::Not;

const char kQuestionTail[] = "\n\xBF Quiere trabajar sin acceso al SERVIDOR ?";

class ConnectionTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    desk.pointer = 7;  // the caller's pointer, put back at the end
  }
};

TEST_P(ConnectionTest, NoServerConfiguredIsDoneWithoutConnecting) {
  settings.db_server = "   ";
  EXPECT_TRUE(EnsureDatabaseConnection());
  EXPECT_FALSE(CentralDatabase().IsConnected());
  EXPECT_TRUE(desk.questions.empty());
  EXPECT_EQ(desk.pointer, 7);
}

TEST_P(ConnectionTest, ConnectsOnceAndKeepsTheStandingConnection) {
  EXPECT_TRUE(EnsureDatabaseConnection());
  EXPECT_TRUE(CentralDatabase().IsConnected());
  EXPECT_EQ(desk.pointer, 7);
  EXPECT_EQ(desk.pointer_history.front(), platform::kPointerHourglass);
  // A standing connection is not made again: a server that would refuse is not tried.
  settings.db_server = "sqlite:/no/existe.db";
  EXPECT_TRUE(EnsureDatabaseConnection());
  EXPECT_TRUE(CentralDatabase().IsConnected());
  EXPECT_TRUE(desk.questions.empty());
  EXPECT_EQ(ConnLog(), "");
}

TEST_P(ConnectionTest, RefusedAnsweredNoAsksAgainNextTime) {
  db->ConfigureRefused();
  const std::string server = settings.db_server;
  EXPECT_FALSE(EnsureDatabaseConnection());
  ASSERT_EQ(desk.questions.size(), 1u);
  EXPECT_EQ(desk.questions[0],
            "QORPLENK|No se ha podido conectar con el SERVIDOR : " + server + kQuestionTail);
  EXPECT_EQ(settings.db_server, server);
  EXPECT_EQ(desk.pointer, 7);
  EXPECT_FALSE(CentralDatabase().IsConnected());
  // The reason is in the connection log, without the password.
  EXPECT_THAT(ConnLog(), HasSubstr(" | Error_PBLF_N0500_CONECTAR_TCPBD. w_debug(50) | "));
  EXPECT_THAT(ConnLog(), HasSubstr("No se ha podido conectar con la base de datos"));
  // The outage is in the trace log too.
  EXPECT_THAT(Logs(),
              HasSubstr("Error_PBLF_N0500_CONECTAR_TCPBD. w_debug(50):No se ha podido conectar"));

  EXPECT_FALSE(EnsureDatabaseConnection());
  EXPECT_EQ(desk.questions.size(), 2u);
  EXPECT_THAT(Logs(), Not(HasSubstr(settings.db_password)));
}

TEST_P(ConnectionTest, RefusedAnsweredYesWorksWithoutTheServerForTheRun) {
  db->ConfigureRefused();
  desk.answers = {true};
  EXPECT_FALSE(EnsureDatabaseConnection());
  EXPECT_EQ(settings.db_server, "");
  EXPECT_EQ(desk.pointer, 7);
  EXPECT_TRUE(EnsureDatabaseConnection());
  EXPECT_TRUE(EnsureDatabaseConnection());
  EXPECT_EQ(desk.questions.size(), 1u);
  EXPECT_FALSE(CentralDatabase().IsConnected());
  EXPECT_THAT(Logs(), Not(HasSubstr("Cl4ve-Secreta")));
}

// A desktop whose question fails, with the password in the failure's text.
class BrokenDesktop : public platform::FakeDesktop {
 public:
  bool AskYesNo(const std::string&, const std::string&) override {
    throw platform::RuntimeError("fallo del cuadro de di\xE1logo con password=Cl4ve-Secreta");
  }
};

TEST_P(ConnectionTest, RuntimeFailureGoesToBothLogsWithoutThePassword) {
  BrokenDesktop broken;
  broken.pointer = 5;
  platform::Plat().desktop = &broken;
  db->ConfigureRefused();
  EXPECT_FALSE(EnsureDatabaseConnection());
  EXPECT_EQ(broken.pointer, 5);
  const std::string conn = ConnLog();
  EXPECT_THAT(conn,
              HasSubstr(" | Error_PBLF_N0500_CONECTAR_TCPBD. w_debug(60) | fallo del cuadro"));
  EXPECT_THAT(testing_util::ReadFile(tmp / "qorscan.log"),
              HasSubstr("Error_PBLF_N0500_CONECTAR_TCPBD. w_debug(60)"));
  EXPECT_THAT(Logs(), Not(HasSubstr("Cl4ve-Secreta")));
  EXPECT_THAT(conn, HasSubstr("****"));
}

INSTANTIATE_TEST_SUITE_P(Back, ConnectionTest,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         dbtest::BackendName);

}  // namespace
