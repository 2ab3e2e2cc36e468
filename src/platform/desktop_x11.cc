// The desktop of a machine with an X display, over FLTK's own display
// connection so that the progress window, the dialogs and the window
// searches share one connection and one event pump.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/environment.h"

namespace platform {

namespace {

// Windows of other programs come and go at any moment; a request on a window
// that has just vanished is not a failure of the server.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// X keysym for the virtual-key codes that the server posts.
KeySym KeySymOf(int key) {
  // Digits and capital letters have the keysyms of their ASCII codes.
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return static_cast<KeySym>(key);
  switch (key) {
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0D:
      return XK_Return;
    case 0x10:
      return XK_Shift_L;
    case kKeyControl:
      return XK_Control_L;
    case 0x12:
      return XK_Alt_L;
    case 0x1B:
      return XK_Escape;
    case 0x20:
      return XK_space;
    default:
      return NoSymbol;
  }
}

class X11 : public Desktop {
 public:
  explicit X11(Display* d) : d_(d) {
    net_wm_name_ = XInternAtom(d_, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(d_, "UTF8_STRING", False);
    wm_state_ = XInternAtom(d_, "WM_STATE", False);
    net_active_ = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
  }

  bool HasDisplay() override { return true; }

  WindowHandle FindWindow(const std::string& title) override {
    for (const WindowInfo& w : TopLevelWindows())
      if (w.title == title) return w.handle;
    return 0;
  }

  std::vector<WindowInfo> TopLevelWindows() override {
    std::vector<WindowInfo> out;
    XSync(d_, False);
    Window root = DefaultRootWindow(d_), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, root, &root, &parent, &kids, &n)) return out;
    // XQueryTree lists bottom to top; callers walk topmost first.
    for (unsigned i = n; i-- > 0;) {
      Window frame = kids[i];
      Window client = ClientOf(frame, 0);
      if (client == 0) client = frame;
      XWindowAttributes a;
      bool visible = XGetWindowAttributes(d_, frame, &a) && a.map_state == IsViewable;
      out.push_back(WindowInfo{client, TitleOf(client), visible});
    }
    if (kids) XFree(kids);
    return out;
  }

  bool Activate(const std::string& title) override {
    WindowHandle w = FindWindow(title);
    if (w == 0) return false;
    Window win = static_cast<Window>(w);
    // A window manager takes the request through _NET_ACTIVE_WINDOW; without
    // one the window is raised and given the focus directly.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = net_active_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // source: pager, so managers do not refuse it
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XRaiseWindow(d_, FrameOf(win));
    XWindowAttributes a;
    if (XGetWindowAttributes(d_, win, &a) && a.map_state == IsViewable)
      XSetInputFocus(d_, win, RevertToParent, CurrentTime);
    XFlush(d_);
    return true;
  }

  void BringToTop(WindowHandle w) override {
    if (w == 0) return;
    XRaiseWindow(d_, FrameOf(static_cast<Window>(w)));
    XFlush(d_);
  }

  WindowHandle FindChildButton(WindowHandle, const std::string&) override { return 0; }
  void PostClick(WindowHandle) override {}
  void SystemKey(int, bool) override {}

  void PostKey(WindowHandle w, int key, bool down) override {
    KeySym sym = KeySymOf(key);
    if (w == 0 || sym == NoSymbol) return;
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.display = d_;
    e.xkey.window = static_cast<Window>(w);
    e.xkey.root = DefaultRootWindow(d_);
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d_, sym);
    XSendEvent(d_, static_cast<Window>(w), True, down ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(d_);
  }

  void PumpMessages() override { Fl::check(); }

  int MousePointer() override { return pointer_; }
  void SetMousePointer(int p) override {
    pointer_ = p;
    Fl_Cursor c = p == kPointerHourglass ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->cursor(c);
    XFlush(d_);
  }

  void ShowMessage(const std::string& text, const std::string& title) override {
    std::string t = Cp1252ToUtf8(title);
    fl_message_title(t.c_str());
    fl_message("%s", Cp1252ToUtf8(text).c_str());
  }

  bool AskYesNo(const std::string& text, const std::string& title) override {
    std::string t = Cp1252ToUtf8(title);
    fl_message_title(t.c_str());
    return fl_choice("%s", "No", "Sí", nullptr, Cp1252ToUtf8(text).c_str()) == 1;
  }

  void ClearClipboard() override { Fl::copy("", 0, 1); }
  void SetClipboardText(const std::string& text) override {
    std::string u = Cp1252ToUtf8(text);
    Fl::copy(u.c_str(), static_cast<int>(u.size()), 1);
  }

 private:
  // The client window (the one with WM_STATE) inside a manager's frame.
  Window ClientOf(Window w, int depth) {
    if (HasProperty(w, wm_state_)) return w;
    if (depth > 3) return 0;
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d_, w, &root, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n && found == 0; ++i) found = ClientOf(kids[i], depth + 1);
      if (kids) XFree(kids);
    }
    return found;
  }

  // The child of the root that holds `w` (its frame, or `w` itself).
  Window FrameOf(Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    for (int guard = 0; guard < 16; ++guard) {
      if (!XQueryTree(d_, w, &root, &parent, &kids, &n)) return w;
      if (kids) XFree(kids);
      kids = nullptr;
      if (parent == root || parent == 0) return w;
      w = parent;
    }
    return w;
  }

  bool HasProperty(Window w, Atom prop) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(d_, w, prop, 0, 0, False, AnyPropertyType, &type, &format, &items,
                                &after, &data);
    if (data) XFree(data);
    return rc == Success && type != None;
  }

  std::string TitleOf(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, net_wm_name_, 0, 1024, False, utf8_, &type, &format, &items,
                           &after, &data) == Success &&
        data && type == utf8_) {
      std::string t(reinterpret_cast<char*>(data), items);
      XFree(data);
      return Utf8ToCp1252(t);
    }
    if (data) XFree(data);
    char* name = nullptr;
    if (XFetchName(d_, w, &name) && name) {
      std::string t(name);  // Latin-1, which Windows-1252 extends
      XFree(name);
      return t;
    }
    return std::string();
  }

  Display* d_;
  Atom net_wm_name_, utf8_, wm_state_, net_active_;
  int pointer_ = kPointerDefault;
};

}  // namespace

Desktop* OpenX11Desktop() {
  static X11* desktop = nullptr;
  if (desktop) return desktop;
  if (GetEnv("DISPLAY").empty()) return nullptr;
  // A display that turns a connection away for a moment (many clients
  // connecting at once) is tried again briefly before running headless.
  Display* d = nullptr;
  for (int attempt = 0; attempt < 5 && !d; ++attempt) {
    if (attempt > 0) usleep(200 * 1000);
    d = XOpenDisplay(nullptr);
  }
  if (!d) return nullptr;
  fl_open_display(d);
  XSetErrorHandler(IgnoreXError);
  desktop = new X11(d);
  return desktop;
}

}  // namespace platform
