#include "shell/progress_form.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "runtime/ui.h"

namespace {

// Layout in twips, 15 twips per pixel.
constexpr int Px(int twips) { return twips / 15; }
// Arial bold 14.25 points at 96 dots per inch.
constexpr int kButtonFontPx = 19;

Fl_Window* form = nullptr;
Fl_Button* command1 = nullptr;
Fl_Check_Button* chk_test = nullptr;
int16_t ticks = 0;

// The program's icon, drawn once: a scanned page with text lines under a
// magnifying glass, 32 by 32 pixels with transparency.
const Fl_RGB_Image& ProgramIcon() {
  constexpr int kSize = 32;
  static std::vector<unsigned char> pixels = [] {
    std::vector<unsigned char> p(kSize * kSize * 4, 0);
    auto put = [&](int x, int y, uint32_t rgb) {
      unsigned char* px = &p[(y * kSize + x) * 4];
      px[0] = rgb >> 16 & 0xFF, px[1] = rgb >> 8 & 0xFF, px[2] = rgb & 0xFF, px[3] = 0xFF;
    };
    for (int y = 2; y < 30; ++y) {
      for (int x = 5; x < 25; ++x) {
        bool edge = x == 5 || x == 24 || y == 2 || y == 29;
        bool corner = x + (29 - y) > 45;  // the folded top right corner
        if (x - 18 > y - 2) continue;
        put(x, y, edge || corner ? 0x6B7280 : 0xFFFFFF);
      }
    }
    for (int y = 8; y < 26; y += 4)
      for (int x = 8; x < (y % 8 ? 21 : 17); ++x) put(x, y, 0x9CA3AF);
    // The glass: a ring centred low on the right, its handle to the corner.
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        double d = std::hypot(x - 19.5, y - 19.5);
        if (d >= 5.0 && d < 7.5) put(x, y, 0x1D4ED8);
        bool handle = x > 23 && y > 23 && x < 31 && y < 31 && std::abs(x - y) <= 1;
        if (handle) put(x, y, 0x1E3A8A);
      }
    }
    return p;
  }();
  static const Fl_RGB_Image icon(pixels.data(), kSize, kSize, 4);
  return icon;
}

void TimerCallback(void*) {
  OnProgressTimerTick();
  if (form && form->shown()) Fl::repeat_timeout(kTimer1IntervalMs / 1000.0, TimerCallback);
}

void Create() {
  // FLTK's "B" prefix asks for the bold face; Xft falls back to a metric
  // twin of Arial (Liberation Sans) when Arial itself is not installed.
  Fl::set_font(FL_FREE_FONT, "BArial");
  form = new Fl_Window(Px(3945), Px(960), kFormCaption);
  command1 = new Fl_Button(Px(180), Px(240), Px(3585), Px(495));
  command1->labelfont(FL_FREE_FONT);
  command1->labelsize(kButtonFontPx);
  command1->callback([](Fl_Widget*, void*) { OnStopButton(); });
  chk_test = new Fl_Check_Button(Px(630), Px(1200), Px(2865), Px(405), "Test");
  chk_test->callback([](Fl_Widget* w, void*) {
    OnTestBoxClicked(static_cast<Fl_Check_Button*>(w)->value() != 0);
  });
  form->end();
  form->xclass("QORScan");
  form->icon(&ProgramIcon());
  form->callback([](Fl_Widget*, void*) { OnProgressWindowClosed(); });
  // Window load: the caption names the OCR session ("&" underlines the P
  // and makes Alt+P press the button).
  std::string caption = "&PARAR PROCESO(" + settings.ocr_session + ")";
  command1->copy_label(caption.c_str());
}

void Show() {
  if (!platform::Plat().desktop->HasDisplay() || fl_display == nullptr) return;
  if (!form) Create();
  if (!form->shown()) Fl::add_timeout(kTimer1IntervalMs / 1000.0, TimerCallback);
  form->show();
  Fl::flush();
}

}  // namespace

void InstallProgressWindow() { SetProgressWindowShow(Show); }

bool ProgressWindowVisible() { return form && form->shown(); }

void CloseProgressWindow() {
  if (ProgressWindowVisible()) OnProgressWindowClosed();
}

void OnProgressWindowClosed() {
  server_state.stop_requested = 1;
  if (form) {
    form->hide();
    Fl::remove_timeout(TimerCallback);
    Fl::flush();
  }
}

void OnStopButton() {
  server_state.stop_requested = 1;
  OnProgressWindowClosed();
}

void OnTestBoxClicked(bool ticked) { server_state.test_box_ticked = ticked ? 1 : 0; }

int16_t& ProgressTimerTicks() { return ticks; }

// Every tick counts; past the third the counter starts again at 1, and when
// the OCR cycle has asked for the window in front it starts at 0 instead and
// the window is activated and raised: so while server_state.keep_window_in_front stays 1 the
// window comes forward on every fourth tick.
void OnProgressTimerTick() {
  try {
    ++ticks;
    if (ticks > 3) {
      ticks = 1;
      if (server_state.keep_window_in_front == 1) {
        ticks = 0;
        platform::Desktop& desktop = *platform::Plat().desktop;
        platform::WindowHandle w = desktop.FindWindow(kFormCaption);
        if (w != 0) {
          desktop.Activate(kFormCaption);
          desktop.BringToTop(w);
          desktop.PumpMessages();
        }
      }
    }
  } catch (const std::exception&) {
    // A failing tick is ignored; the next one tries again.
  }
}
