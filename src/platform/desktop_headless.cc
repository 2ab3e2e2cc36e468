// The desktop of a machine without a display.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/codepage.h"
#include "platform/desktop.h"

namespace platform {

namespace {

class Headless : public Desktop {
 public:
  bool HasDisplay() override { return false; }
  WindowHandle FindWindow(const std::string&) override { return 0; }
  std::vector<WindowInfo> TopLevelWindows() override { return {}; }
  bool Activate(const std::string&) override { return false; }
  void BringToTop(WindowHandle) override {}
  WindowHandle FindChildButton(WindowHandle, const std::string&) override { return 0; }
  void PostClick(WindowHandle) override {}
  void PostKey(WindowHandle, int, bool) override {}
  void SystemKey(int, bool) override {}
  // The stop signals set the stop flag themselves; there is nothing to run.
  void PumpMessages() override {}
  int MousePointer() override { return pointer_; }
  void SetMousePointer(int p) override { pointer_ = p; }

  void ShowMessage(const std::string& text, const std::string& title) override {
    std::string line = Cp1252ToUtf8(title) + ": " + Cp1252ToUtf8(text) + "\n";
    fputs(line.c_str(), stderr);
    fflush(stderr);
  }

  // Asked on the terminal when standard input is one; "No" otherwise, so an
  // unattended server never waits for an answer.
  bool AskYesNo(const std::string& text, const std::string& title) override {
    if (!isatty(STDIN_FILENO)) return false;
    std::string prompt = Cp1252ToUtf8(title) + ": " + Cp1252ToUtf8(text) + " (S/N) ";
    fputs(prompt.c_str(), stderr);
    fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return !answer.empty() && (answer[0] == 'S' || answer[0] == 's');
  }

  void ClearClipboard() override { clipboard_.clear(); }
  void SetClipboardText(const std::string& text) override { clipboard_ = text; }

 private:
  int pointer_ = kPointerDefault;
  std::string clipboard_;
};

}  // namespace

Desktop& HeadlessDesktop() {
  static Headless desktop;
  return desktop;
}

}  // namespace platform
