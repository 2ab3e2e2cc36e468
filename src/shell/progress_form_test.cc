#include "shell/progress_form.h"

#include <gtest/gtest.h>

#include "platform/desktop_fake.h"
#include "platform/platform.h"
#include "runtime/globals.h"

namespace {

using Event = platform::FakeDesktop::Event;

class ProgressFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServerState();
    InstallProgressWindow();
    ProgressTimerTicks() = 0;
    platform::Plat().desktop = &desktop;
    form = desktop.AddWindow(kFormCaption);
    desktop.AddWindow("1_QORSCAN");  // the engine's window, on top
  }
  void TearDown() override { ResetServerState(); }
  // Ticks (1-based) at which the window was brought forward.
  std::vector<int> Raises(int ticks, int set_flag_at) {
    std::vector<int> at;
    for (int t = 1; t <= ticks; ++t) {
      if (t == set_flag_at) server_state.keep_window_in_front = 1;
      size_t before = desktop.events.size();
      OnProgressTimerTick();
      if (desktop.events.size() > before) {
        EXPECT_EQ(desktop.events[before], (Event{Event::kActivate, form, 0}));
        EXPECT_EQ(desktop.events[before + 1], (Event{Event::kBringToTop, form, 0}));
        at.push_back(t);
      }
    }
    return at;
  }
  platform::ScopedPlatform scoped;
  platform::FakeDesktop desktop;
  platform::WindowHandle form = 0;
};

TEST_F(ProgressFormTest, TimerBringsTheWindowForwardEveryFourthTickWhileAsked) {
  struct Case {
    int set_flag_at;  // tick at which server_state.keep_window_in_front becomes 1; 0 = never
    std::vector<int> raises;
  } cases[] = {
      {0, {}},      {1, {4, 8, 12}},
      {5, {7, 11}},  // within one to three ticks after the flag, then every fourth
      {6, {7, 11}}, {7, {7, 11}},
      {8, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_flag_at);
    server_state.keep_window_in_front = 0;
    ProgressTimerTicks() = 0;
    desktop.events.clear();
    EXPECT_EQ(Raises(12, c.set_flag_at), c.raises);
    EXPECT_EQ(server_state.keep_window_in_front,
              c.set_flag_at ? 1 : 0);  // the flag stays for the OCR cycle to clear
  }
  EXPECT_EQ(desktop.TopLevelWindows()[0].handle, form);
}

TEST_F(ProgressFormTest, TimerWithoutTheWindowDoesNothing) {
  desktop.RemoveWindow(form);
  server_state.keep_window_in_front = 1;
  for (int t = 0; t < 8; ++t) OnProgressTimerTick();
  EXPECT_TRUE(desktop.events.empty());
}

TEST_F(ProgressFormTest, EventsSetTheFlags) {
  OnTestBoxClicked(true);
  EXPECT_EQ(server_state.test_box_ticked, 1);
  OnTestBoxClicked(false);
  EXPECT_EQ(server_state.test_box_ticked, 0);
  OnProgressWindowClosed();  // closing by any means stops the server
  EXPECT_EQ(server_state.stop_requested, 1);
  server_state.stop_requested = 0;
  OnStopButton();
  EXPECT_EQ(server_state.stop_requested, 1);
  // Without a display nothing is shown and closing does nothing more.
  server_state.stop_requested = 0;
  ShowProgressWindow();
  EXPECT_FALSE(ProgressWindowVisible());
  CloseProgressWindow();
  EXPECT_EQ(server_state.stop_requested, 0);
}

}  // namespace
