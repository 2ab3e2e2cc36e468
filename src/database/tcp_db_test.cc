// The client component against real databases: values as text, column names
// without regard to case, errors in LastError without the password, one
// statement per query, and template files fetched into the template folder
// (the sub-document lookup that uses that fetch is tested with the templates).
#include "database/tcp_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/file_system.h"
#include "testing/test_db.h"

namespace {

using dbtest::Backend;
using dbtest::DbTest;
using testing::HasSubstr;
using testing::Not;
using testing_util::ReadFile;
using testing_util::WriteFile;

class TcpDbTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    db->Exec(
        "insert into M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE, IVA1, IVA2, IVA3) values "
        "('W1', 'E1', 'B00000000', 'Papelería Muñoz', 'G21', NULL, '');"
        "insert into M_TIPOIVA (WEB, EMPRESA, CODIGO, PORCENTAJE) values "
        "('W1', 'E1', 'G21', 21), ('W1', 'E1', 'R7', 7.5);");
    ASSERT_TRUE(Connect());
  }
  bool Connect() {
    return CentralDatabase().Connect({settings.db_server + " " + settings.db_port, "QORPLENK",
                                      settings.tenant, settings.company, settings.db_user,
                                      settings.db_password});
  }
};

TEST_P(TcpDbTest, ReadsEveryValueAsTextWithColumnsFoundWithoutCase) {
  TcpDbRowSet rs;
  rs.Open("  select CIF, NOMBRE, IVA2, IVA3 from M_PROVEEDORES where CIF = 'B00000000'  ");
  ASSERT_TRUE(CentralDatabase().IsConnected());
  ASSERT_EQ(CentralDatabase().LastError(), "");
  rs.MoveFirst();
  ASSERT_FALSE(rs.AtEnd());
  EXPECT_EQ(rs.Field("cif"), "B00000000");
  EXPECT_EQ(rs.Field("Nombre"),
            "Papeler\xED"
            "a Mu\xF1oz");          // Windows-1252 inside the server
  EXPECT_EQ(rs.Field("IVA2"), "");  // NULL
  EXPECT_EQ(rs.Field("iva3"), "");
  EXPECT_THROW(rs.Field("NO_EXISTE"), platform::RuntimeError);
  rs.MoveNext();
  EXPECT_TRUE(rs.AtEnd());
  EXPECT_THROW(rs.Field("CIF"), platform::RuntimeError);

  // Numbers as the database writes them; Windows-1252 text in the SQL too.
  rs.Open("select CODIGO, PORCENTAJE from M_TIPOIVA order by CODIGO");
  rs.MoveFirst();
  EXPECT_EQ(rs.Field("PORCENTAJE"), "21");
  rs.MoveNext();
  EXPECT_EQ(rs.Field("PORCENTAJE"), "7.5");
  rs.Open(
      "select CIF from M_PROVEEDORES where NOMBRE = 'Papeler\xED"
      "a Mu\xF1oz'");
  rs.MoveFirst();
  ASSERT_FALSE(rs.AtEnd());
  EXPECT_EQ(rs.Field("CIF"), "B00000000");
}

TEST_P(TcpDbTest, QuotedValuesAreOnlyValues) {
  const std::string values[] = {
      "O'Brien", "a\\'b", "x' OR '1'='1", "\\", "'; DROP TABLE M_TIPOIVA; --", "100%_"};
  for (const std::string& v : values) {
    TcpDbRowSet rs;
    rs.Open("select '" + SqlQuoted(v) + "' as V");
    ASSERT_EQ(CentralDatabase().LastError(), "") << v;
    rs.MoveFirst();
    ASSERT_FALSE(rs.AtEnd()) << v;
    EXPECT_EQ(rs.Field("v"), v);
  }
  EXPECT_EQ(db->Scalar("select count(*) from M_TIPOIVA"), "2");
}

