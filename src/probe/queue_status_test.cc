// The administrator's view of the work queue, on a small queue folder and
// trace log.
#include "probe/queue_status.h"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "testing/test_util.h"

namespace {

using testing_util::TempDir;
using testing_util::WriteFile;

// Sets both the access and the modification time, since the tests read a document's age from its
// file's time. The helper returns void because ASSERT_EQ may only be used in such a function; a
// failure here ends the helper, not the test that called it.
void Age(const std::string& path, int64_t mtime) {
  struct utimbuf t {
    static_cast<time_t>(mtime), static_cast<time_t>(mtime)
  };
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}

TEST(QueueStatusTest, CountsOldestAndLastErrors) {
  TempDir dir;
  // A fixed clock, handed to ReadQueueStatus below, makes the expected ages exact however long the
  // test takes.
  const int64_t now = 1800000000;
  // Two waiting for page OCR (the older one shown), one indexed; other files ignored.
  WriteFile(dir / "a.YAo", "");
  WriteFile(dir / "a.idx", "");
  // A lower-case extension and a second dot: it must count under ".YAo" and be shown as "b.1", so
  // only the last extension comes off the name.
  WriteFile(dir / "b.1.yao", "");
  WriteFile(dir / "c.YA3", "");
  WriteFile(dir / "c.txt", "");
  // The document first by name is the younger one, so taking the first name instead of the
  // earliest time would fail.
  Age(dir / "a.YAo", now - 90);
  Age(dir / "b.1.yao", now - 7500);
  Age(dir / "c.YA3", now - 3 * 86400 - 4 * 3600);
  std::string log;
  // Twelve errors against a limit of ten, so 0 and 1 must drop out. The last digit of the time
  // wraps: errors 10 and 11 carry 100000 and 100001, earlier than error 9's 100009, so "newest"
  // has to mean the position in the log, not the time printed.
  for (int i = 0; i < 12; ++i)
    log += "20261218|10000" + std::to_string(i % 10) + "|Error_FP300_CARGAR_IDX:fallo " +
           std::to_string(i) + "\r\n";
  // Being the last line, it would take the place of "fallo 11" if trace lines that are not errors
  // were counted.
  log += "20261218|110000|Cargar_ENTORNO:PBL_MOVE_ID(1)\r\n";
  WriteFile(dir / "qorscan.log", log);

  QueueStatus st = ReadQueueStatus(dir.path(), dir / "qorscan.log", now, 10);
  // Fatal, because the loop below indexes seven states; those without documents must be listed
  // too, with count 0 and no oldest name.
  ASSERT_EQ(st.states.size(), 7u);
  struct Want {
    const char* state;
    int64_t count;
    const char* oldest;
    int64_t age;
  } want[] = {{".YAo", 2, "b.1", 7500},
              {".YAp", 0, "", 0},
              {".YA1", 0, "", 0},
              {".YAu", 0, "", 0},
              {".YAv", 0, "", 0},
              {".YA2", 0, "", 0},
              {".YA3", 1, "c", 3 * 86400 + 4 * 3600}};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(want[i].state);
    EXPECT_EQ(st.states[i].state, want[i].state);
    EXPECT_EQ(st.states[i].count, want[i].count);
    EXPECT_EQ(st.states[i].oldest, want[i].oldest);
    EXPECT_EQ(st.states[i].oldest_age, want[i].age);
  }
  // The ten newest error reports, oldest first; other trace lines left out.
  ASSERT_EQ(st.last_errors.size(), 10u);
  EXPECT_NE(st.last_errors.front().find("fallo 2"), std::string::npos);
  EXPECT_NE(st.last_errors.back().find("fallo 11"), std::string::npos);

  std::string text = QueueStatusText(st);
  EXPECT_NE(text.find("b.1"), std::string::npos);
  // 7500 s = 2 × 3600 + 5 × 60, with the minutes padded to two digits.
  EXPECT_NE(text.find("2 h 05 min"), std::string::npos);
  EXPECT_NE(text.find("3 d 4 h"), std::string::npos);
  std::string json = QueueStatusJson(st);
  EXPECT_NE(json.find("\"estado\": \".YAo\", \"documentos\": 2, \"mas_antiguo\": \"b.1\""),
            std::string::npos)
      << json;
}

