#include "ocr_engine/engine_windows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/desktop_fake.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/process_state.h"
#include "testing/shell_test_util.h"

namespace {

using platform::FakeDesktop;
using platform::WindowHandle;
using Event = FakeDesktop::Event;

const std::string kVer = "ABBYY FineReader 10 Corporate Edition";
const std::string kDocEs = "Documento sin t\xEDtulo - " + kVer;

class EngineWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    settings.ocr_session.assign(1, '1');  // (assign: GCC 12 misreads a one-letter literal here)
    settings.engine_window_title = kVer;
    settings.engine_language = "SPANISH";
    server_state.window_shown = 1;
    platform::Plat().desktop = &desk;
    platform::Plat().clock = &clock;
    unsetenv("XTEST");
  }

  // The clicks of the call, as the buttons' handles.
  std::vector<WindowHandle> Clicks() const {
    std::vector<WindowHandle> out;
    for (const Event& e : desk.events)
      if (e.kind == Event::kClick) out.push_back(e.window);
    return out;
  }
  // Ctrl + key sent to `w`: Ctrl down, key down, key up, Ctrl up, in a row.
  bool SentCtrl(WindowHandle w, int key) const {
    const std::vector<Event> want = {{Event::kSystemKeyDown, 0, 0x11},
                                     {Event::kKeyDown, w, key},
                                     {Event::kKeyUp, w, key},
                                     {Event::kSystemKeyUp, 0, 0x11}};
    for (size_t i = 0; i + want.size() <= desk.events.size(); ++i)
      if (std::equal(want.begin(), want.end(), desk.events.begin() + i)) return true;
    return false;
  }
  size_t Keys() const {
    size_t n = 0;
    for (const Event& e : desk.events)
      if (e.kind == Event::kKeyDown || e.kind == Event::kSystemKeyDown) ++n;
    return n;
  }

  platform::ScopedPlatform scoped;
  FakeDesktop desk;
  shell_testing::FakeClock clock;
};

TEST(SessionKeyTest, DigitOfTheSession) {
  struct Case {
    const char* sesion;
    int key;
  } cases[] = {{"1", 0x31}, {"3", 0x33}, {"8", 0x38},  {"9", 0x39},  {"12", 0x39},
               {"0", 0x39}, {"", 0x39},  {" 3", 0x39}, {"3 ", 0x39}, {"a", 0x39}};
  for (const Case& c : cases) EXPECT_EQ(SessionKey(c.sesion), c.key) << "'" << c.sesion << "'";
}

// Every dialog is answered in one call, each with its first caption found.
TEST_F(EngineWindowsTest, DialogsAreAnswered) {
  WindowHandle task = desk.AddWindow("1_QORSCAN");
  WindowHandle task_close = desk.AddButton(task, "Close");  // no "Cerrar": the English one
  WindowHandle fineexec = desk.AddWindow("ABBYY FineReader 10 FineExec");
  WindowHandle cancelar = desk.AddButton(fineexec, "Cancelar");
  desk.AddButton(fineexec, "Cancel");
  WindowHandle runtime = desk.AddWindow("Microsoft VisualC++ Runtime Library");
  WindowHandle ok = desk.AddButton(runtime, "Ok");
  WindowHandle d1 = desk.AddWindow("ABBYY FineReader 10");
  WindowHandle d1_no = desk.AddButton(d1, "&NO");
  WindowHandle d1_ok = desk.AddButton(d1, "Aceptar");
  WindowHandle d2 = desk.AddWindow("ABBYY FineReader 10");
  WindowHandle d2_ok = desk.AddButton(d2, "Ok");
  WindowHandle other_case = desk.AddWindow("ABBYY FINEREADER 10");
  desk.AddButton(other_case, "Ok");
  WindowHandle hidden = desk.AddWindow("ABBYY FineReader 10", false);
  desk.AddButton(hidden, "Ok");

  EXPECT_TRUE(DriveEngineWindows());
  // Stacking order is topmost first: d2 was added last.
  EXPECT_EQ(Clicks(), (std::vector<WindowHandle>{task_close, cancelar, ok, d2_ok, d1_no, d1_ok}));
  EXPECT_GT(desk.pumps, 0);
}

// The automation window gets the session's digit and its run button; it keeps
// the dialog and document steps from acting in the same call.
TEST_F(EngineWindowsTest, AutomationWindowTakesTheSessionKey) {
  struct Case {
    const char* sesion;
    const char* title;
    const char* run;
    int key;
  } cases[] = {
      {"3", "Administrador de automatizaci\xF3n", "Ejec&utar", 0x33},
      {"12", "Automation Manager", "Ru&n", 0x39},
  };
  for (const Case& c : cases) {
    FakeDesktop d;
    platform::Plat().desktop = &d;
    settings.ocr_session = c.sesion;
    WindowHandle dialog = d.AddWindow("ABBYY FineReader 10");
    d.AddButton(dialog, "Aceptar");
    d.AddWindow(kDocEs);
    WindowHandle am = d.AddWindow(c.title);
    WindowHandle run = d.AddButton(am, c.run);
    EXPECT_TRUE(DriveEngineWindows());
    const std::vector<Event> want = {
        {Event::kKeyDown, am, c.key}, {Event::kKeyUp, am, c.key}, {Event::kClick, run, 0}};
    EXPECT_EQ(d.events, want) << c.sesion;
  }
}