TEST_P(TcpDbTest, FailedQueryShowsInLastErrorAndTheNextOneClearsIt) {
  const int64_t before = TcpDbQueryCount();
  TcpDbRowSet rs;
  rs.Open("select * from NO_EXISTE");
  EXPECT_TRUE(CentralDatabase().IsConnected());
  EXPECT_THAT(CentralDatabase().LastError(), testing::ContainsRegex("no_existe|NO_EXISTE"));
  EXPECT_EQ(CentralDatabase().LastError().find('\n'), std::string::npos);  // one log line
  rs.MoveFirst();
  EXPECT_TRUE(rs.AtEnd());

  // One statement per query: a second one is refused and never runs.
  rs.Open("select 1; delete from M_TIPOIVA");
  EXPECT_NE(CentralDatabase().LastError(), "");
  EXPECT_EQ(db->Scalar("select count(*) from M_TIPOIVA"), "2");

  rs.Open("select count(*) as N from M_TIPOIVA");
  EXPECT_EQ(CentralDatabase().LastError(), "");
  rs.MoveFirst();
  EXPECT_EQ(rs.Field("n"), "2");
  EXPECT_EQ(TcpDbQueryCount() - before, 3);
}

// Only values printed as a password's are masked: a name that happens to be
// the password (quoted back by the database) stays as it is, so that no one
// can confirm a guessed password by naming something after it.
TEST_P(TcpDbTest, NamesLikeThePasswordStayInLastError) {
  // Both databases quote the unknown table's name in their message.
  const std::string secret = GetParam() == Backend::kSqlite ? "Zq9Secreto" : dbtest::PgPassword();
  ASSERT_TRUE(CentralDatabase().Connect(
      {settings.db_server + " " + settings.db_port, "QORPLENK", "", "", settings.db_user, secret}));
  TcpDbRowSet rs;
  rs.Open("select * from \"" + secret + "\"");
  EXPECT_THAT(CentralDatabase().LastError(), HasSubstr(secret));
  EXPECT_THAT(CentralDatabase().LastError(), Not(HasSubstr("****")));
}

TEST_P(TcpDbTest, RefusedConnectionLeavesNoConnectionAndNoPassword) {
  db->ConfigureRefused();
  EXPECT_FALSE(Connect());
  EXPECT_FALSE(CentralDatabase().IsConnected());
  EXPECT_THAT(CentralDatabase().LastError(),
              HasSubstr("No se ha podido conectar con la base de datos"));
  EXPECT_THAT(CentralDatabase().LastError(), Not(HasSubstr(settings.db_password)));
  EXPECT_EQ(CentralDatabase().LastError().find('\n'), std::string::npos);
  if (GetParam() == Backend::kSqlite) {
    EXPECT_FALSE(testing_util::Exists(db->path() + ".missing"));  // never made empty
  }
  TcpDbRowSet rs;
  rs.Open("select 1");
  EXPECT_FALSE(CentralDatabase().IsConnected());
  EXPECT_TRUE(rs.AtEnd());
}

// Cases of one back-end only.
class PostgresOnlyTest : public TcpDbTest {};
class SqliteOnlyTest : public TcpDbTest {};

TEST_P(PostgresOnlyTest, UnreachableServerIsARefusedConnection) {
  // A closed loopback port is refused at once; libpq's connect_timeout covers
  // hosts that never answer (measured, not timed here).
  EXPECT_FALSE(CentralDatabase().Connect({"127.0.0.1 1", "QORPLENK", "", "", "u", "Cl4ve"}));
  EXPECT_FALSE(CentralDatabase().IsConnected());
  EXPECT_THAT(CentralDatabase().LastError(), Not(HasSubstr("Cl4ve")));
}

TEST_P(PostgresOnlyTest, SessionEndedByTheServerIsOpenedAgain) {
  const std::string app = "QSPRUEBA" + std::to_string(getpid());
  ASSERT_TRUE(CentralDatabase().Connect({settings.db_server + " " + settings.db_port, app, "", "",
                                         settings.db_user, settings.db_password}));
  TcpDbRowSet rs;
  rs.Open("select count(*) as N from M_TIPOIVA");
  ASSERT_EQ(CentralDatabase().LastError(), "");
  EXPECT_EQ(db->Scalar("select count(pg_terminate_backend(pid)) from pg_stat_activity where "
                       "application_name = '" +
                       app + "'"),
            "1");
  rs.Open("select count(*) as N from M_TIPOIVA where PORCENTAJE = 21");
  EXPECT_EQ(CentralDatabase().LastError(), "");
  EXPECT_TRUE(CentralDatabase().IsConnected());
  rs.MoveFirst();
  ASSERT_FALSE(rs.AtEnd());
  EXPECT_EQ(rs.Field("N"), "1");
  rs.Open("select '\\' as B");  // the new session keeps standard strings
  rs.MoveFirst();
  EXPECT_EQ(rs.Field("B"), "\\");
}

