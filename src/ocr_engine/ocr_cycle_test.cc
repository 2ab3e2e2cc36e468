#include "ocr_engine/ocr_cycle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ocr_engine/hot_folder.h"
#include "platform/desktop_fake.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/process_state.h"
#include "testing/shell_test_util.h"
#include "testing/test_util.h"

namespace {

using platform::FakeDesktop;
using testing_util::Exists;
using testing_util::WriteFile;
using Names = std::set<std::string>;

// Records every command line; the engine (settings.engine_command) runs until it is
// killed, every other command has ended at once.
class EngineRunner : public platform::ProcessRunner {
 public:
  int64_t Start(const std::string& command_line) override {
    commands.push_back(command_line);
    int64_t pid = next_pid_++;
    if (command_line == settings.engine_command) running_.insert(pid);
    return pid;
  }
  bool IsRunning(int64_t pid) override { return running_.count(pid) > 0; }
  bool KillTree(int64_t pid) override { return running_.erase(pid) > 0; }

  std::vector<std::string> commands;

 private:
  int64_t next_pid_ = 4000000;
  std::set<int64_t> running_;
};

// Drives one pass of the cycle against real folders, a fake desktop and a
// pretend process runner. The stand-in engine answers at most one image of
// the hot folder per pump of window messages, so a batch takes several turns.
class OcrCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    ResetEngineEnds();
    settings.ocr_folder = dir.path();
    server_state.hot_folder = dir.path() + "1_QORSCAN/";
    server_state.temp_folder = dir.path();
    std::filesystem::create_directory(server_state.hot_folder);
    settings.ocr_session = "1";
    settings.engine_window_title = "ABBYY FineReader 10 Corporate Edition";
    settings.engine_language = "SPANISH";
    settings.engine_batch_size = 3;
    settings.engine_command = "qorscan-ocr";
    settings.engine_max_age = "600";
    server_state.window_shown = 1;
    setenv("TEMP", dir.path().c_str(), 1);
    unsetenv("XTEST");
    platform::Plat().desktop = &desk;
    platform::Plat().clock = &clock;
    platform::Plat().runner = &runner;
    desk.on_pump = [this] {
      ++pumps;
      if (on_pump) on_pump();
      if (engine_answers) AnswerOne();
    };
  }

  void AnswerOne() {
    for (const std::string& name :
         platform::RealFileSystem().List(server_state.hot_folder + "*.jpg")) {
      std::string text = server_state.hot_folder + name.substr(0, name.size() - 4) + ".txt";
      if (!Exists(text)) {
        WriteFile(text, "texto de " + name);
        return;
      }
    }
  }
  void Wait(const std::vector<std::string>& names) {
    for (const std::string& n : names) WriteFile(settings.ocr_folder + n, "imagen");
  }
  Names In(const std::string& folder) {
    Names out;
    for (auto& e : std::filesystem::directory_iterator(folder))
      if (e.is_regular_file()) out.insert(e.path().filename());
    return out;
  }
  // Engine starts: the command lines given to the runner for the engine.
  int Starts() const {
    int n = 0;
    for (size_t i = 0; i < runner.commands.size(); ++i) {
      if (runner.commands[i] != "qorscan-ocr") continue;
      ++n;
    }
    return n;
  }

  platform::ScopedPlatform scoped;
  testing_util::TempDir dir;
  FakeDesktop desk;
  shell_testing::FakeClock clock;
  EngineRunner runner;
  bool engine_answers = true;
  int pumps = 0;
  std::function<void()> on_pump;
};

TEST_F(OcrCycleTest, IdleServerChecksTheIdleEngine) {
  platform::WindowHandle doc =
      desk.AddWindow("Documento sin t\xEDtulo [1] - ABBYY FineReader 10 Corporate Edition");
  server_state.keep_window_in_front = 1;
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_EQ(server_state.keep_window_in_front, 0);
  EXPECT_EQ(Starts(), 1);  // none was running
  EXPECT_GT(server_state.engine_task, 0);
  // The idle check sent Ctrl+N to the open document.
  EXPECT_NE(std::find(desk.events.begin(), desk.events.end(),
                      FakeDesktop::Event{FakeDesktop::Event::kKeyDown, doc, 0x4E}),
            desk.events.end());
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_EQ(Starts(), 1);  // still running: not started again
}

