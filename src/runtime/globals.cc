#include "runtime/globals.h"

#include "platform/environment.h"
#include "platform/file_system.h"

ServerState server_state;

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
  if (!server_state.own_temp_folder.empty()) return server_state.own_temp_folder;
  return server_state.temp_folder.empty() ? server_state.temp_folder
                                          : platform::WithTrailingSep(server_state.temp_folder);
}

void ResetServerState() { server_state = ServerState{}; }
