#include "ocr_engine/engine_windows.h"

#include <exception>
#include <functional>
#include <string>

#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/progress_window.h"
#include "runtime/settings.h"
#include "runtime/ui.h"

namespace {

using platform::WindowHandle;

// Key codes of the posted keystrokes.
constexpr int kKeyT = 0x54;
constexpr int kKeyN = 0x4E;

// Texts of the engine's windows, Spanish and English (the Spanish ones in
// Windows-1252, as the window titles are).
const char kDialogTitle[] = "ABBYY FineReader 10";
const char kFineExecTitle[] = "ABBYY FineReader 10 FineExec";
const char kRuntimeTitle[] = "Microsoft VisualC++ Runtime Library";
const std::string kAutomationEs = Es("Administrador de automatización");
const char kAutomationEn[] = "Automation Manager";
const std::string kUntitledEs = Es("Documento sin título");
const char kUntitledEn[] = "Untitled document";

platform::Desktop& Desk() { return *platform::Plat().desktop; }

// A step whose own failures are ignored: the next statement goes on.
void Ignoring(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
    // A window that went between finding it and using it: nothing to do.
  }
}

// Clicks the first of the captions that `window` has; true when one was clicked.
bool ClickFirst(WindowHandle window, const char* first, const char* second = nullptr) {
  WindowHandle b = Desk().FindChildButton(window, first);
  if (b == 0 && second != nullptr) b = Desk().FindChildButton(window, second);
  if (b == 0) return false;
  Desk().PostClick(b);
  PumpMessages();
  return true;
}

// A plain keystroke posted to a window.
void PostKeystroke(WindowHandle w, int key) {
  Desk().PostKey(w, key, true);
  SleepMs(1);
  Desk().PostKey(w, key, false);
}

// Ctrl + key: the Ctrl key held for the whole system around the posted key.
void PostCtrlKeystroke(WindowHandle w, int key) {
  Desk().SystemKey(platform::kKeyControl, true);
  PostKeystroke(w, key);
  Desk().SystemKey(platform::kKeyControl, false);
  PumpMessages();
}

bool English() { return platform::UCase(settings.engine_language) == "ENGLISH"; }

// "Documento sin título - <OCRVER>" or its numbered form "... [n] - <OCRVER>".
std::string DocumentTitle(int n) {
  std::string t = English() ? kUntitledEn : kUntitledEs;
  if (n > 0) t += " [" + std::to_string(n) + "]";
  return t + " - " + settings.engine_window_title;
}

// The first numbered document window, [1] to [10]; 0 when none.
WindowHandle NumberedDocument() {
  for (int n = 1; n <= 10; ++n) {
    WindowHandle w = Desk().FindWindow(DocumentTitle(n));
    if (w != 0) return w;
  }
  return 0;
}

// Answers every visible dialog titled exactly "ABBYY FineReader 10": "&NO",
// then "Aceptar" (or "Ok"). Returns whether any button was clicked.
bool AnswerDialogs(bool step_messages) {
  bool clicked = false;
  for (const platform::WindowInfo& w : Desk().TopLevelWindows()) {
    if (!w.visible || w.title.empty() || w.title != kDialogTitle) continue;
    Ignoring([&] {
      if (Desk().FindChildButton(w.handle, "&NO") != 0) {
        if (step_messages)
          StepMsg("PBL_F2100_FR_KEYS. *** SW = 1 *** : ABBYY FineReader 10 *** Button NO");
        clicked |= ClickFirst(w.handle, "&NO");
      }
    });
    Ignoring([&] {
      WindowHandle ok = Desk().FindChildButton(w.handle, "Aceptar");
      if (ok == 0) ok = Desk().FindChildButton(w.handle, "Ok");
      if (ok != 0) {
        if (step_messages)
          StepMsg("PBL_F2100_FR_KEYS. *** SW = 1 *** : ABBYY FineReader 10 *** Button OK");
        Desk().PostClick(ok);
        PumpMessages();
        clicked = true;
      }
    });
  }
  return clicked;
}

}  // namespace

