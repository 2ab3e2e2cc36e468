/*
 * Checks the fake desktop through its public calls, reading results back from its lookups and its
 * record vectors. The first test builds a stack of windows, searches it, posts input and then
 * alters the stack; the second covers activation, the pump hook, the pointer, the dialogs and the
 * clipboard. Each test has its own FakeDesktop, but the steps within a test depend on each other,
 * since events and window order carry over.
 */
#include "platform/desktop_fake.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Event = FakeDesktop::Event;

// The uses of the engine window control: windows found by exact title,
// buttons by caption within their own window, clicks and keystrokes
// recorded in the order they were posted.
TEST(FakeDesktopTest, WindowsButtonsAndPostedInput) {
  FakeDesktop d;
  WindowHandle dialog = d.AddWindow("ABBYY FineReader 10");
  WindowHandle other = d.AddWindow("ABBYY FineReader 10");  // a second dialog, now on top
  WindowHandle hidden = d.AddWindow("Administrador de automatizaci\xF3n", false);
  WindowHandle no = d.AddButton(dialog, "&NO");
  WindowHandle ok = d.AddButton(other, "Aceptar");

  EXPECT_EQ(d.FindWindow("ABBYY FineReader 10"), other);  // the topmost of that title
  EXPECT_EQ(d.FindWindow("abbyy finereader 10"), 0u);     // letter case counts
  EXPECT_EQ(d.FindWindow("ABBYY FineReader"), 0u);        // whole titles only
  EXPECT_EQ(d.FindWindow("Administrador de automatizaci\xF3n"), hidden);

  // Each AddWindow puts its window in front, so the order is hidden, other, dialog; buttons are
  // not listed.
  std::vector<WindowInfo> top = d.TopLevelWindows();
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].handle, hidden);
  EXPECT_FALSE(top[0].visible);
  EXPECT_EQ(top[2].handle, dialog);

  EXPECT_EQ(d.FindChildButton(dialog, "&NO"), no);
  EXPECT_EQ(d.FindChildButton(other, "&NO"), 0u);  // a button of another window
  EXPECT_EQ(d.FindChildButton(other, "Aceptar"), ok);
  EXPECT_EQ(d.FindChildButton(0, "Aceptar"), 0u);

  d.PostClick(no);
  d.PostKey(hidden, 0x31, true);
  d.PostKey(hidden, 0x31, false);
  // SystemKey takes no window, so its events hold handle 0; the press and release of Ctrl must
  // enclose the 0x54 pair.
  d.SystemKey(kKeyControl, true);
  d.PostKey(dialog, 0x54, true);
  d.PostKey(dialog, 0x54, false);
  d.SystemKey(kKeyControl, false);
  EXPECT_EQ(d.events, (std::vector<Event>{{Event::kClick, no, 0},
                                          {Event::kKeyDown, hidden, 0x31},
                                          {Event::kKeyUp, hidden, 0x31},
                                          {Event::kSystemKeyDown, 0, kKeyControl},
                                          {Event::kKeyDown, dialog, 0x54},
                                          {Event::kKeyUp, dialog, 0x54},
                                          {Event::kSystemKeyUp, 0, kKeyControl}}));

  // Windows come and go while the engine works.
  d.RemoveWindow(other);
  // The removed window stood in front of this one, so the same title now leads to the older
  // dialog.
  EXPECT_EQ(d.FindWindow("ABBYY FineReader 10"), dialog);
  EXPECT_EQ(d.FindChildButton(other, "Aceptar"), 0u);
  d.SetTitle(dialog, "Lectura: 45% completado.");
  d.SetVisible(hidden, true);
  // The stack is now hidden, dialog, which makes index 1 the retitled window.
  EXPECT_EQ(d.TopLevelWindows()[1].title, "Lectura: 45% completado.");
  EXPECT_TRUE(d.TopLevelWindows()[0].visible);
}

TEST(FakeDesktopTest, ActivationPumpPointerDialogsAndClipboard) {
  FakeDesktop d;
  WindowHandle form = d.AddWindow("QORScan - Procesando ...");
  WindowHandle engine = d.AddWindow("1_QORSCAN");
  EXPECT_TRUE(d.Activate("QORScan - Procesando ..."));
  EXPECT_FALSE(d.Activate("nada"));
  // The engine window was added last and is on top until this call; Activate recorded its event
  // but left the order alone.
  d.BringToTop(form);
  EXPECT_EQ(d.TopLevelWindows()[0].handle, form);
  EXPECT_EQ(d.TopLevelWindows()[1].handle, engine);
  // The failed Activate returned before recording, so it has no entry here.
  EXPECT_EQ(d.events,
            (std::vector<Event>{{Event::kActivate, form, 0}, {Event::kBringToTop, form, 0}}));

  int seen = 0;
  // pumps counts the calls and seen the runs of the hook, so equal values show one run per pump.
  d.on_pump = [&] { ++seen; };
  d.PumpMessages();
  d.PumpMessages();
  EXPECT_EQ(d.pumps, 2);
  EXPECT_EQ(seen, 2);

  d.SetMousePointer(kPointerHourglass);
  d.SetMousePointer(kPointerDefault);
  EXPECT_EQ(d.pointer_history, (std::vector<int>{kPointerHourglass, kPointerDefault}));

  d.ShowMessage("Main. 10. Inicio", "QORPLENK");
  EXPECT_EQ(d.messages, (std::vector<std::string>{"QORPLENK|Main. 10. Inicio"}));
  d.answers = {true};
  EXPECT_TRUE(d.AskYesNo("\xBFTrabajar sin base de datos?", "QORPLENK"));
  EXPECT_FALSE(d.AskYesNo("otra", "QORPLENK"));  // no answer left: No
  // Both questions are recorded, the unanswered one included.
  EXPECT_EQ(d.questions.size(), 2u);

  d.SetClipboardText("convert a.jpg");
  EXPECT_EQ(d.clipboard, "convert a.jpg");
  d.ClearClipboard();
  EXPECT_EQ(d.clipboard, "");
}

}  // namespace
}  // namespace platform