TEST_F(OcrCycleTest, OnDemandEngineStartsWithTheFirstImage) {
  settings.engine_on_demand = 1;
  desk.AddWindow("Documento sin t\xEDtulo [1] - ABBYY FineReader 10 Corporate Edition");
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_TRUE(runner.commands.empty());  // no engine, no emptying
  EXPECT_TRUE(desk.events.empty());      // no idle check
  Wait({"p1.jpg"});
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(In(settings.ocr_folder), (Names{"p1.jpg", "p1.txt"}));
  EXPECT_TRUE(In(server_state.hot_folder).empty());
}

// The hot folder is refilled while the engine reads, never beyond
// GS_OCRMAX images; a pass returns as soon as texts are back, the hot folder
// topped up first, and the next passes hand over and collect the rest.
TEST_F(OcrCycleTest, HotFolderIsRefilledWhileTheEngineReads) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (const std::string& n : names) Wait({n + ".jpg"});
  platform::WindowHandle dialog = desk.AddWindow("ABBYY FineReader 10");
  platform::WindowHandle ok = desk.AddButton(dialog, "Aceptar");
  size_t most = 0;
  on_pump = [&] {
    most =
        std::max(most, platform::RealFileSystem().List(server_state.hot_folder + "*.jpg").size());
  };
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_EQ(server_state.keep_window_in_front, 1);
  // The first texts end the first pass while the engine still reads and
  // images still wait.
  EXPECT_FALSE(platform::RealFileSystem().List(server_state.hot_folder + "*.jpg").empty());
  EXPECT_GT(CountImagesAwaitingText(), 0);
  EXPECT_NE(std::find(desk.events.begin(), desk.events.end(),
                      FakeDesktop::Event{FakeDesktop::Event::kClick, ok, 0}),
            desk.events.end());
  for (int pass = 0; pass < 10 && !In(server_state.hot_folder).empty(); ++pass)
    EXPECT_TRUE(RunOcrCycle());
  EXPECT_TRUE(In(server_state.hot_folder).empty());
  for (const std::string& n : names) EXPECT_TRUE(Exists(settings.ocr_folder + n + ".txt")) << n;
  EXPECT_LE(most, 3u);
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_EQ(server_state.keep_window_in_front, 0);
}

// After a restart the hot folder may already hold a full batch: nothing is
// added until the engine has read some of it.
TEST_F(OcrCycleTest, FullHotFolderIsCollectedBeforeMoreIsHandedOver) {
  for (const char* n : {"h1.jpg", "h2.jpg", "h3.jpg"})
    WriteFile(server_state.hot_folder + n, "imagen");
  Wait({"w1.jpg"});
  size_t most = 0;
  on_pump = [&] {
    most =
        std::max(most, platform::RealFileSystem().List(server_state.hot_folder + "*.jpg").size());
  };
  for (int pass = 0; pass < 10 && (pass == 0 || !In(server_state.hot_folder).empty()); ++pass)
    EXPECT_TRUE(RunOcrCycle());
  EXPECT_EQ(In(settings.ocr_folder), (Names{"h1.jpg", "h1.txt", "h2.jpg", "h2.txt", "h3.jpg",
                                            "h3.txt", "w1.jpg", "w1.txt"}));
  EXPECT_TRUE(In(server_state.hot_folder).empty());
  EXPECT_LE(most, 3u);
}

