#include "runtime/logs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <stdexcept>

#include <csignal>

#include "platform/environment.h"
#include "platform/error.h"
#include "platform/faulty_file_system.h"
#include "platform/file_lock.h"
#include "platform/messages.h"
#include "testing/config_fixture.h"

namespace {

using testing_util::ReadFile;

using LogsTest = ConfigTest;

TEST_F(LogsTest, TraceLineIsDueByLevelOrTest) {
  struct Case {
    const char* test;
    int16_t level;
    bool due;
  } cases[] = {
      {"", 0, false}, {"0", 0, false}, {"abc", 0, false}, {"", 1, true},    {"0", -1, true},
      {"1", 0, true}, {" 1", 0, true}, {"-2", 0, true},   {"0.5", 0, true}, {"999", 0, true},
  };
  std::string expected;
  for (const Case& c : cases) {
    settings.trace_all = c.test;
    EXPECT_EQ(AddTraceLine("Cargar_ENTORNO", c.level, std::string("t") + c.test), c.due) << c.test;
    if (c.due) expected += std::string("20110131|090507|Cargar_ENTORNO:t") + c.test + "\r\n";
  }
  EXPECT_EQ(TraceLog(), expected);
}

TEST_F(LogsTest, TraceLogPlaces) {
  clock_.Set({2024, 3, 7, 23, 4, 5});
  server_state.temp_folder =
      tmp_.path().substr(0, tmp_.path().size() - 1);  // no trailing separator
  EXPECT_TRUE(AddTraceLine("L", 1, "a|b:c"));
  EXPECT_EQ(TraceLog(), "20240307|230405|L:a|b:c\r\n");

  // No TEMP folder recorded: the environment's TEMP folder, never the root.
  std::string saved = platform::GetEnv("TEMP");
  platform::SetEnv("TEMP", tmp_ / "otro");
  mkdir((tmp_ / "otro").c_str(), 0777);
  server_state.temp_folder.clear();
  EXPECT_TRUE(AddTraceLine("L", 1, "x"));
  EXPECT_EQ(ReadFile(tmp_ / "otro/qorscan.log"), "20240307|230405|L:x\r\n");
  if (saved.empty())
    platform::UnsetEnv("TEMP");
  else
    platform::SetEnv("TEMP", saved);

  // A TEMP folder that does not exist: the line is lost, the call still true.
  server_state.temp_folder = tmp_ / "no_existe/";
  EXPECT_TRUE(AddTraceLine("L", 1, "x"));
}

TEST_F(LogsTest, LockedTraceLogLosesTheLineSilently) {
  testing_util::WriteFile(tmp_ / "qorscan.log", "");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    platform::HeldLock lock;
    lock.Acquire(tmp_ / "qorscan.log", false);
    if (write(ready[1], "y", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_TRUE(AddTraceLine("L", 1, "perdida"));
  ReportError("fallo", 16, "Error_X");  // nothing, and no failure
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(TraceLog(), "");
  EXPECT_TRUE(AddTraceLine("L", 1, "escrita"));
  EXPECT_EQ(TraceLog(), "20110131|090507|L:escrita\r\n");
}

TEST_F(LogsTest, FailingTraceWriteGoesToTheErrorReporter) {
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  platform::Plat().fs = &fs;
  fs.FailNth(platform::FaultyFileSystem::Op::kWrite, 1, ENOSPC);
  EXPECT_FALSE(AddTraceLine("L", 1, "x"));
  std::string log = TraceLog();
  EXPECT_EQ(log.rfind("20110131|090507|Error_Trace_Add::", 0), 0u) << log;
  EXPECT_NE(log.find("No queda espacio en el dispositivo\r\n"), std::string::npos) << log;
  // A full disk also under the reporter: nothing written, nothing thrown.
  fs.FailNth(platform::FaultyFileSystem::Op::kWrite, 1, ENOSPC, -1);
  EXPECT_FALSE(AddTraceLine("L", 1, "y"));
  ReportError("z", 16, "Error_Z");
  EXPECT_EQ(TraceLog(), log);
}

TEST_F(LogsTest, ErrorReporterKeepsEachReportOnceWithItsRepeatCount) {
  settings.trace_all = "0";  // reports are written whatever TEST says
  for (int i = 0; i < 120; ++i) {
    ReportError("No existe el archivo", 16, "Error_FPBL_0100_REVISA_YAo");
    if (i % 2 == 0) ReportError("Permiso denegado", 16, "Error_FP300_CARGAR_IDX:");
  }
  for (int i = 0; i < 3; ++i) ReportError("Aviso", 64, "Error_Main");
  ReportError("Otro", 16, "Error_Main");
  EXPECT_EQ(
      TraceLog(),
      "20110131|090507|Error_FPBL_0100_REVISA_YAo:No existe el archivo\r\n"
      "20110131|090507|Error_FP300_CARGAR_IDX::Permiso denegado\r\n"
      "20110131|090507|Error_FPBL_0100_REVISA_YAo:No existe el archivo (repetido 10 veces)\r\n"
      "20110131|090507|Error_FP300_CARGAR_IDX::Permiso denegado (repetido 10 veces)\r\n"
      "20110131|090507|Error_FPBL_0100_REVISA_YAo:No existe el archivo (repetido 100 veces)\r\n"
      "20110131|090507|Error_Main:Aviso\r\n"
      "20110131|090507|Error_Main:Otro\r\n");
  // At the stop, the counts not yet written.
  clock_.Advance(60);
  FlushErrorRepeats();
  FlushErrorRepeats();
  std::string log = TraceLog();
  std::string tail = log.substr(log.find("Error_Main:Otro\r\n") + 17);
  EXPECT_EQ(
      tail,
      "20110131|090607|Error_FP300_CARGAR_IDX::Permiso denegado (repetido 60 veces)\r\n"
      "20110131|090607|Error_FPBL_0100_REVISA_YAo:No existe el archivo (repetido 120 veces)\r\n"
      "20110131|090607|Error_Main:Aviso (repetido 3 veces)\r\n");
  // After an hour without it in the log, a report comes back with its count.
  std::string before = TraceLog();
  clock_.Advance(3600);
  ReportError("Aviso", 64, "Error_Main");
  ReportError("Aviso", 64, "Error_Main");
  EXPECT_EQ(TraceLog().substr(before.size()),
            "20110131|100607|Error_Main:Aviso (repetido 4 veces)\r\n");
}

// Secret values are masked where they are printed as a secret's value, and
// nowhere else: with the password "cola" every queue path stays readable.
TEST_F(LogsTest, PasswordValuesAreMaskedWhereTheyArePrinted) {
  settings.db_password = "cola";
  settings.connection_log_folder = tmp_.path();
  const std::pair<const char*, const char*> cases[] = {
      {"password=S3creto user=x; otra", "password=**** user=x; otra"},
      {"host=h PASSWORD = 'S3 creto'", "host=h PASSWORD = '****'"},
      {"Password: S3creto", "Password: ****"},
      {"TCP_PASS  cola", "TCP_PASS  ****"},
      {"W_Var(PGPASSWORD), W_Val(****)Linea->PGPASSWORD x y",
       "W_Var(PGPASSWORD), W_Val(****)Linea->PGPASSWORD ****"},
      {"pgpassfile=/root/.pgpass", "pgpassfile=****"},
      {"MOVE_PWD(abc) fin", "MOVE_PWD(****) fin"},
      {"/srv/cola/f1.txt cola", "/srv/cola/f1.txt cola"},
      {"FATAL: password authentication failed for user \"q\"",
       "FATAL: password authentication failed for user \"q\""},
      {"PBL_TCP_PASS(x) XPASSWORD=y mypassword", "PBL_TCP_PASS(x) XPASSWORD=y mypassword"},
      {"password=", "password="},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(MaskSecrets(in), want) << in;

  ReportError("fallo de conexion: password=S3creto en /srv/cola/", 16, "Error_X");
  AddTraceLine("L", 1, "TCP_PASS S3creto");
  AddConnectionLogLine("password=S3creto", "Error_PBLF_N0500_CONECTAR_TCPBD. w_debug(3)");
  std::string all = TraceLog() + ReadFile(tmp_ / "LOG/korveld.log");
  EXPECT_EQ(all.find("S3creto"), std::string::npos) << all;
  EXPECT_NE(all.find("password=**** en /srv/cola/"), std::string::npos) << all;
}

// A document name with a line feed cannot forge a line of its own, and ESC
// and BEL never reach the logs raw.
TEST_F(LogsTest, ControlCharactersAreShownEscaped) {
  settings.connection_log_folder = tmp_.path();
  const std::string name = "doc\n20991231|235959|Error_Main:FORGED LINE\r\x1b[2J\x07\t\x7f.idx";
  const std::string shown =
      "doc\\n20991231|235959|Error_Main:FORGED LINE\\r\\x1B[2J\\x07\\t\\x7F.idx";
  ReportError("No se pudo leer " + name, 16, "Error_X");
  AddTraceLine("L", 1, name);
  AddConnectionLogLine(name, "Error_\nY");
  const std::string trace = TraceLog();
  EXPECT_EQ(trace, "20110131|090507|Error_X:No se pudo leer " + shown + "\r\n" +
                       "20110131|090507|L:" + shown + "\r\n");
  const std::string conn = ReadFile(tmp_ / "LOG/korveld.log");
  EXPECT_NE(conn.find(" | Error_\\nY | " + shown + "\r\n"), std::string::npos) << conn;
  EXPECT_EQ(std::count(conn.begin(), conn.end(), '\n'), 1) << conn;
}

TEST_F(LogsTest, ConnectionLog) {
  settings.connection_log_folder =
      tmp_ / "bd";  // does not exist yet: the LOG folder cannot be made
  AddConnectionLogLine("primero", "Error_A");
  EXPECT_FALSE(testing_util::Exists(tmp_ / "bd"));
  mkdir((tmp_ / "bd").c_str(), 0777);
  AddConnectionLogLine("segundo", "Error_B");
  clock_.Set({2011, 2, 3, 14, 0, 9});
  AddConnectionLogLine("tercero", "Error_C");
  EXPECT_EQ(ReadFile(tmp_ / "bd/LOG/korveld.log"),
            "31/01/2011 9:05:07 | Error_B | segundo\r\n"
            "3/02/2011 14:00:09 | Error_C | tercero\r\n");

  // An existing log folder of another case is used; the path, once settled, stays.
  ResetLogs();
  mkdir((tmp_ / "bd2").c_str(), 0777);
  mkdir((tmp_ / "bd2/log").c_str(), 0777);
  settings.connection_log_folder = tmp_ / "bd2/";
  AddConnectionLogLine("uno", "L");
  settings.connection_log_folder = tmp_ / "bd";
  AddConnectionLogLine("dos", "L");
  EXPECT_EQ(ReadFile(tmp_ / "bd2/log/korveld.log"),
            "3/02/2011 14:00:09 | L | uno\r\n"
            "3/02/2011 14:00:09 | L | dos\r\n");
}

// A failing step is reported under its label with the failure's Spanish
// text, after its cleanup and in the words its message gives; the call gives
// the failure value. A step that runs through gives its own value and
// reports nothing.
TEST_F(LogsTest, RunReportedReportsAFailureAndGivesItsFailureValue) {
  std::string log_at_cleanup = "(no ha corrido)";
  const OnFailure on_failure = {
      .cleanup = [&] { log_at_cleanup = TraceLog(); },
      .message = [](const std::string& failure) { return "Documento D: " + failure + " (x)"; }};
  EXPECT_EQ(RunReported("Error_A:", std::string("fallo"), on_failure,
                        []() -> std::string { throw platform::RuntimeError("Permiso denegado"); }),
            "fallo");
  EXPECT_EQ(log_at_cleanup, "");  // the cleanup ran before the report
  EXPECT_EQ(TraceLog(), "20110131|090507|Error_A::Documento D: Permiso denegado (x)\r\n");

  // The C++ library's failures are reported by their Spanish text.
  EXPECT_EQ(RunReported("Error_B", 0, [] { return std::string().at(1) == 'x' ? 7 : 8; }), 0);
  bool ran = false;
  EXPECT_FALSE(RunReported("Error_C", [&] {
    ran = true;
    throw std::length_error("vector");
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(TraceLog().substr(TraceLog().find("\n") + 1),
            Es("20110131|090507|Error_B:Subíndice fuera del intervalo\r\n"
               "20110131|090507|Error_C:Texto o lista demasiado largos\r\n"));

  // Through without a report: its own value, no cleanup.
  const std::string before = TraceLog();
  log_at_cleanup = "(no ha corrido)";
  EXPECT_EQ(RunReported("Error_D", false, on_failure, [] { return true; }), true);
  EXPECT_EQ(RunReported("Error_D", std::string(), [] { return std::string("valor"); }), "valor");
  EXPECT_TRUE(RunReported("Error_D", on_failure, [] {}));
  EXPECT_EQ(log_at_cleanup, "(no ha corrido)");
  EXPECT_EQ(TraceLog(), before);

  // What is not a std::exception is not the step's failure to report.
  EXPECT_THROW(RunReported("Error_E", [] { throw 3; }), int);
  EXPECT_EQ(TraceLog(), before);
}

// What is said once is said again only after the memory is reset, as every
// test's reset of the process state does.
TEST(FirstTimeSaidTest, OnceUntilTheLogsAreReset) {
  ResetLogs();
  EXPECT_TRUE(FirstTimeSaid("Documento x: espera"));
  EXPECT_FALSE(FirstTimeSaid("Documento x: espera"));
  EXPECT_TRUE(FirstTimeSaid("Documento y: espera"));
  ResetLogs();
  EXPECT_TRUE(FirstTimeSaid("Documento x: espera"));
}

}  // namespace
