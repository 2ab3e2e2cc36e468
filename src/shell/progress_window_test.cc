// The progress window for real, on the virtual display that the test command
// starts (QORSCAN_TEST_DISPLAY): the server in mode "OCRX" shows it, a click
// on its stop button stops the server and its engine, and a second start
// brings it to the front. A screenshot is kept under build/artifacts/.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "platform/process.h"
#include "testing/shell_test_util.h"
#include "testing/test_util.h"
#include "testing/wait.h"

// Xlib last: its macros (None, Bool, Status) would clash with the test headers.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

extern char** environ;

namespace {

using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;
namespace fs = std::filesystem;
using shell_testing::CommandOutput;
using shell_testing::Entry;
using testing_util::kGenerousWait;
using testing_util::WaitUntil;

const char kCaption[] = "QORScan - Procesando ...";

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}

bool Ended(pid_t pid, double seconds, int* status) {
  return WaitUntil([&] { return waitpid(pid, status, WNOHANG) == pid; }, "el fin del servidor",
                   seconds);
}

class ProgressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("QORSCAN_TEST_DISPLAY");
    display = d ? d : "";
    if (display.empty()) GTEST_SKIP() << "QORSCAN_TEST_DISPLAY no está definido";
    // One window test at a time on the shared display: they click and
    // photograph by screen position. The test command names the lock file
    // in its own TEMP folder; the tests of one binary run one by one anyway.
    const char* lock = std::getenv("QORSCAN_TEST_DISPLAY_LOCK");
    if (lock != nullptr && *lock != '\0') {
      display_lock = open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (display_lock >= 0) flock(display_lock, LOCK_EX);
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("TEMP", (root / "temp/").c_str(), 1);
    unsetenv("XTEST");
    fs::create_directories(root / "ocr");
    fs::create_directories(root / "temp");
    fs::create_directories(root / "app");
    exe = root / "app/qorscan";
    fs::copy_file(testing_util::BuildDir() + "qorscan", exe);
    pid_file = root / "motor.pid";
    WriteFile(root / "app/ENTORNO.INI",
              Entry("GS_OCRDIR", root / "ocr") + Entry("DSCAN2PDF", root.path()) +
                  Entry("GS_OCRF", "sh -c 'echo $$ > " + pid_file + "; exec sleep 300'"));
  }
  void TearDown() override {
    for (pid_t p : started) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    // A server killed here leaves its engine behind (a process group of its
    // own), which would hold the test's output open.
    std::string engine = ReadFile(pid_file);
    if (engine.find('\n') != std::string::npos)
      kill(static_cast<pid_t>(std::stol(engine)), SIGKILL);
    unsetenv("DISPLAY");
    if (display_lock >= 0) close(display_lock);
  }
  // Id of the server's top-level window with the caption, "" when none
  // (other tests may show windows on the same display meanwhile).
  std::string WindowId(pid_t server) {
    std::string out = CommandOutput("xdotool search --pid " + std::to_string(server) +
                                    " --name '^QORScan - Procesando \\.\\.\\.$' 2>/dev/null");
    return out.substr(0, out.find('\n'));
  }
  // Position in the stacking order (0 = topmost) of the first window titled
  // `title`; -1 when none is visible.
  static int Depth(platform::Desktop* x11, const std::string& title) {
    int i = 0;
    for (const platform::WindowInfo& w : x11->TopLevelWindows()) {
      if (w.visible && w.title == title) return i;
      ++i;
    }
    return -1;
  }
  std::string display, exe, pid_file;
  int display_lock = -1;
  TempDir root;
  std::vector<pid_t> started;
};

