// An in-memory desktop for tests: it holds top-level windows (title,
// visibility, stacking order) and their child buttons, records every posted
// click and key, every activation, message and question, the pointer and the
// clipboard, and counts the pumps. Tests of the engine window control and of
// the progress window assert on what it recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace platform {

class FakeDesktop : public Desktop {
 public:
  struct Event {
    enum Kind { kClick, kKeyDown, kKeyUp, kSystemKeyDown, kSystemKeyUp, kActivate, kBringToTop };
    Kind kind;
    WindowHandle window;  // 0 for system keys
    int key;              // 0 for clicks and activations
    bool operator==(const Event& o) const {
      return kind == o.kind && window == o.window && key == o.key;
    }
  };

  // A new top-level window on top of the others.
  WindowHandle AddWindow(const std::string& title, bool visible = true);
  // A child button of a window (searchable by FindChildButton).
  WindowHandle AddButton(WindowHandle parent, const std::string& caption);
  void RemoveWindow(WindowHandle w);  // with its buttons
  void SetTitle(WindowHandle w, const std::string& title);
  void SetVisible(WindowHandle w, bool visible);

  bool HasDisplay() override { return has_display; }
  WindowHandle FindWindow(const std::string& title) override;
  std::vector<WindowInfo> TopLevelWindows() override;
  bool Activate(const std::string& title) override;
  void BringToTop(WindowHandle w) override;
  WindowHandle FindChildButton(WindowHandle parent, const std::string& caption) override;
  void PostClick(WindowHandle button) override;
  void PostKey(WindowHandle w, int key, bool down) override;
  void SystemKey(int key, bool down) override;
  void PumpMessages() override;
  int MousePointer() override { return pointer; }
  void SetMousePointer(int p) override;
  void ShowMessage(const std::string& text, const std::string& title) override;
  bool AskYesNo(const std::string& text, const std::string& title) override;
  void ClearClipboard() override { clipboard.clear(); }
  void SetClipboardText(const std::string& text) override { clipboard = text; }

  bool has_display = false;
  std::vector<Event> events;           // clicks, keys, activations, in order
  std::vector<std::string> messages;   // "<title>|<text>" of each message box
  std::vector<std::string> questions;  // "<title>|<text>" of each question
  std::vector<bool> answers;           // answers to the next questions; No when empty
  int pointer = kPointerDefault;       // current mouse pointer
  std::vector<int> pointer_history;    // every pointer set, in order
  std::string clipboard;
  int pumps = 0;                               // calls of PumpMessages
  std::function<void()> on_pump;               // runs inside each pump (a click on a button...)
  std::function<void(WindowHandle)> on_click;  // runs after each recorded click

 private:
  struct Window {
    WindowHandle handle;
    WindowHandle parent;  // 0 for top-level windows
    std::string title;    // caption for buttons
    bool visible;
  };
  std::vector<Window> windows_;  // top-level windows topmost first, then buttons
  WindowHandle next_ = 0x1000;
  Window* Find(WindowHandle w);
};

}  // namespace platform
