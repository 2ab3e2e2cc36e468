#include "templates/subdoc.h"

#include <exception>

#include "database/connection.h"
#include "database/tcp_db.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/ui.h"
#include "templates/safe_names.h"

namespace {

std::string NormCode(const std::string& s) { return platform::UCase(platform::Trim(s)); }

// Asks the central server for `remote` into `local`; true when the local file
// can be read afterwards.
bool Fetch(const std::string& remote, const std::string& local) {
  PBLF_N0500_CONECTAR_TCPBD();
  if (!TCPBD().IsConnected()) return false;
  TCPBD().SetMode(true);
  TCPBD().GetFile(remote, local);
  return platform::Plat().fs->FileExists(local);
}

}  // namespace

std::string FP960_SUBDOC_OBTEN_INI(GENIDX& W_GENIDX) {
  HourglassScope hourglass;
  const char sep = platform::Sep();
  try {
    // A code that is not a plain file name names no template (the index
    // file loader reports it): nothing is read or fetched.
    if (!IsSafeTemplateCode(W_GENIDX.SUBDOC)) return std::string();
    TCPBD().SetMode(true);

    const std::string idocu = NormCode(W_GENIDX.IDOCU);
    int16_t& pos = W_GENIDX.POS_IDOCU;
    if (pos >= 0 && (pos > nIDOCUS || pos > kMaxIdocus || NormCode(IDOCUS[pos].IDOCU) != idocu))
      pos = -1;
    if (pos == -1) {
      for (int i = 0; i <= nIDOCUS && i <= kMaxIdocus; ++i) {
        if (NormCode(IDOCUS[i].IDOCU) == idocu) {
          pos = static_cast<int16_t>(i);
          break;
        }
      }
    }
    std::string tipo;
    if (pos >= 0 && pos <= nIDOCUS && pos <= kMaxIdocus)
      tipo = platform::Trim(IDOCUS[pos].SUBDOC_TIPO);

    std::string local = server_state.program_folder + "ind" + sep;
    if (!tipo.empty()) local += tipo + sep;
    local += W_GENIDX.SUBDOC + ".INI";

    if (!platform::Plat().fs->FileExists(local)) {
      const DbReachWatch watch;
      const bool fetched = Fetch(W_GENIDX.SUBDOC + ".INI", local) ||
                           Fetch("\\plantillas\\" + W_GENIDX.SUBDOC + ".INI", local);
      // The database may hold it but could not be asked.
      const bool unreachable = watch.Missed();
      if (!fetched && !tipo.empty()) {
        // Without it the document has no reading rules and areas: say why. (A
        // type not yet in the table is read and the template looked for again.)
        Err_Add("No se encuentra la plantilla " + local +
                    (unreachable ? " y no se puede consultar el servidor central"
                                 : " (tampoco en el servidor central)"),
                16, "Error_FP960_SUBDOC_OBTEN_INI:");
      }
    }
    return local;
  } catch (const std::exception& e) {
    hourglass.Default();
    Err_Add(platform::ErrorText(e), 16, "Error_FP960_SUBDOC_OBTEN_INI:");
    if (!IsSafeTemplateCode(W_GENIDX.IDOCU)) return std::string();
    return server_state.program_folder + "IND" + sep + W_GENIDX.IDOCU + sep + W_GENIDX.SUBDOC +
           ".INI";
  }
}