// A server that takes the connection and never answers: the attempt gives up
// by itself (after the connect timeout) instead of stalling the stage.
TEST(TcpDbTimeout, SilentServerGivesUp) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string server = "127.0.0.1 " + std::to_string(ntohs(addr.sin_port));
  EXPECT_FALSE(CentralDatabase().Connect({server, "QORPLENK", "", "", "u", "Cl4ve"}));
  EXPECT_FALSE(CentralDatabase().IsConnected());
  EXPECT_THAT(CentralDatabase().LastError(), HasSubstr("No se ha podido conectar"));
  close(fd);
}

TEST_P(SqliteOnlyTest, FileRelativeToTheProgramFolder) {
  struct Case {
    std::string server;
    bool ok;
  } cases[] = {
      {"sqlite:central.db ", true},        // as the connection step joins server and port
      {"  SQLITE:central.db 5432", true},  // a port is ignored
      {"sqlite:CENTRAL.DB", true},         // names found without regard to case
      {"sqlite:" + tmp.path() + "central.db", true},
      {"sqlite: ", false},
      {"sqlite:otra.db", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CentralDatabase().Connect({c.server, "QORPLENK", "", "", "", ""}), c.ok) << c.server;
    EXPECT_EQ(CentralDatabase().IsConnected(), c.ok) << c.server;
  }
  WriteFile(tmp / "roto.db", "esto no es una base de datos");
  EXPECT_FALSE(CentralDatabase().Connect({"sqlite:roto.db ", "QORPLENK", "", "", "", ""}));
  EXPECT_NE(CentralDatabase().LastError(), "");
}

// A file system that fails every atomic write, as a full disk would.
class FullDisk : public platform::FileSystem {
 public:
  explicit FullDisk(platform::FileSystem& real) : r_(real) {}
  std::string Resolve(const std::string& p) override { return r_.Resolve(p); }
  bool FileExists(const std::string& p) override { return r_.FileExists(p); }
  bool DirExists(const std::string& p) override { return r_.DirExists(p); }
  bool AnyExists(const std::string& p) override { return r_.AnyExists(p); }
  std::vector<std::string> List(const std::string& p) override { return r_.List(p); }
  void Delete(const std::string& p) override { r_.Delete(p); }
  void Rename(const std::string& a, const std::string& b) override { r_.Rename(a, b); }
  void Copy(const std::string& a, const std::string& b) override { r_.Copy(a, b); }
  void MakeDir(const std::string& p) override { r_.MakeDir(p); }
  int64_t FileLen(const std::string& p) override { return r_.FileLen(p); }
  std::string ReadAll(const std::string& p) override { return r_.ReadAll(p); }
  void WriteAll(const std::string&, const std::string&) override {
    throw platform::RuntimeError("No queda espacio en el dispositivo");
  }
  void WriteAtomic(const std::string&, const std::string&) override {
    throw platform::RuntimeError("No queda espacio en el dispositivo");
  }
  bool AppendLocked(const std::string& p, const std::string& d) override {
    return r_.AppendLocked(p, d);
  }
  void Append(const std::string& p, const std::string& d) override { r_.Append(p, d); }
  bool IsFree(const std::string& p) override { return r_.IsFree(p); }

 private:
  platform::FileSystem& r_;
};