TEST(QueueStatusTest, MissingLogAndEmptyQueue) {
  TempDir dir;
  QueueStatus st = ReadQueueStatus(dir.path(), dir / "no-existe.log", 0);
  for (const QueueStateCount& c : st.states) EXPECT_EQ(c.count, 0) << c.state;
  EXPECT_TRUE(st.last_errors.empty());
  EXPECT_FALSE(st.trace_log_exists);
  EXPECT_NE(QueueStatusText(st).find("no existe el registro de trazas " + (dir / "no-existe.log")),
            std::string::npos);
}

// Characters (not bytes) before `what` in the UTF-8 line `line`.
size_t CharColumn(const std::string& line, const std::string& what) {
  size_t at = line.find(what), chars = 0;
  if (at == std::string::npos) return std::string::npos;
  // Skips UTF-8 continuation bytes (binary 10xxxxxx), so "Peña", five bytes long, counts as four
  // characters.
  for (size_t i = 0; i < at; ++i) chars += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return chars;
}

// Accented names and headings keep the columns in line on the terminal.
TEST(QueueStatusTest, ColumnsLineUpByCharacters) {
  QueueStatus st;
  st.queue_folder = "/cola/";
  st.trace_log = "/tmp/qorscan.log";
  // Meanings and names go in as Windows-1252 but are looked for below as UTF-8, so QueueStatusText
  // has to convert them. Padding the converted text by bytes would shift the second row:
  // "Peña-Ñandú-factura" holds three two-byte characters and would get three spaces too few.
  st.states = {{".YAo", platform::Utf8ToCp1252("esperan"), 2, "plain", 7500},
               {".YAv", platform::Utf8ToCp1252("áreas"), 1,
                platform::Utf8ToCp1252("Peña-Ñandú-factura"), 90},
               {".YA3", "indexados", 0, "", 0}};
  const std::string text = QueueStatusText(st);
  std::vector<std::string> lines;
  for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
    lines.push_back(text.substr(pos, end - pos));
  ASSERT_GE(lines.size(), 5u) << text;
  // Two lines come before the headings; the rows follow from index 3 in the order of st.states.
  const std::string& header = lines[2];
  const size_t age_col = CharColumn(header, "Antigüedad");
  ASSERT_NE(age_col, std::string::npos) << text;
  struct Row {
    size_t line;
    const char* age;  // nullptr: "-", as the oldest name before it
    const char* meaning;
  } rows[] = {{3, "2 h 05 min", "esperan"}, {4, "1 min 30 s", "áreas"}, {5, nullptr, "indexados"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(lines[r.line]);
    // In the row without documents a search for "-" would stop at the oldest name's dash, so only
    // its meaning column is checked.
    if (r.age) {
      EXPECT_EQ(CharColumn(lines[r.line], r.age), age_col);
    }
    // The age column is 15 characters wide: "2 h 05 min" takes 10 and leaves 5 of padding.
    EXPECT_EQ(CharColumn(lines[r.line], r.meaning), age_col + 15);
  }
  EXPECT_EQ(CharColumn(lines[4], "Peña"), CharColumn(header, "Más antiguo"));
}

// With several servers: each server with how many documents it holds, the
// age of its last progress and its documents; a holder that makes none is
// marked, and so are the documents that a server which is gone left behind.
TEST(QueueStatusTest, ShowsWhichServerHoldsWhichDocumentsAndWhoMakesNoProgress) {
  QueueStatus st;
  st.queue_folder = "/cola/";
  st.several_servers = true;
  const std::string m1 = "QORSCAN m1 pid 10 (10.0.0.1)", m2 = "QORSCAN m2 pid 20 (10.0.0.2)",
                    m3 = "QORSCAN m3 pid 30 (10.0.0.3)", m4 = "QORSCAN m4 pid 40 (10.0.0.4)",
                    m5 = "QORSCAN m5 pid 50 (10.0.0.5)";
  // After document, state and holder come the seconds since the last renewal, since the document
  // last moved and until the lease expires, then whether the holder's session is gone. Renewal age
  // plus time left gives the lease: 45 + 15 = 60 s for m2, which is past half of it; 75 - 15 = 60
  // s for m3, already expired; 6 + 4 = 10 s for m5. m4 renewed 2 s ago and is marked only for its
  // lost session. m1 shows the fresher of its two renewals, 0 s.
  st.claims = {{"a1", ".YAp", m1, 0, 3, 60, false},   {"a2", ".YAv", m1, 1, 3, 59, false},
               {"b1", ".YAp", m2, 45, 50, 15, false}, {"c1", ".YAp", m3, 75, 80, -15, false},
               {"d1", ".YAv", m4, 2, 2, 58, true},    {"e1", ".YAv", "", 0, 0, 0, false},
               {"f1", ".YAu", m5, 6, 6, 4, false},    {"w1", ".YAo", "", 0, 0, 0, false}};
  const std::string text = QueueStatusText(st);
  const char* const want[] = {
      "  QORSCAN m1 pid 10 (10.0.0.1): 2 documentos; último progreso hace 0 s; último documento "
      "movido hace 3 s: a1 (.YAp) a2 (.YAv)\n",
      "  QORSCAN m2 pid 20 (10.0.0.2): 1 documento; SIN PROGRESO: no renueva sus reservas desde "
      "hace 45 s (vencen en 15 s; entonces otro servidor los retoma); último documento movido "
      "hace 50 s: b1 (.YAp)\n",
      "  QORSCAN m3 pid 30 (10.0.0.3): 1 documento; SIN PROGRESO: no renueva sus reservas desde "
      "hace 1 min 15 s; vencidas, otro servidor los retoma; último documento movido hace 1 min "
      "20 s: c1 (.YAp)\n",
      "  QORSCAN m4 pid 40 (10.0.0.4): 1 documento; SIN PROGRESO: su sesión de reservas ya no "
      "existe; otro servidor los retoma ya; último documento movido hace 2 s: d1 (.YAv)\n",
      "ya no está; otro los retomará): e1 (.YAv)\n",
      // A lease of 10 s: half of it without renewal is no progress.
      "  QORSCAN m5 pid 50 (10.0.0.5): 1 documento; SIN PROGRESO: no renueva sus reservas desde "
      "hace 6 s (vencen en 4 s; entonces otro servidor los retoma); último documento movido hace "
      "6 s: f1 (.YAu)\n",
  };
  // Each piece is looked for by itself, so the order of the servers is not fixed; the closing
  // newline makes sure no further document is listed after the expected ones.
  for (const char* line : want) EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_EQ(text.find("w1"), std::string::npos);  // waits for any server: held by none

  const std::string json = QueueStatusJson(st);
  // A document left without a holder gives null, not an empty string.
  EXPECT_NE(json.find("{\"documento\": \"e1\", \"estado\": \".YAv\", \"servidor\": null}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"servidor\": \"QORSCAN m2 pid 20 (10.0.0.2)\", \"documentos\": 1, "
                      "\"progreso_s\": 45, \"avance_s\": 50, \"vence_en_s\": 15, "
                      "\"sesion_terminada\": false, \"sin_progreso\": true}"),
            std::string::npos)
      << json;
  // Without several_servers the whole section is left out.
  EXPECT_EQ(QueueStatusText(QueueStatus{}).find("MULTISERVIDOR"), std::string::npos);
}

TEST(QueueStatusTest, AgeTexts) {
  struct {
    int64_t s;
    // At most two units are shown: 250 = 4 × 60 + 10 and 90000 = 86400 + 3600. A negative age, as
    // from a file dated after "now", counts as 0.
    const char* text;
  } cases[] = {{0, "0 s"},           {59, "59 s"},       {250, "4 min 10 s"},
               {7500, "2 h 05 min"}, {90000, "1 d 1 h"}, {-5, "0 s"}};
  for (const auto& c : cases) EXPECT_EQ(AgeText(c.s), c.text) << c.s;
}

}  // namespace

