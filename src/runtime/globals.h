// The state of the running server. Flags are bytes, 1 = set.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "platform/environment.h"
#include "platform/file_lock.h"

// What a running server knows of itself: its folders, the OCR engine it
// started, the marker file it holds and the progress window's flags.
struct ServerState {
  std::string program_folder;     // the executable's folder, always ending in the separator
  std::string temp_folder;        // TEMP folder, with trailing separator
  std::string own_temp_folder;    // the server's private folder inside TEMP (0700); "" = none
  std::string user_folder;        // user folder (HOME), with trailing separator
  int32_t pid = 0;                // this process's id; names per-process temporary files
  double engine_task = -1;        // task id of the OCR engine started by the server; -1 = none
  std::string engine_seen_since;  // date-time text when the engine was first seen running
  std::string hot_folder;         // the engine's hot folder: ocr_folder + ocr_session + "_QORSCAN/"
  platform::HeldLock marker_lock;  // the open, locked marker file "ocr.ctl"
  uint8_t window_shown = 0;        // 1 once the progress window has been shown
  // Stop flag: set by the stop signals' handler, the window's stop and close,
  // and a failure that must stop the server; 1 = stop.
  volatile std::sig_atomic_t stop_requested = 0;
  uint8_t keep_window_in_front = 0;  // 1 = keep the progress window in front (OCR work under way)
  uint8_t test_box_ticked = 0;       // the window's "Test" check box
  // Files handed on since the start (state files advanced, images moved into or
  // out of the hot folder): a call after which it has not grown found no work,
  // and only such calls are followed by the main loop's pauses.
  uint64_t files_handed_on = 0;
};

extern ServerState server_state;

// The program's title (message-box titles, per-process file names, the
// database login) and the program's file name without extension.
extern const char* const kAppTitle;  // "QORPLENK"
std::string ExeName();               // "qorscan" for build/qorscan

// The caption of the progress window, by which a second instance finds it.
extern const char* const kFormCaption;  // "QORScan - Procesando ..."

// Where the server's own temporary files go (scripts, measurements, area
// crops, conversions): its private folder when it has one, else the TEMP folder.
std::string OwnTempFolder();

// The state back to that of a server that has not started (tests).
void ResetServerState();
