// The desktop as the server needs it: top-level windows found by their exact
// titles, activated and raised; child buttons found by caption; posted clicks
// and keystrokes; the mouse pointer; modal message boxes; the clipboard; and
// the pump of pending window messages. Three implementations: X11 (a display
// is there), headless (no display), and a fake for tests that holds windows
// and records every posted click and key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using WindowHandle = uint64_t;  // 0 = no window

struct WindowInfo {
  WindowHandle handle = 0;
  std::string title;  // Windows-1252
  bool visible = false;
};

// Mouse pointer values, as the server names them.
constexpr int kPointerDefault = 0;
constexpr int kPointerHourglass = 11;

// Message-box icon styles; the error reporter's styles too.
constexpr int kStyleCritical = 16;
constexpr int kStyleQuestion = 32;
constexpr int kStyleExclamation = 48;
constexpr int kStyleInformation = 64;

// Virtual-key codes.
constexpr int kKeyControl = 0x11;

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual bool HasDisplay() = 0;

  // Top-level window with exactly this title (case included); 0 when none.
  virtual WindowHandle FindWindow(const std::string& title) = 0;
  // Every top-level window in stacking order, the topmost first (as
  // GetWindow from GW_HWNDFIRST and on with GW_HWNDNEXT walks them).
  virtual std::vector<WindowInfo> TopLevelWindows() = 0;
  // Activates the top-level window of that title; false when none.
  virtual bool Activate(const std::string& title) = 0;
  virtual void BringToTop(WindowHandle w) = 0;

  // Child button of `parent` with exactly this caption; 0 when none.
  virtual WindowHandle FindChildButton(WindowHandle parent, const std::string& caption) = 0;
  virtual void PostClick(WindowHandle button) = 0;               // BM_CLICK
  virtual void PostKey(WindowHandle w, int key, bool down) = 0;  // WM_KEYDOWN / WM_KEYUP
  virtual void SystemKey(int key, bool down) = 0;                // keybd_event (the Ctrl key)

  // Runs pending window events (the progress window's buttons and timer).
  virtual void PumpMessages() = 0;

  virtual int MousePointer() = 0;
  virtual void SetMousePointer(int pointer) = 0;

  // Modal information box (step messages); headless: a line on stderr.
  virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
  // Yes/No question; headless: asked on the terminal when there is one, else No.
  virtual bool AskYesNo(const std::string& text, const std::string& title) = 0;

  virtual void ClearClipboard() = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
};

// No display: no windows, nothing found; the pump does nothing (the stop
// signals set the stop flag directly); messages go to standard error and
// questions are asked on the terminal when standard input is one, else No.
Desktop& HeadlessDesktop();

// The X11 desktop over FLTK's display connection, when DISPLAY is set and
// the display opens; nullptr otherwise. Top-level windows are the X
// clients below the root (inside window-manager frames when there is a
// manager), listed topmost first; their titles are read from _NET_WM_NAME
// (UTF-8, converted to Windows-1252) or WM_NAME. Child buttons of other
// programs are out of X11's reach: FindChildButton finds none, PostClick and
// SystemKey have no effect; PostKey sends the key event to the window.
Desktop* OpenX11Desktop();

}  // namespace platform