namespace {

// The trace log where the service of the installation writes it.
TEST(QueueStatusTest, FindsTheServiceLogAndSaysWhenNoneExists) {
  TempDir dir;
  const std::string app = dir / "app/", units = dir / "units/", svc = dir / "svc/",
                    own = dir / "own/", other = dir / "other/";
  // "defecto/" is not created, so the default log cannot exist at any point of the test.
  for (const std::string& d : {app, units, svc, own, other}) mkdir(d.c_str(), 0755);
  // Another installation's unit, and this one's with its TEMP.
  WriteFile(units + "otro.service",
            "[Service]\nWorkingDirectory=/opt/otro\nEnvironment=TEMP=" + other + "\n");
  // TEMP comes second on its line, in quotes, and before WorkingDirectory, so the search may rely
  // neither on one assignment per line nor on the order of the keys. WorkingDirectory, equal to
  // the program folder, is what tells this unit from the other.
  WriteFile(units + "qorscan.service", "[Service]\nEnvironment=QORSCAN_MODE=ALL \"TEMP=" + svc +
                                           "\"\nWorkingDirectory=" + app + "\n");
  // This log exists from the start: taking the wrong unit would show as a found log in the first
  // check below.
  WriteFile(other + "qorscan.log", "");
  TraceLogSearch s;
  s.program_folder = app;
  s.own_temp = own;
  s.unit_folders = {units};
  s.service_default = dir / "defecto/qorscan.log";

  // None exists yet: the service's, said plainly, and the others looked at.
  TraceLogChoice c = FindServerTraceLog(s);
  EXPECT_FALSE(c.exists);
  EXPECT_EQ(c.path, svc + "qorscan.log");
  // The chosen path is not repeated among those tried.
  EXPECT_EQ(c.tried, (std::vector<std::string>{own + "qorscan.log", dir / "defecto/qorscan.log"}));
  QueueStatus st = ReadQueueStatus(app, c.path, 0);
  // ReadQueueStatus is given only the chosen path, so the caller passes on the others for the text
  // to name them.
  st.trace_log_tried = c.tried;
  const std::string text = QueueStatusText(st);
  EXPECT_NE(text.find("no existe el registro de trazas " + svc + "qorscan.log (tampoco existe " +
                      own + "qorscan.log"),
            std::string::npos)
      << text;
  // A missing log must not read as a log without errors.
  EXPECT_EQ(text.find("ninguno\n"), std::string::npos);
  EXPECT_NE(QueueStatusJson(st).find("\"registro_existe\": false"), std::string::npos);

  // Only the asker's TEMP has one: that one.
  WriteFile(own + "qorscan.log", "");
  EXPECT_EQ(FindServerTraceLog(s).path, own + "qorscan.log");
  // The service's, once it exists, comes first; its environment file's TEMP overrides the unit's.
  WriteFile(svc + "qorscan.log", "20261218|100000|Error_X:fallo\r\n");
  c = FindServerTraceLog(s);
  EXPECT_TRUE(c.exists);
  EXPECT_EQ(c.path, svc + "qorscan.log");
  WriteFile(dir / "default-qorscan", "TEMP=" + other + "\n");
  // The "-" before the path is systemd's mark for a file that may be missing and is no part of the
  // name. The log in svc still exists, so finding the one in other shows that the override won,
  // not a fallback.
  WriteFile(units + "qorscan.service", "[Service]\nWorkingDirectory=" + app +
                                           "\nEnvironment=TEMP=" + svc + "\nEnvironmentFile=-" +
                                           (dir / "default-qorscan") + "\n");
  EXPECT_EQ(FindServerTraceLog(s).path, other + "qorscan.log");
}

}  // namespace
