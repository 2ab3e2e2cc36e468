#include "config/entorno.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/process.h"
#include "testing/config_fixture.h"
#include "testing/test_util.h"
#include "testing/wait.h"

namespace {

using testing_util::WriteFile;

class EntornoTest : public ConfigTest {
 protected:
  bool Load(const std::string& text) {
    WriteFile(tmp_ / "ENTORNO.INI", text);
    return LoadEnvironmentFile();
  }
};

// A line with the key padded to ten columns.
std::string L(const std::string& key, const std::string& value) {
  return key + std::string(10 - key.size(), ' ') + value + "\r\n";
}

TEST_F(EntornoTest, KeysConversionsAndDefaults) {
  ASSERT_TRUE(Load(L("GS_OCRDIR", "  /srv/ocr  ") + L("WEB", "T01  ") + L("OCRSESION", "02") +
                   L("OCR_!UTF8", "1") + L("OCRMODO", " 2.5") + L("GS_OCRMAX", "&H10") +
                   L("OCRNOMERGE", "1.50") + L("DSCAN2PDF", "c:\\scan2pdf") +
                   L("DSCAN2BD", "/srv/bd/") + L("GS_GRID", " 2,5 ") + L("OCR_ACTIVO", "1.000") +
                   L("GS_LOCAL", "3") + L("WEB_DIRID", " /web ") + L("GRID_DOCU", "   ") +
                   L("GS_OCRF", " qorscan-ocr  -w") + L("FINE_END", " 900 ") +
                   L("RUNWAITMAX", "30") + "gs_ocrnv   x\r\n" + L("OCRVER", " v ") +
                   L("OCRSESION", "03") /* the last line of a key wins */));
  struct Case {
    const std::string& global;
    std::string value;
  } cases[] = {
      {settings.ocr_folder, "/srv/ocr/"},
      {settings.tenant, "T01  "},  // as written: trailing spaces kept
      {settings.ocr_session, "3"},
      {settings.one_image_per_area, "1,5"},
      {settings.work_queue_folder, "c:\\scan2pdf/"},
      {settings.connection_log_folder, "/srv/bd/"},
      {settings.web_id_folder, "/web/"},
      {settings.api_id_folder, "/web/"},  // empty: takes WEB_DIRID
      {settings.grid_documents, "M_FACTURAS_RECIBIDAS"},
      {settings.engine_command, " qorscan-ocr  -w"},
      {settings.engine_max_age, "900"},
      {settings.gs_ocrnv, "x"},
      {settings.engine_window_title, "v"},
      {settings.db_server, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.global, c.value);
  EXPECT_EQ(settings.engine_texts_not_utf8, 1);
  EXPECT_EQ(settings.engine_on_demand, 2);  // halves to even
  EXPECT_EQ(settings.engine_batch_size, 16);
  EXPECT_EQ(settings.gs_grid, 2);  // Spanish form, halves to even
  EXPECT_EQ(settings.ocr_active, 1000);
  EXPECT_EQ(settings.gs_local, 3);
  EXPECT_EQ(settings.child_wait_seconds, 30);
}

TEST_F(EntornoTest, DefaultsWhenKeysAreMissing) {
  ASSERT_TRUE(Load(L("WEB_DIRID", "/web") + L("API_DIRID", "/api") + L("RUNWAITMAX", "0")));
  EXPECT_EQ(settings.ocr_session, "1");
  EXPECT_EQ(settings.engine_max_age, "600");
  EXPECT_EQ(settings.grid_documents, "M_FACTURAS_RECIBIDAS");
  EXPECT_EQ(settings.api_id_folder, "/api/");
  EXPECT_EQ(settings.one_image_per_area, "");
  EXPECT_EQ(settings.ocr_folder, "");
  EXPECT_EQ(settings.child_wait_seconds, 600);
  ResetSettings();
  ASSERT_TRUE(Load(L("OCRSESION", "abc") + L("GS_OCRDIR", "   ")));
  EXPECT_EQ(settings.ocr_session, "0");
  EXPECT_EQ(settings.ocr_folder, "");  // blanks only: no folder, never the root
}

// MULTISERVIDOR does not fit the ten key columns: it is written whole, a
// blank, then its value; "MULTISERVIDORX 1" is no such key.
TEST_F(EntornoTest, LongKeyIsWrittenWholeBeforeItsValue) {
  struct Case {
    std::string line;
    int value;
  } cases[] = {{"MULTISERVIDOR 1\r\n", 1},   {"multiservidor\t 1\r\n", 1},
               {"MULTISERVIDOR   0\r\n", 0}, {"MULTISERVIDORX 1\r\n", 0},
               {"MULTISERVIDOR\r\n", 0},     {"MULTISERVI1\r\n", 0}};
  for (const Case& c : cases) {
    ResetSettings();
    ASSERT_TRUE(Load(c.line));
    EXPECT_EQ(settings.several_servers, c.value) << c.line;
  }
}

TEST_F(EntornoTest, LineSyntax) {
  ASSERT_TRUE(
      Load("# GS_OCRDIR /comentario\r\n"
           "X\r\n"
           " #TEST    1\r\n"         // not a comment: the key "#TEST" matches nothing
           "GS_OCRDIR=/srv/ocr\r\n"  // an equals sign is part of the ten columns
           "PLAFAC\r\n"              // a key without value
           "gs_ocrf   motor\n"       // lone LF
           "empresa   E1\r"          // lone CR
           "QORP      1"));          // no line end at all
  EXPECT_EQ(settings.ocr_folder, "");
  EXPECT_EQ(settings.trace_all, "");
  EXPECT_EQ(settings.supplier_plan_rules, "");
  EXPECT_EQ(settings.engine_command, "motor");
  EXPECT_EQ(settings.company, "E1");
  EXPECT_EQ(settings.skip_page_ocr, 1);
  EXPECT_EQ(TraceLog().find("W_Var("), std::string::npos);  // TEST never set: lines not traced
}

TEST_F(EntornoTest, AFailingValueStopsTheLoading) {
  struct Case {
    std::string line;
    const char* message;
  } cases[] = {
      {L("QORP", "300"), "Desbordamiento"},
      {L("OCR_!UTF8", "-1"), "Desbordamiento"},
      {L("GS_OCRMAX", "40000"), "Desbordamiento"},
      {L("GS_GRID", "abc"), "No coinciden los tipos"},
      {L("OCR_ACTIVO", ""), "No coinciden los tipos"},
      {"OCR_ACTIVO\r\n", "No coinciden los tipos"},
  };
  for (const Case& c : cases) {
    ResetSettings();
    ResetLogs();
    std::remove((tmp_ / "qorscan.log").c_str());
    EXPECT_FALSE(Load(L("GS_OCRDIR", "/srv/ocr") + L("WEB", "W") + c.line + L("EMPRESA", "E")))
        << c.line;
    EXPECT_EQ(settings.tenant, "W");
    EXPECT_EQ(settings.company, "");             // after the failing line: not read
    EXPECT_EQ(settings.ocr_folder, "/srv/ocr");  // the after-reading rules did not run
    EXPECT_EQ(settings.engine_max_age, "");
    EXPECT_EQ(settings.ocr_session, "");
    std::string log = TraceLog();
    EXPECT_NE(log.find("|Error_FPBL0010_CARGAR_ENTORNO_INI::" + std::string(c.message) + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("PBL_MOVE_SVR("), std::string::npos);
  }
  ResetLogs();
  std::remove((tmp_ / "ENTORNO.INI").c_str());
  EXPECT_FALSE(LoadEnvironmentFile());
  EXPECT_NE(TraceLog().find("Error_FPBL0010_CARGAR_ENTORNO_INI::No se puede abrir"),
            std::string::npos);
}

TEST_F(EntornoTest, TraceLinesOnceTestIsRead) {
  ASSERT_TRUE(Load(L("WEB", "antes") + L("TEST", "1") + L("MOVE_SVR", "srv") + L("MOVE_ID", "7") +
                   L("DSCAN2PDF", "/q") + L("DSCAN2BD", "/bd")));
  std::string log = TraceLog();
  EXPECT_EQ(log.find("antes"), std::string::npos);
  // The TEST line itself is traced before it is stored: it is not written.
  EXPECT_EQ(log,
            "20110131|090507|Cargar_ENTORNO:W_Var(MOVE_SVR), W_Val(srv)Linea->MOVE_SVR  srv\r\n"
            "20110131|090507|Cargar_ENTORNO:W_Var(MOVE_ID), W_Val(7)Linea->MOVE_ID   7\r\n"
            "20110131|090507|Cargar_ENTORNO:W_Var(DSCAN2PDF), W_Val(/q)Linea->DSCAN2PDF /q\r\n"
            "20110131|090507|Cargar_ENTORNO:W_Var(DSCAN2BD), W_Val(/bd)Linea->DSCAN2BD  /bd\r\n"
            "20110131|090507|Cargar_ENTORNO:PBL_MOVE_SVR(srv)\r\n"
            "20110131|090507|Cargar_ENTORNO:PBL_MOVE_ID(7)\r\n"
            "20110131|090507|Cargar_ENTORNO:PBL_PATH_SCAN2PDF(/q/)\r\n"
            "20110131|090507|Cargar_ENTORNO:PBL_PATH_SCAN2BD(/bd/)\r\n");
  ResetSettings();
  std::remove((tmp_ / "qorscan.log").c_str());
  ASSERT_TRUE(Load(L("WEB", "x")));  // without TEST only the four summary lines
  EXPECT_EQ(TraceLog(),
            "20110131|090507|Cargar_ENTORNO:PBL_MOVE_SVR()\r\n"
            "20110131|090507|Cargar_ENTORNO:PBL_MOVE_ID()\r\n"
            "20110131|090507|Cargar_ENTORNO:PBL_PATH_SCAN2PDF()\r\n"
            "20110131|090507|Cargar_ENTORNO:PBL_PATH_SCAN2BD()\r\n");
}

TEST_F(EntornoTest, PasswordsNeverShownNorExported) {
  platform::UnsetEnv("TCP_PASS");
  platform::UnsetEnv("move_pwd");
  ASSERT_TRUE(Load(L("TEST", "999") + L("TCP_PASS", "S3creto!") + L("move_pwd", "Clave 2") +
                   L("TCP_USU", "qorscan") + L("Mi_Var", "  valor ")));
  EXPECT_EQ(settings.db_password, "S3creto!");
  EXPECT_EQ(settings.move_password, "Clave 2");
  std::string log = TraceLog();
  EXPECT_EQ(log.find("S3creto"), std::string::npos) << log;
  EXPECT_EQ(log.find("Clave 2"), std::string::npos) << log;
  EXPECT_NE(log.find("Cargar_ENTORNO:W_Var(TCP_PASS), W_Val(****)Linea->TCP_PASS  ****\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("Cargar_ENTORNO:W_Var(move_pwd), W_Val(****)Linea->move_pwd  ****\r\n"),
            std::string::npos);
  // TEST 999: every line also goes to the error reporter.
  EXPECT_NE(log.find("| : FPBL0010_CARGAR_ENTORNO:W_Var(TCP_PASS), W_Val(****)"),
            std::string::npos);
  EXPECT_NE(log.find("| : FPBL0010_CARGAR_ENTORNO:W_Var(TCP_USU), W_Val(qorscan)"),
            std::string::npos);

  EXPECT_FALSE(platform::HasEnv("TCP_PASS"));
  EXPECT_FALSE(platform::HasEnv("move_pwd"));
  EXPECT_EQ(platform::GetEnv("TCP_USU"), "qorscan");
  EXPECT_EQ(platform::GetEnv("Mi_Var"), "  valor ");  // key not upper-cased, value as written
  EXPECT_FALSE(platform::HasEnv("MI_VAR"));
}

// libpq's password and password file: secrets like TCP_PASS, kept in the
// server's own environment for libpq and out of every child's.
TEST_F(EntornoTest, LibpqSecretsReachLibpqButNoChild) {
  ASSERT_TRUE(Load(L("TEST", "999") + L("PGPASSWORD", "Pg5ecreto") +
                   L("PGPASSFILE", "/srv/pgpass-Fichero") + L("PGDATABASE", "qorscan")));
  std::string log = TraceLog();
  EXPECT_EQ(log.find("Pg5ecreto"), std::string::npos) << log;
  EXPECT_EQ(log.find("pgpass-Fichero"), std::string::npos) << log;
  EXPECT_NE(log.find("W_Var(PGPASSWORD), W_Val(****)"), std::string::npos) << log;
  EXPECT_EQ(platform::GetEnv("PGPASSWORD"), "Pg5ecreto");
  EXPECT_EQ(platform::GetEnv("PGPASSFILE"), "/srv/pgpass-Fichero");

  testing_util::TempDir dir;
  const std::string out = dir / "env.txt";
  platform::ProcessRunner& runner = platform::RealProcessRunner();
  int64_t pid = runner.Start("env >" + platform::ShellQuote(out));
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(testing_util::WaitUntil([&] { return !runner.IsRunning(pid); }, "el fin de env"));
  const std::string env = testing_util::ReadFile(out);
  EXPECT_NE(env.find("PGDATABASE=qorscan"), std::string::npos);
  EXPECT_EQ(env.find("PGPASSWORD"), std::string::npos) << env;
  EXPECT_EQ(env.find("PGPASSFILE"), std::string::npos) << env;
  platform::UnsetEnv("PGPASSWORD");
  platform::UnsetEnv("PGPASSFILE");
  platform::UnsetEnv("PGDATABASE");
}

}  // namespace
