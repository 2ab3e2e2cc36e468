#include "runtime/progress_window.h"

namespace {

void (*g_show)() = nullptr;

}  // namespace

void ShowProgressWindow() {
  if (g_show) g_show();
}

void SetProgressWindowShow(void (*show)()) { g_show = show; }