TEST_F(ProgressWindowTest, ShowsTheWindowStopsOnItsButtonAndComesToTheFront) {
  pid_t server = Spawn({exe, "OCRX"});
  ASSERT_GT(server, 0);
  started.push_back(server);
  ASSERT_TRUE(WaitUntil([&] { return !WindowId(server).empty(); }, "la ventana de progreso"));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(pid_file).find('\n') != std::string::npos; },
                        "el número de proceso del motor"));
  const pid_t engine = static_cast<pid_t>(std::stol(ReadFile(pid_file)));
  const std::string id = WindowId(server);

  // Its size: 3945 by 960 twips at 15 twips per pixel.
  std::string geometry = CommandOutput("xdotool getwindowgeometry " + id);
  EXPECT_NE(geometry.find("Geometry: 263x64"), std::string::npos) << geometry;

  // The program's icon, as the window manager reads it: width, height and
  // ARGB pixels, most of them drawn.
  {
    Display* d = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (d = XOpenDisplay(display.c_str())) != nullptr; },
                          "una conexión con la pantalla"));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, std::stoul(id), XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 16, False,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    ASSERT_NE(data, nullptr) << "the window has no icon";
    const long* v = reinterpret_cast<const long*>(data);  // format 32 comes as longs
    ASSERT_GE(count, 2u);
    EXPECT_EQ(v[0], 32);
    EXPECT_EQ(v[1], 32);
    int drawn = 0;
    for (unsigned long i = 2; i < count && i < 2 + 32 * 32; ++i) drawn += (v[i] >> 24 & 0xFF) != 0;
    EXPECT_GT(drawn, 300);
    XFree(data);
    XCloseDisplay(d);
  }

  // The button's caption, read off the screen once the window has been drawn
  // (photographed again until then).
  CommandOutput("xdotool windowraise " + id);
  const std::string artifacts = testing_util::BuildDir() + "artifacts/";
  fs::create_directories(artifacts);
  const std::string shot = artifacts + "progress_window.png";
  const std::string big = root / "big.png";
  std::string ocr;
  EXPECT_TRUE(WaitUntil(
      [&] {
        fs::remove(shot);
        CommandOutput("import -window " + id + " " + platform::ShellQuote(shot));
        CommandOutput("convert " + platform::ShellQuote(shot) + " -resize 400% " +
                      platform::ShellQuote(big));
        ocr = CommandOutput("tesseract " + platform::ShellQuote(big) + " - --psm 7 2>/dev/null");
        return ocr.find("PARAR PROCESO(1)") != std::string::npos;
      },
      "el texto del botón en la pantalla", kGenerousWait, std::chrono::milliseconds(500)))
      << ocr;
  CommandOutput("import -window root " +
                platform::ShellQuote(artifacts + "progress_window_screen.png"));
  ASSERT_TRUE(fs::exists(shot));

  // Another window over it; a second start brings ours back on top and ends.
  pid_t cover = Spawn({"/usr/bin/xclock", "-geometry", "400x400+0+0"});
  ASSERT_GT(cover, 0);
  started.push_back(cover);
  platform::Desktop* x11 = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (x11 = platform::OpenX11Desktop()) != nullptr; },
                        "una conexión con la pantalla"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        int clock = Depth(x11, "xclock");
        return clock >= 0 && clock < Depth(x11, kCaption);
      },
      "la otra ventana encima de la nuestra"));
  EXPECT_NE(x11->FindWindow(kCaption), 0u);
  pid_t second = Spawn({exe, "OCRX"});
  int status = 0;
  ASSERT_TRUE(Ended(second, kGenerousWait, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(WaitUntil(
      [&] {
        int ours = Depth(x11, kCaption);
        return ours >= 0 && ours < Depth(x11, "xclock");
      },
      "nuestra ventana delante"));
  EXPECT_EQ(kill(server, 0), 0);  // the first one still runs

  // A click on the stop button stops the server, which ends its engine; on a
  // loaded machine the window may not take the first click yet: it is
  // clicked again every few seconds.
  ASSERT_TRUE(WaitUntil(
      [&] {
        CommandOutput("xdotool mousemove --window " + id + " 130 32 click 1");
        return Ended(server, 5, &status);
      },
      "el fin del servidor tras el clic en su botón", kGenerousWait, std::chrono::milliseconds(0)));
  started.erase(started.begin());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(WaitUntil([&] { return !platform::RealProcessRunner().IsRunning(engine); },
                        "el fin del motor"));
  EXPECT_TRUE(WaitUntil([&] { return WindowId(server).empty(); }, "el cierre de la ventana"));
}

// Closing the window by other means than its button stops the server too:
// the window manager's close request (the close box, Alt+F4) and the
// button's keyboard shortcut Alt+P.
TEST_F(ProgressWindowTest, ClosingTheWindowAnyWayStopsTheServer) {
  // The engine is left to the OCR cycle, so the stop is quick.
  WriteFile(root / "app/ENTORNO.INI", Entry("GS_OCRDIR", root / "ocr") + Entry("OCRMODO", "1"));
  // The virtual display may turn a connection away for a moment while other
  // tests open theirs: try again for a while.
  Display* d = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (d = XOpenDisplay(display.c_str())) != nullptr; },
                        "una conexión con la pantalla"));
  for (const char* way : {"cierre", "Alt+P"}) {
    SCOPED_TRACE(way);
    pid_t server = Spawn({exe, "OCR"});
    ASSERT_GT(server, 0);
    started.push_back(server);
    ASSERT_TRUE(WaitUntil([&] { return !WindowId(server).empty(); }, "la ventana de progreso"));
    const std::string id = WindowId(server);
    auto close = [&] {
      if (std::string(way) == "cierre") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = std::stoul(id);
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
        XFlush(d);
      } else {
        // Sent to the window itself, whatever has the keyboard focus.
        CommandOutput("xdotool key --window " + id + " alt+p 2>/dev/null");
      }
    };
    // On a loaded machine the window may not take the first request yet:
    // it is asked again every few seconds.
    int status = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          close();
          return Ended(server, 5, &status);
        },
        "el fin del servidor tras cerrar su ventana", kGenerousWait, std::chrono::milliseconds(0)));
    started.pop_back();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  XCloseDisplay(d);
}

