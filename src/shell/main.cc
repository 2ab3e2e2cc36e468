#include "shell/main.h"

#include <cstdio>

#include <exception>
#include <functional>
#include <string>

#include "config/entorno.h"
#include "imaging/image_tools.h"
#include "ocr_engine/hot_folder.h"
#include "ocr_engine/ocr_cycle.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "runtime/ui.h"
#include "shell/progress_form.h"
#include "work_queue/claims.h"
#include "work_queue/queue.h"
#include "work_queue/stages.h"

namespace {

const char* const kTestProgramFolder = "/app/qorscan/basico/";
// The label of the start-up's own failures, and of its trace lines.
const char kMainLabel[] = "Error_Main";
const char kMainTraceLabel[] = "Main";

bool WindowMode(const std::string& m) { return m == "OCRX" || m == "OCR" || m == "ALL"; }

std::string EndText() { return std::to_string(static_cast<int>(server_state.stop_requested)); }

// A stage call: its failures are its own, so one that escapes is reported
// under the stage's name and the loop goes on. True when it handed files on.
bool CallStage(bool (*stage)(), const char* label) {
  const uint64_t moves = server_state.files_handed_on;
  RunReported(label, [&] { stage(); });
  return server_state.files_handed_on != moves;
}

// A step of the way out: the server ends whatever it does, so a failure of
// it is not reported and the next step goes on.
void Unreported(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// The loop's pause. It ends as soon as something lands in the work-queue
// folder, and is skipped once a state file has landed during this pass, so
// that a new document starts at once; in the modes that drive the
// engine it also ends as soon as the engine writes a text, so that the text
// is taken back at once.
void Pause(int ms, const std::string& run_mode) {
  if (QueueNews()) return;
  if (WindowMode(run_mode)) {
    WaitForEngine(ms, QueueWakeFd());
  } else {
    SleepMsOrWake(ms, QueueWakeFd());
  }
}

// Pump, 100 ms, pump; the pause only after a call that found no work, so
// that documents never wait for the loop's pauses. True when the stop flag
// is set.
bool WaitStep(bool worked, const std::string& run_mode) {
  PumpMessages();
  if (!worked) Pause(100, run_mode);
  PumpMessages();
  return server_state.stop_requested == 1;
}

// The window and the engine (start-up step 10).
void ShowWindowAndStartEngine(const std::string& run_mode) {
  StepMsg("Main. 50. W_Comand(" + run_mode + ")");
  if (!WindowMode(run_mode) || server_state.window_shown != 0) return;
  server_state.window_shown = 1;
  ShowProgressWindow();
  PumpMessages();
  StepMsg("Main. 55. PBL_OCRMODO(" + std::to_string(static_cast<int>(settings.engine_on_demand)) +
          "), PBL_GS_OCRF(" + settings.engine_command + ")");
  if (settings.engine_on_demand != 0) return;
  StartOcrEngine();
}

// The server's own temporary files live in a private folder inside TEMP
// (mkdtemp, 0700), where no other user can plant or read anything. Folders
// that earlier runs left behind (a kill) are removed first.
void MakeOwnTempFolder() {
  const std::string prefix = ExeName() + "_";
  const auto without_folder = [] { server_state.own_temp_folder.clear(); };
  RunReported(kMainLabel, {.cleanup = without_folder}, [&] {
    platform::RemoveStalePrivateFolders(server_state.temp_folder, prefix);
    server_state.own_temp_folder = platform::MakePrivateFolder(
        server_state.temp_folder, prefix + std::to_string(server_state.pid) + "_");
  });
}

void RemoveOwnTempFolder() {
  if (server_state.own_temp_folder.empty()) return;
  // What cannot be removed now goes at the next start, as a stale folder.
  Unreported([] { platform::EmptyFolderNoFollow(server_state.own_temp_folder, true); });
  server_state.own_temp_folder.clear();
}

}  // namespace

MainLoopCalls& LoopCalls() {
  static MainLoopCalls calls{RunPageOcrRequestStage, RunTemplateSelectionStage, RunOcrCycle,
                             RunPageTextAssemblyStage, RunAreaIndexingStage};
  return calls;
}

std::string RunModeOf(const std::string& command_line, bool* test_start) {
  *test_start = command_line == "TEST";
  if (*test_start) return std::string();
  return platform::UCase(command_line);
}

bool MainLoopPass(const std::string& run_mode) {
  const MainLoopCalls& calls = LoopCalls();
  if (server_state.stop_requested == 1) return false;
  ClearQueueNews();  // this pass's stages see what landed until now
  ClaimsPass();
  const bool ocr_or_all = run_mode == "OCR" || run_mode == "ALL";
  const bool none_or_all = run_mode.empty() || run_mode == "ALL";
  // The labels of failures that escape a stage.
  constexpr char kYaoLabel[] = "Error_FPBL_0100_REVISA_YAo";
  constexpr char kYauLabel[] = "Error_FPBL_0100_REVISA_YAu";
  constexpr char kOcrLabel[] = "Error_FPBL_1100_REVISA_OCR_AUTO";
  constexpr char kYapLabel[] = "Error_FPBL_0100_REVISA_YAp";
  constexpr char kYavLabel[] = "Error_FPBL_0100_REVISA_YAv";
  const uint64_t moves_at_start = server_state.files_handed_on;
  if (settings.skip_page_ocr != 1 && ocr_or_all) {
    if (WaitStep(CallStage(calls.yao, kYaoLabel), run_mode)) return false;
  }
  if (ocr_or_all) {
    if (WaitStep(CallStage(calls.yau, kYauLabel), run_mode)) return false;
  }
  StepMsg("Main. 60. W_Comand(" + run_mode + ")");
  if (WindowMode(run_mode)) {
    StepMsg("Main. 70. W_Comand(" + run_mode + ")");
    WaitStep(CallStage(calls.ocr_auto, kOcrLabel), run_mode);
    StepMsg("Main. 80. W_Comand(" + run_mode + "), PBL_END(" + EndText() + ")");
    if (server_state.stop_requested == 1) return false;
  }
  if (settings.skip_page_ocr != 1 && none_or_all) {
    if (WaitStep(CallStage(calls.yap, kYapLabel), run_mode)) return false;
  }
  if (none_or_all) {
    if (WaitStep(CallStage(calls.yav, kYavLabel), run_mode)) return false;
  }
  // The end-of-pass pause only for a pass that found no work.
  if (server_state.files_handed_on == moves_at_start)
    Pause(WindowMode(run_mode) ? 100 : 1000, run_mode);
  return true;
}

void StopPath(const std::string& run_mode) {
  // From here on every statement goes on whatever the one before did.
  Unreported([&] { StepMsg("Main. 920. W_Comand(" + run_mode + "), PBL_END(" + EndText() + ")"); });
  Unreported(CloseProgressWindow);
  Unreported([] {
    if (CheckEngineProcess(server_state.engine_task)) KillProcessTree(server_state.engine_task);
  });
  RemoveOwnTempFolder();
  FlushErrorRepeats();  // repeat counts not yet written
}

// The run modes, as `qorscan --help` gives them.
constexpr const char* kUsage =
    "Uso: qorscan [ALL | OCR | OCRX | TEST]\n"
    "Servidor de OCR e indexación de QORScan: lee ENTORNO.INI de la carpeta del programa y "
    "atiende la cola de trabajo (DSCAN2PDF).\n"
    "  (sin argumento)  selección de plantilla e indexación por áreas (.YAu, .YAv), sin ventana\n"
    "  ALL              todas las etapas, con la ventana de progreso y el ciclo del motor OCR\n"
    "  OCR              petición de OCR de páginas y unión de sus textos (.YAo, .YAp), con la "
    "ventana y el ciclo del motor\n"
    "  OCRX             solo el ciclo del motor OCR, con la ventana\n"
    "  TEST             como sin argumento, con la carpeta de programa fija /app/qorscan/basico/\n"
    "Se detiene con el botón de la ventana o con SIGTERM, SIGINT o SIGHUP.\n";

int Main(int argc, char** argv) {
  // Asked for its usage, the server says it and starts nothing.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  platform::Platform& plat = platform::Plat();
  if (platform::Desktop* x11 = platform::OpenX11Desktop()) plat.desktop = x11;
  InstallProgressWindow();
  std::string run_mode;
  try {
    StepMsg("Main. 10. Inicio");
    // TEMP may be /tmp, which every user writes: from the first trace line
    // on, nothing there is opened through a link.
    platform::SetSharedFolders({platform::TempFolder()});
    // Single instance: a second start brings the first one's window forward
    // and ends at once, touching nothing.
    // The lock lives where other users cannot plant or hold it (the program
    // folder or the user's runtime folder, never the shared TEMP folder);
    // what keeps a start from taking it is said in the trace log.
    std::string lock_detail;
    const platform::InstanceLock instance =
        platform::AcquireSingleInstance(platform::SingleInstanceFolder(platform::ProgramFolder()),
                                        platform::ExePath(), &lock_detail);
    if (instance == platform::InstanceLock::kOtherRuns) {
      AddTraceLine(kMainTraceLabel, 1,
                   "Otra instancia de " + platform::ExePath() + " ya est\xE1 en marcha (" +
                       lock_detail + "); esta termina");
      if (platform::WindowHandle w = plat.desktop->FindWindow(kFormCaption)) {
        plat.desktop->Activate(kFormCaption);
        plat.desktop->BringToTop(w);
        plat.desktop->PumpMessages();
      }
      return 0;
    }
    if (instance == platform::InstanceLock::kUnavailable)
      ReportError("No se puede tomar el bloqueo de instancia \xFAnica (" + lock_detail +
                      "); el servidor sigue sin \xE9l",
                  kFailureStyle, kMainLabel);
    platform::InstallStopSignals(&server_state.stop_requested);
    StepMsg("Main. 20");
    server_state.engine_task = -1;
    server_state.pid = platform::CurrentPid();

    server_state.program_folder = platform::WithTrailingSep(platform::ProgramFolder());
    server_state.user_folder = platform::WithTrailingSep(platform::UserFolder());
    server_state.temp_folder = platform::WithTrailingSep(platform::TempFolder());
    MakeOwnTempFolder();
    // The server's own ImageMagick reads and every program it starts run
    // under the program's policy.
    UseImageMagickPolicy(platform::ProgramFolder(), server_state.own_temp_folder);

    std::string command_line;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) command_line += ' ';
      command_line += argv[i];
    }
    bool test_start = false;
    run_mode = RunModeOf(command_line, &test_start);
    if (test_start) server_state.program_folder = kTestProgramFolder;
    StepMsg("Main. 30. W_Comand(" + run_mode + ")");