TEST_F(OcrCycleTest, DeadEngineIsStartedAgainDuringTheBatch) {
  Wait({"a.jpg", "b.jpg"});
  bool killed = false;
  on_pump = [&] {
    if (!killed && server_state.engine_task > 0 && Exists(server_state.hot_folder + "a.jpg")) {
      runner.KillTree(static_cast<int64_t>(server_state.engine_task));  // the engine dies
      killed = true;
    }
  };
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_TRUE(killed);
  EXPECT_EQ(Starts(), 2);
  EXPECT_TRUE(Exists(settings.ocr_folder + "a.txt"));
  EXPECT_TRUE(Exists(settings.ocr_folder + "b.txt"));
}

// The stop button during a batch ends the pass after the current turn.
TEST_F(OcrCycleTest, StopDuringABatch) {
  Wait({"a.jpg", "b.jpg"});
  engine_answers = false;  // the engine is stuck
  int turns = 0;
  on_pump = [&] {
    if (++turns == 6) server_state.stop_requested = 1;
  };
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_EQ(server_state.stop_requested, 1);
  EXPECT_EQ(In(server_state.hot_folder), (Names{"a.jpg", "b.jpg"}));
  EXPECT_LT(pumps, 12);
}

// An image that the engine cannot read within its age limit (a PDF of
// hundreds of pages): the engine is ended at its age and started again; once
// it has worked two whole ages without answering it, the image gets a text
// that says so, the pass ends and the next images are read.
TEST_F(OcrCycleTest, ImageNotReadWithinTheAgeLimitIsGivenUp) {
  Wait({"big_OCR.pdf"});
  bool quick_kill = false;
  on_pump = [&] {
    // An engine that dies soon after a start is only started again.
    if (!quick_kill && Starts() == 1 && Exists(server_state.hot_folder + "big_OCR.pdf")) {
      runner.KillTree(static_cast<int64_t>(server_state.engine_task));
      quick_kill = true;
    }
    clock.Advance(60);
  };
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_LT(pumps, 200);
  EXPECT_EQ(Starts(), 4);  // the first, after the quick end, after each of two whole ages
  const std::string text = testing_util::ReadFile(settings.ocr_folder + "big_OCR.txt");
  EXPECT_NE(text.find("no se pudo leer la imagen big_OCR.pdf (no se ha podido leer dentro del "
                      "tiempo l\xC3\xADmite del motor (600 s)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(In(server_state.hot_folder).empty());
  const std::string log = testing_util::ReadFile(dir / "qorscan.log");
  EXPECT_NE(log.find("Error_PBL_F1460_MOTOR_TERMINADO:La imagen big_OCR.pdf"), std::string::npos)
      << log;

  Wait({"next.jpg"});
  on_pump = nullptr;
  EXPECT_TRUE(RunOcrCycle());
  EXPECT_TRUE(Exists(settings.ocr_folder + "next.txt"));
}

// Only a command line that runs our own engine starts with its stop signals
// held: any other program named in GS_OCRF would never see them.
TEST(CommandRunsOurEngineTest, NamesOurEngineByAnyPath) {
  struct Case {
    const char* command;
    bool ours;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"qorscan-ocr", true},
           {"/opt/qorscan/qorscan-ocr --threads 2", true},
           {"  exec /opt/qorscan/qorscan-ocr", true},
           {"'/opt/mi qorscan/qorscan-ocr' --lang spa", true},
           {"'/opt/qorscan-ocr/motor' --lang spa", false},
           {"\"/opt/qorscan/qorscan-ocr\" --once", true},
           {"/opt/qorscan/qorscan-ocr.sh", false},
           {"tests/reliability/standin-engine.sh", false},
           {"env A=1 qorscan-ocr", false},
           {"qorscan-ocr > /var/log/motor.log 2>&1", true},
           {"qorscan-ocr; rm -f x", false},
           {"qorscan-ocr && echo fin", false},
           {"qorscan-ocr | tee x", false},
           {"qorscan-ocr --dir $(pwd)", false},
           {"", false},
           {"   ", false},
       })
    EXPECT_EQ(CommandRunsOurEngine(c.command), c.ours) << "«" << c.command << "»";
}

}  // namespace
