// Start-up globals and flags of the server shell. Flags are bytes, 1 = set.
#pragma once

#include <cstdint>
#include <string>

#include "platform/environment.h"
#include "platform/file_lock.h"

extern std::string PBL_DIR_APP;      // program folder, always ending in the separator
extern std::string PBL_DIR_TEMP;     // TEMP folder, with trailing separator
extern std::string PBL_DIR_OWNTEMP;  // the server's private folder inside TEMP (0700); "" = none
extern std::string PBL_DIR_USER;     // user folder (HOME), with trailing separator
extern int32_t PBL_PID;              // this process's id; names per-process temporary files
extern double PBL_OCR_PID;           // task id of the OCR engine started by the server; -1 = none
extern std::string PBL_OCR_INICIO;   // date-time text when RUN_PID first saw the engine running
extern std::string PBL_DIR_QORSCAN;  // hot folder: PBL_DIR_OCR + PBL_OCRSESION + "_QORSCAN/"
extern platform::HeldLock PBL_FILE_CTL;  // the open, locked marker file "ocr.ctl"
extern uint8_t PBL_FORM_ON;              // 1 once the progress window has been shown
extern volatile uint8_t PBL_END;         // stop flag; set by the window, the stop signals
extern uint8_t PBL_FR_FRENTE;  // 1 = keep the progress window in front (OCR work under way)
extern uint8_t PBL_CHK_TEST;   // the window's "Test" check box
// Files handed on since the start (state files advanced, images moved into or
// out of the hot folder): a call after which it has not grown found no work,
// and only such calls are followed by the main loop's pauses.
extern uint64_t PBL_WORK_MOVES;

// The program's title (message-box titles, per-process file names, the
// database login) and the program's file name without extension.
extern const char* const kAppTitle;  // "QORPLENK"
std::string ExeName();               // "qorscan" for build/qorscan

// The caption of the progress window, by which a second instance finds it.
extern const char* const kFormCaption;  // "QORScan - Procesando ..."

// Where the server's own temporary files go (scripts, measurements, area
// crops, conversions): its private folder when it has one, else the TEMP folder.
std::string OwnTempFolder();

// Resets the globals above to their start values (tests).
void ResetShellGlobals();