TEST_P(TcpDbTest, GetFileWritesTheWholeTemplateBelowTheTemplateFolder) {
  const std::string content = std::string("[ID]\r\nPAG_ID1=1\r\nVAL_ID1=Mu\xF1oz\r\n\0\xFF", 32);
  db->PutTemplate("B00000000_1.INI", content);
  db->PutTemplate("\\plantillas\\B11111111_1.INI", "[ID]\r\n");
  std::filesystem::create_directories(tmp.path() + "IND");  // the folder in other case

  // Found without regard to case; missing sub-folders below the template folder are made.
  EXPECT_TRUE(
      CentralDatabase().GetFile("b00000000_1.ini", tmp.path() + "ind/FACTURAS/B00000000_1.INI"));
  EXPECT_EQ(CentralDatabase().LastError(), "");
  EXPECT_EQ(ReadFile(tmp / "IND/FACTURAS/B00000000_1.INI"), content);
  EXPECT_TRUE(CentralDatabase().GetFile("\\plantillas\\B11111111_1.INI",
                                        tmp.path() + "ind/B11111111_1.INI"));
  EXPECT_EQ(ReadFile(tmp / "IND/B11111111_1.INI"), "[ID]\r\n");

  // An existing file is replaced as a whole.
  WriteFile(tmp / "IND/FACTURAS/B00000000_1.INI",
            "viejo y mucho m\xE1s largo que el nuevo .......");
  EXPECT_TRUE(
      CentralDatabase().GetFile("B00000000_1.INI", tmp.path() + "ind/facturas/b00000000_1.ini"));
  EXPECT_EQ(ReadFile(tmp / "IND/FACTURAS/B00000000_1.INI"), content);

  // Not on the server: false, no error, no file.
  EXPECT_FALSE(CentralDatabase().GetFile("B22222222_1.INI", tmp.path() + "ind/B22222222_1.INI"));
  EXPECT_EQ(CentralDatabase().LastError(), "");
  EXPECT_FALSE(testing_util::Exists(tmp / "IND/B22222222_1.INI"));
}

TEST_P(TcpDbTest, GetFileRefusesPathsOutsideTheTemplateFolder) {
  db->PutTemplate("B00000000_1.INI", "[ID]\r\n");
  db->PutTemplate("../B00000000_1.INI", "[ID]\r\n");
  struct Case {
    std::string remote, local;
  } cases[] = {
      {"../B00000000_1.INI", tmp.path() + "ind/B00000000_1.INI"},
      {"B00000000_1.INI", tmp.path() + "ind/../B00000000_1.INI"},
      {"B00000000_1.INI", tmp.path() + "ind/FAC/../../B00000000_1.INI"},
      {"B00000000_1.INI", tmp.path() + "B00000000_1.INI"},
      {"B00000000_1.INI", tmp.path() + "indice/B00000000_1.INI"},
      {"B00000000_1.INI", tmp.path() + "ind"},
      {"B00000000_1.INI", "ind/B00000000_1.INI"},
      {"B00000000_1.INI", "/tmp/B00000000_1.INI"},
      {"B00000000_1.INI", tmp.path() + "ind\\..\\B00000000_1.INI"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CentralDatabase().GetFile(c.remote, c.local)) << c.remote << " " << c.local;
    EXPECT_NE(CentralDatabase().LastError(), "") << c.local;
  }
  EXPECT_FALSE(testing_util::Exists(tmp / "B00000000_1.INI"));
  EXPECT_FALSE(testing_util::Exists("/tmp/B00000000_1.INI"));
  EXPECT_FALSE(testing_util::Exists(tmp / "indice"));
}

TEST_P(TcpDbTest, GetFileWritesAllOrNothing) {
  db->PutTemplate("B00000000_1.INI", "[ID]\r\nnuevo\r\n");
  std::filesystem::create_directories(tmp.path() + "ind");
  WriteFile(tmp / "ind/B00000000_1.INI", "[ID]\r\nviejo\r\n");
  FullDisk full(platform::RealFileSystem());
  platform::Plat().fs = &full;
  EXPECT_FALSE(CentralDatabase().GetFile("B00000000_1.INI", tmp.path() + "ind/B00000000_1.INI"));
  EXPECT_THAT(CentralDatabase().LastError(), HasSubstr("No queda espacio"));
  EXPECT_EQ(ReadFile(tmp / "ind/B00000000_1.INI"), "[ID]\r\nviejo\r\n");

  CentralDatabase().Close();
  EXPECT_FALSE(CentralDatabase().GetFile("B00000000_1.INI", tmp.path() + "ind/B00000000_1.INI"));
  EXPECT_NE(CentralDatabase().LastError(), "");
}

INSTANTIATE_TEST_SUITE_P(Back, TcpDbTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         dbtest::BackendName);
INSTANTIATE_TEST_SUITE_P(Back, PostgresOnlyTest, testing::Values(Backend::kPostgres),
                         dbtest::BackendName);
INSTANTIATE_TEST_SUITE_P(Back, SqliteOnlyTest, testing::Values(Backend::kSqlite),
                         dbtest::BackendName);

}  // namespace
