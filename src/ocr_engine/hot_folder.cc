#include "ocr_engine/hot_folder.h"

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/exchange_names.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/folder_listing.h"
#include "platform/folder_watch.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/child_process.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

namespace {

// The stages' counts are 16-bit; a folder with more names than that still
// counts as busy instead of overflowing into a failure (and a zero count).
int16_t Count16(size_t n) {
  return static_cast<int16_t>(n > static_cast<size_t>(std::numeric_limits<int16_t>::max())
                                  ? std::numeric_limits<int16_t>::max()
                                  : n);
}

// One listing of a folder: its images, the jpg ones before the pdf ones, and
// every name, so that whether an image has its text beside it is told from
// the listing, not by a lookup per image.
struct FolderImages {
  std::vector<std::string> jpg, pdf;
  platform::NameSet names;
  // An image waits when it has no text beside it (as listed).
  bool Waiting(const std::string& image) const { return !names.Has(TextBesideImage(image)); }
  std::vector<std::string> Both() const {
    std::vector<std::string> both = jpg;
    both.insert(both.end(), pdf.begin(), pdf.end());
    return both;
  }
};

FolderImages ListImages(const std::string& folder) {
  platform::NameList all;
  platform::Plat().fs->ListInto(folder + "*", all);
  FolderImages f;
  f.names.Assign(all);
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string_view name = all[i];
    if (name.size() < 4) continue;
    const std::string ext = platform::UCase(name.substr(name.size() - 4));
    if (ext == ".JPG") f.jpg.emplace_back(name);
    if (ext == ".PDF") f.pdf.emplace_back(name);
  }
  return f;
}

// The images of the hot folder that had no text when the engine last ended,
// and when that was.
struct LastEnd {
  bool seen = false;
  std::set<std::string> waiting;
  platform::LocalTime when;
  int idle_ages = 0;  // whole ages in a row without any of them answered
};
// A slow machine may take one age for a page; two in a row is no longer slowness.
constexpr int kIdleAgesToGiveUp = 2;
LastEnd g_last_end;

}  // namespace

void AnswerImagesPastAgeLimit() {
  constexpr char kLabel[] = "Error_PBL_F1460_MOTOR_TERMINADO";
  RunReported(kLabel, [&] {
    platform::FileSystem& fs = *platform::Plat().fs;
    const platform::LocalTime now = platform::Plat().clock->Now();
    std::set<std::string> waiting;
    const FolderImages hot = ListImages(server_state.hot_folder);
    for (const std::string& name : hot.Both())
      if (hot.Waiting(name)) waiting.insert(name);
    // The engine worked whole ages since the last ends without answering any
    // image that was waiting then: those still waiting cannot be read within
    // its age limit.
    bool answered = false;
    for (const std::string& name : g_last_end.waiting) answered = answered || !waiting.count(name);
    const bool whole_age =
        g_last_end.seen && static_cast<double>(platform::SecondsBetween(g_last_end.when, now)) >=
                               platform::Val(settings.engine_max_age);
    int idle_ages = answered || waiting.empty() ? 0 : g_last_end.idle_ages + (whole_age ? 1 : 0);
    if (idle_ages >= kIdleAgesToGiveUp) {
      idle_ages = 0;
      for (const std::string& name : g_last_end.waiting) {
        const std::string why = Es("no se ha podido leer dentro del tiempo límite del motor (") +
                                platform::Trim(settings.engine_max_age) + " s)";
        const std::string text =
            "*** QORSCAN: no se pudo leer la imagen " + name + " (" + why + ") ***\r\n";
        // The text as the engine writes it: UTF-8 unless OCR_!UTF8 says otherwise.
        fs.WriteAtomic(TextBesideImage(server_state.hot_folder + name),
                       settings.engine_texts_not_utf8 == 0 ? platform::Cp1252ToUtf8(text) : text);
        ReportError(
            "La imagen " + name + " " + why + Es("; se da por leída con un texto que lo dice"),
            kFailureStyle, kLabel);
        waiting.erase(name);
      }
    }
    g_last_end = LastEnd{true, std::move(waiting), now, idle_ages};
  });
}

void ResetEngineEnds() { g_last_end = LastEnd{}; }

int16_t CountImagesAwaitingText() {
  constexpr char kLabel[] = "Error_PBL_F1450_VALIDA_0_QORSCAN";
  return RunReported(kLabel, 0, [&] {
    size_t n = 0;
    const FolderImages ocr = ListImages(settings.ocr_folder);
    for (const std::string& name : ocr.Both())
      if (ocr.Waiting(name)) ++n;
    return Count16(n);
  });
}

int16_t CountImagesInHotFolder() {
  constexpr char kLabel[] = "Error_PBL_F1450_VALIDA_1_QORSCAN";
  return RunReported(kLabel, 0, [&] {
    const FolderImages hot = ListImages(server_state.hot_folder);
    return Count16(hot.jpg.size() + hot.pdf.size());
  });
}