    LoadEnvironmentFile();
    // Clients and other users write these folders: no link is followed there
    // and only regular files are opened.
    platform::SetSharedFolders(
        {settings.work_queue_folder, settings.ocr_folder, server_state.temp_folder});

    // The marker file stays open and locked until the process ends, so a
    // second server on the same OCR work folder cannot start.
    server_state.marker_lock.Acquire(plat.fs->Resolve(settings.ocr_folder + "ocr.ctl"), true);
    server_state.marker_lock.Write("INI(" + platform::DateTimeText(plat.clock->Now()) + ")\r\n");
    StepMsg("Main. 40. PBL_DIR_OCR(" + settings.ocr_folder + ")");
    server_state.hot_folder =
        settings.ocr_folder + settings.ocr_session + "_QORSCAN" + platform::Sep();
    // Their spellings on disk are found once: the stages' looks for files
    // that have not come yet cost no search of every folder on the way.
    platform::SetFixedFolders({settings.work_queue_folder, settings.ocr_folder,
                               server_state.hot_folder, server_state.temp_folder,
                               server_state.program_folder, server_state.program_folder + "ind",
                               server_state.program_folder + "IND"});
    // One server per work queue, or several coordinated by their claims;
    // a second server that would not be coordinated stops here.
    ClaimsStart();

    ApplyStartDefaults();

    ShowWindowAndStartEngine(run_mode);
    // With the engine driven here, the stages hand it each document's images
    // as soon as they are made.
    if (WindowMode(run_mode)) SetBetweenDocuments(ExchangeWithEngine);

    while (MainLoopPass(run_mode)) {
    }
    StopPath(run_mode);
    return 0;
  } catch (const std::exception& e) {
    ReportFailure(kMainLabel, e);
    Unreported(
        [&] { StepMsg("Main. 910. W_Comand(" + run_mode + "), PBL_END(" + EndText() + ")"); });
    Unreported(CloseProgressWindow);
    RemoveOwnTempFolder();
    FlushErrorRepeats();
    return 1;
  }
}