// The X11 desktop itself: windows found by their exact titles (held as
// Windows-1252 inside the server, UTF-8 on the display), their visibility,
// raising, and the hourglass pointer.
TEST_F(ProgressWindowTest, X11DesktopFindsRaisesAndTellsVisibility) {
  platform::Desktop* x11 = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (x11 = platform::OpenX11Desktop()) != nullptr; },
                        "una conexión con la pantalla"));
  EXPECT_TRUE(x11->HasDisplay());
  Fl_Window a(10, 10, 120, 40, "Factura de Pe\xC3\xB1\xC3\xADscola");  // UTF-8 for FLTK
  a.end();
  Fl_Window b(20, 20, 120, 40, "Otra ventana de prueba");
  b.end();
  a.show();
  b.show();
  const std::string title = "Factura de Pe\xF1\xEDscola";  // the same in Windows-1252
  ASSERT_TRUE(WaitUntil(
      [&] {
        x11->PumpMessages();
        return Depth(x11, title) >= 0 && Depth(x11, "Otra ventana de prueba") >= 0;
      },
      "las dos ventanas de prueba"))
      << [&] {
           std::string all;
           for (const platform::WindowInfo& i : x11->TopLevelWindows())
             all += std::to_string(i.handle) + " [" + i.title + "] " +
                    (i.visible ? "visible" : "oculta") + "\n";
           return all;
         }();
  platform::WindowHandle w = x11->FindWindow(title);
  EXPECT_NE(w, 0u);
  EXPECT_EQ(x11->FindWindow("factura de pe\xF1\xEDscola"), 0u);  // letter case counts
  EXPECT_EQ(x11->FindWindow("Factura de"), 0u);                  // whole titles only
  EXPECT_GT(Depth(x11, title), Depth(x11, "Otra ventana de prueba"));

  EXPECT_TRUE(x11->Activate(title));
  x11->BringToTop(w);
  EXPECT_TRUE(WaitUntil([&] { return Depth(x11, title) < Depth(x11, "Otra ventana de prueba"); },
                        "la ventana elevada delante"));
  EXPECT_FALSE(x11->Activate("No existe esta ventana"));

  x11->SetMousePointer(platform::kPointerHourglass);
  EXPECT_EQ(x11->MousePointer(), platform::kPointerHourglass);
  x11->SetMousePointer(platform::kPointerDefault);
  x11->SetClipboardText("convert 'a.jpg'");

  b.hide();
  EXPECT_TRUE(WaitUntil(
      [&] {
        x11->PumpMessages();
        for (const platform::WindowInfo& i : x11->TopLevelWindows())
          if (i.title == "Otra ventana de prueba") return !i.visible;
        return true;
      },
      "la ventana oculta"));
  a.hide();
  x11->PumpMessages();
}

}  // namespace