TEST_F(EngineWindowsTest, DocumentsGetCtrlTAndCtrlN) {
  WindowHandle doc = desk.AddWindow(kDocEs);
  desk.AddWindow("Documento sin t\xEDtulo [3] - " + kVer);
  WindowHandle doc2 = desk.AddWindow("Documento sin t\xEDtulo [2] - " + kVer);
  desk.AddWindow("Untitled document [1] - " + kVer);  // other language: not looked at
  EXPECT_TRUE(DriveEngineWindows());
  EXPECT_TRUE(SentCtrl(doc, 0x54));
  EXPECT_TRUE(SentCtrl(doc2, 0x4E));
  EXPECT_EQ(Keys(), 4u);  // nothing else: one Ctrl+T, one Ctrl+N
}

TEST_F(EngineWindowsTest, EnglishTitlesWhateverTheCase) {
  settings.engine_language = "english";
  WindowHandle doc = desk.AddWindow("Untitled document - " + kVer);
  WindowHandle doc10 = desk.AddWindow("Untitled document [10] - " + kVer);
  desk.AddWindow(kDocEs);
  EXPECT_TRUE(DriveEngineWindows());
  EXPECT_TRUE(SentCtrl(doc, 0x54));
  EXPECT_TRUE(SentCtrl(doc10, 0x4E));
  EXPECT_EQ(Keys(), 4u);
}

// A visible progress caption keeps the document keys back, not the clicks.
TEST_F(EngineWindowsTest, ReadingInProgressHoldsTheKeys) {
  struct Case {
    const char* progress;
    bool visible;
    bool keys;
  } cases[] = {
      {"Leyendo p\xE1gina 1: 45% completado.", true, false},
      {"Reading: 45% complete.", true, false},
      {"Leyendo p\xE1gina 1: 45% completado.", false, true},  // hidden: not looked at
      {"45% completado", true, true},                         // no final point
  };
  for (const Case& c : cases) {
    FakeDesktop d;
    platform::Plat().desktop = &d;
    d.AddWindow(c.progress, c.visible);
    WindowHandle runtime = d.AddWindow("Microsoft VisualC++ Runtime Library");
    WindowHandle aceptar = d.AddButton(runtime, "Aceptar");
    WindowHandle doc = d.AddWindow(kDocEs);
    WindowHandle doc1 = d.AddWindow("Documento sin t\xEDtulo [1] - " + kVer);
    EXPECT_TRUE(DriveEngineWindows());
    ASSERT_FALSE(d.events.empty());
    EXPECT_EQ(d.events[0], (Event{Event::kClick, aceptar, 0})) << c.progress;
    platform::Plat().desktop = &desk;
    desk.events = d.events;
    EXPECT_EQ(SentCtrl(doc, 0x54), c.keys) << c.progress;
    EXPECT_EQ(SentCtrl(doc1, 0x4E), c.keys) << c.progress;
  }
}

TEST_F(EngineWindowsTest, ShowsTheWindowAndStepMessages) {
  server_state.window_shown = 0;
  setenv("XTEST", "1", 1);
  WindowHandle am = desk.AddWindow("Automation Manager");
  desk.AddButton(am, "Ru&n");
  EXPECT_TRUE(DriveEngineWindows());
  unsetenv("XTEST");
  EXPECT_EQ(server_state.window_shown, 1);
  const std::vector<std::string> want = {
      "QORPLENK|PBL_F2100_FR_KEYS. *INI*",
      "QORPLENK|PBL_F2100_FR_KEYS. *** SW = 1 *** : handle&(" + std::to_string(am) +
          "), str_handle(AUTOMATION MANAGER)",
      "QORPLENK|PBL_F2100_FR_KEYS. CRL+T : SW(1), SW_PROCESANDO(0)",
  };
  EXPECT_EQ(desk.messages, want);
}

TEST_F(EngineWindowsTest, IdleCheckAnswersDialogsOrClosesADocument) {
  // A dialog answered: no Ctrl+N in the same call.
  WindowHandle dialog = desk.AddWindow("ABBYY FineReader 10");
  WindowHandle no = desk.AddButton(dialog, "&NO");
  WindowHandle doc1 = desk.AddWindow("Documento sin t\xEDtulo [1] - " + kVer);
  WindowHandle doc = desk.AddWindow(kDocEs);
  EXPECT_TRUE(IdleEngineWindows());
  EXPECT_EQ(Clicks(), std::vector<WindowHandle>{no});
  EXPECT_EQ(Keys(), 0u);

  // Without a dialog: Ctrl+N to the numbered document; the unnumbered one is left.
  desk.RemoveWindow(dialog);
  desk.events.clear();
  EXPECT_TRUE(IdleEngineWindows());
  EXPECT_TRUE(SentCtrl(doc1, 0x4E));
  EXPECT_FALSE(SentCtrl(doc, 0x54));
  EXPECT_EQ(Keys(), 2u);

  // A dialog without any known button counts as not answered.
  desk.events.clear();
  WindowHandle mute = desk.AddWindow("ABBYY FineReader 10");
  desk.AddButton(mute, "Ayuda");
  EXPECT_TRUE(IdleEngineWindows());
  EXPECT_TRUE(SentCtrl(doc1, 0x4E));
}

// With the project's own engine there are no such windows: nothing is sent.
TEST_F(EngineWindowsTest, NothingToDoWithoutEngineWindows) {
  desk.AddWindow("QORScan - Procesando ...");
  EXPECT_TRUE(DriveEngineWindows());
  EXPECT_TRUE(IdleEngineWindows());
  EXPECT_TRUE(desk.events.empty());
}

}  // namespace