int SessionKey(const std::string& sesion) {
  if (sesion.size() == 1 && sesion[0] >= '1' && sesion[0] <= '8') return sesion[0];
  return '9';
}

bool DriveEngineWindows() {
  constexpr char kLabel[] = "Error_PBL_F2100_FR_KEYS";
  return RunReported(kLabel, false, [&] {
    StepMsg("PBL_F2100_FR_KEYS. *INI*");
    if (server_state.window_shown == 0) {
      server_state.window_shown = 1;
      ShowProgressWindow();
      PumpMessages();
    }

    int sw_procesando = 0;
    for (const platform::WindowInfo& w : Desk().TopLevelWindows()) {
      if (!w.visible || w.title.empty()) continue;
      if (w.title.find("% completado.") != std::string::npos ||
          w.title.find("% complete.") != std::string::npos) {
        sw_procesando = 1;
        break;
      }
    }

    int sw = 0;
    Ignoring([&] {
      WindowHandle task = Desk().FindWindow(settings.ocr_session + "_QORSCAN");
      if (task != 0) ClickFirst(task, "Cerrar", "Close");
    });
    if (sw == 0) {
      Ignoring([&] {
        WindowHandle w = Desk().FindWindow(kFineExecTitle);
        if (w != 0) ClickFirst(w, "Cancelar", "Cancel");
      });
    }
    if (sw == 0) {
      Ignoring([&] {
        WindowHandle w = Desk().FindWindow(kRuntimeTitle);
        if (w != 0) ClickFirst(w, "Aceptar", "Ok");
      });
    }
    if (sw == 0) {
      Ignoring([&] {
        std::string title = kAutomationEs;
        WindowHandle w = Desk().FindWindow(title);
        if (w == 0) {
          title = kAutomationEn;
          w = Desk().FindWindow(title);
        }
        if (w == 0) return;
        sw = 1;
        StepMsg("PBL_F2100_FR_KEYS. *** SW = 1 *** : handle&(" + std::to_string(w) +
                "), str_handle(" + platform::UCase(title) + ")");
        PostKeystroke(w, SessionKey(settings.ocr_session));
        PumpMessages();
        ClickFirst(w, "Ejec&utar", "Ru&n");
      });
    }
    if (sw == 0) {
      Ignoring([&] {
        if (Desk().FindWindow(kDialogTitle) != 0) AnswerDialogs(true);
      });
    }

    StepMsg("PBL_F2100_FR_KEYS. CRL+T : SW(" + std::to_string(sw) + "), SW_PROCESANDO(" +
            std::to_string(sw_procesando) + ")");
    if (sw == 0 && sw_procesando == 0) {
      StepMsg("PBL_F2100_FR_KEYS. CRL+T : PBL_OCRLANG(" +
              platform::UCase(settings.engine_language) + ")");
      const std::string title = DocumentTitle(0);
      WindowHandle w = Desk().FindWindow(title);
      if (w != 0) {
        StepMsg("PBL_F2100_FR_KEYS. CRL+T : handle&(" + std::to_string(w) + "), str_handle(" +
                platform::UCase(title) + ")");
        StepMsg("PBL_F2100_FR_KEYS. CRL+T : If handle& <> 0 Then '->OK");
        PostCtrlKeystroke(w, kKeyT);
      }
    }
    if (sw == 0 && sw_procesando == 0) {
      Ignoring([&] {
        WindowHandle w = NumberedDocument();
        if (w != 0) PostCtrlKeystroke(w, kKeyN);
      });
    }
    return true;
  });
}

bool IdleEngineWindows() {
  constexpr char kLabel[] = "Error_PBL_F2100_FR_PARADO";
  return RunReported(kLabel, false, [&] {
    bool sw = false;
    Ignoring([&] {
      if (Desk().FindWindow(kDialogTitle) != 0) sw = AnswerDialogs(false);
    });
    if (!sw) {
      Ignoring([&] {
        WindowHandle w = NumberedDocument();
        if (w != 0) PostCtrlKeystroke(w, kKeyN);
      });
    }
    return true;
  });
}