int16_t FillHotFolder() { return HandOverUpTo(settings.engine_batch_size); }

int16_t HandOverUpTo(int16_t limit) {
  constexpr char kLabel[] = "Error_PBL_F1400_PONE_1_QORSCAN";
  return RunReported(kLabel, 0, [&] {
    platform::FileSystem& fs = *platform::Plat().fs;
    // jpg images go before pdf images. A jpg that has been read already (its
    // text lies beside it until its stage takes it) does not hold the pdf
    // images back, or they would wait for ever behind it.
    const FolderImages ocr = ListImages(settings.ocr_folder);
    std::vector<std::string> names = ocr.jpg;
    bool jpg_waiting = false;
    for (const std::string& name : names) {
      if (ocr.Waiting(name)) {
        jpg_waiting = true;
        break;
      }
    }
    if (!jpg_waiting) names = ocr.pdf;

    // A batch is at least one image, whatever the setting says.
    const int16_t max = limit < 1 ? int16_t{1} : limit;
    int16_t moved = 0;
    // Moves one listed name when it is ready; true when the batch is full.
    auto try_move = [&](std::string& name) -> bool {
      const std::string source = settings.ocr_folder + name;
      const std::string target = server_state.hot_folder + name;
      if (!ocr.Waiting(name)) return false;  // read already, as listed
      if (!fs.FileExists(source)) return false;
      if (!fs.IsFree(source)) return false;  // still being written: a later call takes it
      if (fs.FileExists(TextBesideImage(source))) return false;  // read already
      if (fs.FileExists(target)) return false;  // never overwrite what the engine holds
      if (fs.FileExists(TextBesideImage(target))) fs.Delete(TextBesideImage(target));
      fs.Rename(source, target);
      ++moved;
      ++server_state.files_handed_on;
      name.clear();
      return moved >= max;
    };
    // Runs one priority pass over the list; true when the batch is full.
    auto pass = [&](auto selected) -> bool {
      if (moved >= max) return true;
      for (std::string& name : names) {
        if (name.empty()) continue;
        const std::string up = platform::UCase(name);
        if (selected(up) && try_move(name)) return true;
      }
      return false;
    };
    auto has = [](const std::string& up, const char* part) {
      return up.find(part) != std::string::npos;
    };
    if (!pass([&](const std::string& up) { return has(up, "QORSCAN"); }) &&
        !pass([&](const std::string& up) { return NamesMosaicImage(up); }) &&
        !pass([&](const std::string& up) { return has(up, "GIND"); }) && moved == 0) {
      pass([&](const std::string& up) { return !has(up, "QORSCAN") && !has(up, "GIND"); });
    }
    return Count16(names.size());
  });
}

int16_t CollectFinishedTexts() {
  constexpr char kLabel[] = "Error_PBL_F1500_RECUPERA_1_QORSCAN";
  // Texts that cannot be taken back while the engine runs: the engine is
  // ended and the server stops.
  const auto stop_engine = [] {
    if (CheckEngineProcess(server_state.engine_task)) {
      KillProcessTree(server_state.engine_task);
      server_state.stop_requested = 1;
    }
  };
  return RunReported(kLabel, 0, {.cleanup = stop_engine}, [&] {
    platform::FileSystem& fs = *platform::Plat().fs;
    const FolderImages hot = ListImages(server_state.hot_folder);
    const std::vector<std::string>& names = hot.jpg.empty() ? hot.pdf : hot.jpg;
    for (const std::string& name : names) {
      if (hot.Waiting(name)) continue;  // no text yet, as listed
      const std::string image = server_state.hot_folder + name;
      const std::string text = TextBesideImage(image);
      const std::string back = settings.ocr_folder + name;
      const std::string back_text = TextBesideImage(back);
      if (!fs.FileExists(image) || !fs.FileExists(text) || !fs.IsFree(text)) continue;
      if (fs.FileExists(back)) fs.Delete(back);
      if (fs.FileExists(back_text)) fs.Delete(back_text);
      // The text goes last: beside the image it tells the stages that the
      // image has been read.
      fs.Rename(image, back);
      fs.Rename(text, back_text);
      ++server_state.files_handed_on;
    }
    return Count16(names.size());
  });
}

void WaitForEngine(int ms, int also_wake) {
  platform::Clock& clock = *platform::Plat().clock;
  if (server_state.hot_folder.empty()) {
    clock.SleepOrWake(ms, also_wake);
    return;
  }
  static std::unique_ptr<platform::FolderWatch> watch;
  static std::string watched;  // server_state.hot_folder as it was when the watch was made
  if (!watch || watched != server_state.hot_folder) {
    watch = std::make_unique<platform::FolderWatch>(server_state.hot_folder);
    watched = server_state.hot_folder;
  }
  // The server's own images landing there do not end the pause.
  watch->WaitFor(
      ms, [](std::string_view name) { return platform::UCase(name).ends_with(".TXT"); }, clock,
      also_wake);
}
