#include "ocr_engine/ocr_cycle.h"

#include <string>

#include "config/exchange_names.h"
#include "ocr_engine/engine_windows.h"
#include "ocr_engine/hot_folder.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "runtime/ui.h"

namespace {

// Pump, up to 100 ms until the engine writes a text, pump.
void PumpWaitPump() {
  PumpMessages();
  WaitForEngine(100);
  PumpMessages();
}

// Brings the progress window forward when it is there.
void BringFormForward() {
  platform::Desktop& desk = *platform::Plat().desktop;
  platform::WindowHandle w = desk.FindWindow(kFormCaption);
  if (w == 0) return;
  desk.Activate(kFormCaption);
  desk.BringToTop(w);
  PumpMessages();
}

// Starts the engine when it is not running; an engine of ours that has
// ended meanwhile (its age, a crash) is told to the hot-folder exchange first.
void KeepEngineRunning() {
  const bool had_one = server_state.engine_task > 0;
  if (CheckEngineProcess(server_state.engine_task)) return;
  if (had_one) AnswerImagesPastAgeLimit();
  StartOcrEngine();
}

}  // namespace

bool CommandRunsOurEngine(std::string_view command) {
  // One simple command only: it is run by exec, which a list or a pipe
  // would cut short.
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '&' && i > 0 && command[i - 1] == '>') continue;  // 2>&1
    if (std::string_view(";&|`$()\n").find(c) != std::string_view::npos) return false;
  }
  size_t at = command.find_first_not_of(" \t");
  if (at == std::string_view::npos) return false;
  command.remove_prefix(at);
  if (command.starts_with("exec ")) {
    command.remove_prefix(5);
    at = command.find_first_not_of(" \t");
    if (at == std::string_view::npos) return false;
    command.remove_prefix(at);
  }
  std::string_view program;
  if (command.front() == '\'' || command.front() == '"') {
    const size_t close = command.find(command.front(), 1);
    if (close == std::string_view::npos) return false;
    program = command.substr(1, close - 1);
  } else {
    program = command.substr(0, command.find_first_of(" \t"));
  }
  const size_t slash = program.rfind('/');
  if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
  return program == "qorscan-ocr";
}

void StartOcrEngine() {
  // The engine's temporary folder is emptied of its files (not of folders),
  // TEMP as the environment says now. TEMP may be shared: a link planted
  // under the folder's name is not followed, and a link inside it is deleted
  // itself, never its target.
  constexpr char kLabel[] = "Error_StartOcrEngine:";
  const std::string engine_temp = platform::TempFolder() + "FineReader10/";
  RunReported(kLabel, [&] {
    if (platform::Plat().fs->AnyExists(engine_temp))
      platform::EmptyFolderNoFollow(engine_temp, false);
  });
  platform::SetEnv(kServerPidVariable, std::to_string(platform::CurrentPid()));
  // Our own engine unblocks the stop signals once its handler is set; any
  // other program named there starts as every child does.
  server_state.engine_task =
      StartProcess(settings.engine_command, CommandRunsOurEngine(settings.engine_command));
}

namespace {

int16_t Batch() { return settings.engine_batch_size < 1 ? int16_t{1} : settings.engine_batch_size; }

// Fills the hot folder up to a batch when images wait; the images in it after.
int16_t TopUp() {
  int16_t rc1 = CountImagesInHotFolder();
  if (rc1 < Batch() && CountImagesAwaitingText() > 0) {
    HandOverUpTo(static_cast<int16_t>(Batch() - rc1));
    rc1 = CountImagesInHotFolder();
  }
  return rc1;
}

}  // namespace

void ExchangeWithEngine() {
  if (server_state.hot_folder.empty() || !platform::Plat().fs->DirExists(server_state.hot_folder))
    return;
  CollectFinishedTexts();
  TopUp();
}

bool RunOcrCycle() {
  constexpr char kLabel[] = "Error_FPBL_1100_REVISA_OCR_AUTO";
  return RunReported(kLabel, false, [&] {
    StepMsg("FPBL_1100_REVISA_OCR_AUTO. 10. PBL_OCRMODO(" +
            std::to_string(settings.engine_on_demand) + ")");
    if (settings.engine_on_demand == 0) KeepEngineRunning();

    int16_t rc0 = CountImagesAwaitingText();
    int16_t rc1 = CountImagesInHotFolder();
    StepMsg("FPBL_1100_REVISA_OCR_AUTO. rc0(" + std::to_string(rc0) + "), rc1(" +
            std::to_string(rc1) + ")");

    if (rc0 == 0 && rc1 == 0) {
      server_state.keep_window_in_front = 0;
    } else {
      server_state.keep_window_in_front = 1;
      if (settings.engine_on_demand != 0) KeepEngineRunning();
      const uint64_t moves_at_start = server_state.files_handed_on;
      if (rc1 < Batch()) HandOverUpTo(static_cast<int16_t>(Batch() - rc1));
      rc1 = CountImagesInHotFolder();
      StepMsg("FPBL_1100_REVISA_OCR_AUTO. 10. rc1 = PBL_F1450_VALIDA_1_QORSCAN() -> rc1(" +
              std::to_string(rc1) + ")");
      if (rc1 > 0) {
        BringFormForward();
        // A first pause for a batch the engine has just been given.
        if (server_state.files_handed_on != moves_at_start) PumpWaitPump();
        do {
          if (settings.engine_on_demand == 0) KeepEngineRunning();
          DriveEngineWindows();
          const uint64_t moves = server_state.files_handed_on;
          CollectFinishedTexts();
          const bool collected = server_state.files_handed_on != moves;
          rc1 = TopUp();  // the engine never waits for the end of the batch
          if (rc1 == 0) break;
          // Texts came back: the stages use them (their documents are
          // indexed, their mosaics cut) while the engine reads the rest of
          // the hot folder, which the stages and the next pass keep topped
          // up. Staying here until every waiting image has been handed over
          // would leave all the indexing to the end of a long queue.
          if (collected) break;
          PumpWaitPump();
        } while (server_state.stop_requested != 1);
        PumpMessages();
        if (server_state.files_handed_on == moves_at_start) PumpWaitPump();
        BringFormForward();
      }
    }

    if (server_state.keep_window_in_front == 0 && settings.engine_on_demand == 0)
      IdleEngineWindows();
    return true;
  });
}
