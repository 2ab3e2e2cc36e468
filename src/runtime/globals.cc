#include "runtime/globals.h"

#include "platform/environment.h"
#include "platform/file_system.h"

std::string PBL_DIR_APP;
std::string PBL_DIR_TEMP;
std::string PBL_DIR_OWNTEMP;
std::string PBL_DIR_USER;
int32_t PBL_PID = 0;
double PBL_OCR_PID = -1;
std::string PBL_OCR_INICIO;
std::string PBL_DIR_QORSCAN;
platform::HeldLock PBL_FILE_CTL;
uint8_t PBL_FORM_ON = 0;
volatile uint8_t PBL_END = 0;
uint8_t PBL_FR_FRENTE = 0;
uint8_t PBL_CHK_TEST = 0;
uint64_t PBL_WORK_MOVES = 0;

const char* const kAppTitle = "QORPLENK";
const char* const kFormCaption = "QORScan - Procesando ...";

std::string ExeName() {
  std::string p = platform::ExePath();
  size_t s = p.find_last_of('/');
  std::string name = s == std::string::npos ? p : p.substr(s + 1);
  size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string OwnTempFolder() {
  if (!PBL_DIR_OWNTEMP.empty()) return PBL_DIR_OWNTEMP;
  return PBL_DIR_TEMP.empty() ? PBL_DIR_TEMP : platform::WithTrailingSep(PBL_DIR_TEMP);
}

void ResetShellGlobals() {
  PBL_DIR_APP.clear();
  PBL_DIR_TEMP.clear();
  PBL_DIR_OWNTEMP.clear();
  PBL_DIR_USER.clear();
  PBL_PID = 0;
  PBL_OCR_PID = -1;
  PBL_OCR_INICIO.clear();
  PBL_DIR_QORSCAN.clear();
  PBL_FILE_CTL.Release();
  PBL_FORM_ON = 0;
  PBL_END = 0;
  PBL_FR_FRENTE = 0;
  PBL_CHK_TEST = 0;
  PBL_WORK_MOVES = 0;
}
