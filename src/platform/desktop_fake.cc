/*
 * Keeps windows and buttons in one vector, told apart by the parent handle: 0 marks a top-level
 * window, another value a button of that window. Lookups scan from the front, so vector order is
 * stacking order and decides which of two equal titles wins. Posted clicks and keys change no
 * window themselves; they are added to the public records, and hooks let a test react from inside
 * the call.
 */
#include "platform/desktop_fake.h"

#include <algorithm>

namespace platform {

// The pointer leads into the vector's storage, so it must be used before a window is added or
// removed.
FakeDesktop::Window* FakeDesktop::Find(WindowHandle w) {
  for (Window& x : windows_)
    if (x.handle == w) return &x;
  return nullptr;
}

WindowHandle FakeDesktop::AddWindow(const std::string& title, bool visible) {
  WindowHandle h = next_++;
  windows_.insert(windows_.begin(), Window{h, 0, title, visible});
  return h;
}

WindowHandle FakeDesktop::AddButton(WindowHandle parent, const std::string& caption) {
  WindowHandle h = next_++;
  windows_.push_back(Window{h, parent, caption, true});
  return h;
}

void FakeDesktop::RemoveWindow(WindowHandle w) {
  // Buttons go in the same pass, so none outlives its parent; next_ keeps rising, so the handle is
  // not given out again.
  std::erase_if(windows_, [w](const Window& x) { return x.handle == w || x.parent == w; });
}

void FakeDesktop::SetTitle(WindowHandle w, const std::string& title) {
  if (Window* x = Find(w)) x->title = title;
}

void FakeDesktop::SetVisible(WindowHandle w, bool visible) {
  if (Window* x = Find(w)) x->visible = visible;
}

WindowHandle FakeDesktop::FindWindow(const std::string& title) {
  for (const Window& x : windows_)
    if (x.parent == 0 && x.title == title) return x.handle;
  return 0;
}

std::vector<WindowInfo> FakeDesktop::TopLevelWindows() {
  std::vector<WindowInfo> out;
  for (const Window& x : windows_)
    if (x.parent == 0) out.push_back(WindowInfo{x.handle, x.title, x.visible});
  return out;
}

bool FakeDesktop::Activate(const std::string& title) {
  WindowHandle h = FindWindow(title);
  if (h == 0) return false;
  events.push_back(Event{Event::kActivate, h, 0});
  return true;
}

void FakeDesktop::BringToTop(WindowHandle w) {
  events.push_back(Event{Event::kBringToTop, w, 0});
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [w](const Window& x) { return x.handle == w && x.parent == 0; });
  // The windows above it shift down one place in their old order: A, B, C with C raised becomes C,
  // A, B.
  if (it != windows_.end()) std::rotate(windows_.begin(), it, it + 1);
}

WindowHandle FakeDesktop::FindChildButton(WindowHandle parent, const std::string& caption) {
  // Without the test for 0, a search under parent 0 would match top-level windows.
  for (const Window& x : windows_)
    if (parent != 0 && x.parent == parent && x.title == caption) return x.handle;
  return 0;
}

void FakeDesktop::PostClick(WindowHandle button) {
  events.push_back(Event{Event::kClick, button, 0});
  // Recorded first, so a hook that reads events already finds this click.
  if (on_click) on_click(button);
}

void FakeDesktop::PostKey(WindowHandle w, int key, bool down) {
  events.push_back(Event{down ? Event::kKeyDown : Event::kKeyUp, w, key});
}

void FakeDesktop::SystemKey(int key, bool down) {
  events.push_back(Event{down ? Event::kSystemKeyDown : Event::kSystemKeyUp, 0, key});
}

void FakeDesktop::PumpMessages() {
  ++pumps;
  if (on_pump) on_pump();
}

void FakeDesktop::SetMousePointer(int p) {
  pointer = p;
  pointer_history.push_back(p);
}

void FakeDesktop::ShowMessage(const std::string& text, const std::string& title) {
  messages.push_back(title + "|" + text);
}

bool FakeDesktop::AskYesNo(const std::string& text, const std::string& title) {
  questions.push_back(title + "|" + text);
  if (answers.empty()) return false;
  bool a = answers.front();
  answers.erase(answers.begin());
  return a;
}

}  // namespace platform
