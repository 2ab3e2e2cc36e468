#include "database/connection.h"

#include <exception>
#include <string>

#include "database/tcp_db.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

namespace {

// The label of the connection's reports, naming the step that failed.
std::string ConnectLabel(const std::string& step) {
  return "Error_PBLF_N0500_CONECTAR_TCPBD. w_debug(" + step + ")";
}

}  // namespace

bool EnsureDatabaseConnection() {
  std::string step;
  platform::Desktop* desk = platform::Plat().desktop;
  int saved_pointer = platform::kPointerDefault;
  bool pointer_saved = false;
  try {
    step = "10";
    saved_pointer = desk->MousePointer();
    pointer_saved = true;
    desk->SetMousePointer(platform::kPointerHourglass);

    step = "20";
    CentralDatabase().SetMode(true);

    bool connected = false;
    step = "30";
    if (platform::Trim(settings.db_server).empty()) {
      connected = true;
    } else {
      step = "40";
      if (CentralDatabase().IsConnected()) {
        connected = true;
      } else {
        step = "50";
        std::string server =
            platform::Trim(settings.db_server) + " " + platform::Trim(settings.db_port);
        connected = CentralDatabase().Connect({server, platform::UCase(platform::Trim(kAppTitle)),
                                               settings.tenant, settings.company, settings.db_user,
                                               settings.db_password});
        if (!connected) {
          // The reason of a refused connection is kept for the administrator,
          // and the trace shows the outage (repeats are counted, not written).
          const std::string why = MaskSecrets(CentralDatabase().LastError());
          const std::string label = ConnectLabel(step);
          AddConnectionLogLine(why, label);
          ReportError(why, kFailureStyle, label);
        }
      }
    }

    if (!connected) {
      step = "60";
      desk->SetMousePointer(platform::kPointerDefault);
      std::string question =
          "No se ha podido conectar con el SERVIDOR : " + platform::Trim(settings.db_server) +
          "\n" + Es("¿ Quiere trabajar sin acceso al SERVIDOR ?");
      if (desk->AskYesNo(question, kAppTitle)) settings.db_server.clear();

      step = "70";
      desk->SetMousePointer(saved_pointer);
      CentralDatabase().SetMode(true);
      desk->SetMousePointer(saved_pointer);
      return false;
    }

    step = "80";
    CentralDatabase().SetMode(true);
    desk->SetMousePointer(saved_pointer);
    return true;
  } catch (const std::exception& e) {
    std::string label = ConnectLabel(step);
    std::string message = MaskSecrets(platform::ErrorText(e));
    try {
      CentralDatabase().SetMode(true);
      AddConnectionLogLine(message, label);
      ReportError(message, kFailureStyle, label);
      CentralDatabase().SetMode(true);
      if (pointer_saved) desk->SetMousePointer(saved_pointer);
    } catch (...) {
      // The failure path itself never stops the caller.
    }
    return false;
  }
}

DbReachWatch::DbReachWatch() : start_(TcpDbLostCount()) {}

bool DbReachWatch::Missed() const {
  return TcpDbLostCount() != start_ && !platform::Trim(settings.db_server).empty();
}
