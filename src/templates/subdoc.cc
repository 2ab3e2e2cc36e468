#include "templates/subdoc.h"

#include <exception>

#include "database/connection.h"
#include "database/tcp_db.h"
#include "platform/codepage.h"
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
  EnsureDatabaseConnection();
  if (!CentralDatabase().IsConnected()) return false;
  CentralDatabase().SetMode(true);
  CentralDatabase().GetFile(remote, local);
  return platform::Plat().fs->FileExists(local);
}

}  // namespace

std::string SupplierTemplateCodeForTaxId(const DocumentRecord& record, const std::string& tax_id) {
  if (tax_id.empty() || !IsSafeTemplateCode(tax_id)) return "";
  std::string tipo;
  const int16_t pos = record.doc_type_pos;
  if (pos >= 0 && pos < std::ssize(document_types))
    tipo = platform::Trim(document_types[pos].template_folder);
  if (!IsSafeTemplateCode(tipo)) return "";
  const char sep = platform::Sep();
  std::string folder = server_state.program_folder + "ind" + sep;
  if (!tipo.empty()) folder += tipo + sep;
  std::string best;
  long best_n = 0;
  for (const std::string& name : platform::Plat().fs->List(folder + tax_id + "_*.INI")) {
    const size_t slash = name.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string code = file.substr(0, file.size() - 4);
    const std::string number = code.substr(tax_id.size() + 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const long n = std::stol(number.substr(0, 9));
    if (best.empty() || n < best_n) {
      best = platform::UCase(tax_id) + "_" + number;
      best_n = n;
    }
  }
  return best;
}

std::string SupplierTemplatePath(DocumentRecord& record) {
  constexpr char kLabel[] = "Error_FP960_SUBDOC_OBTEN_INI:";
  HourglassScope hourglass;
  const char sep = platform::Sep();
  try {
    // A code that is not a plain file name names no template (the index
    // file loader reports it): nothing is read or fetched.
    if (!IsSafeTemplateCode(record.supplier_template)) return std::string();
    CentralDatabase().SetMode(true);

    const std::string idocu = NormCode(record.doc_type);
    int16_t& pos = record.doc_type_pos;
    if (pos >= 0 &&
        (pos >= std::ssize(document_types) || NormCode(document_types[pos].code) != idocu))
      pos = -1;
    if (pos == -1) {
      for (int i = 0; i < std::ssize(document_types); ++i) {
        if (NormCode(document_types[i].code) == idocu) {
          pos = static_cast<int16_t>(i);
          break;
        }
      }
    }
    std::string tipo;
    if (pos >= 0 && pos < std::ssize(document_types))
      tipo = platform::Trim(document_types[pos].template_folder);

    std::string local = server_state.program_folder + "ind" + sep;
    if (!tipo.empty()) local += tipo + sep;
    local += record.supplier_template + ".INI";

    if (!platform::Plat().fs->FileExists(local)) {
      const DbReachWatch watch;
      const bool fetched = Fetch(record.supplier_template + ".INI", local) ||
                           Fetch("\\plantillas\\" + record.supplier_template + ".INI", local);
      // The database may hold it but could not be asked.
      const bool unreachable = watch.Missed();
      if (!fetched && !tipo.empty()) {
        // Without it the document has no reading rules and areas: say why. (A
        // type not yet in the table is read and the template looked for again.)
        ReportError("No se encuentra la plantilla " + local +
                        (unreachable ? " y no se puede consultar el servidor central"
                                     : " (tampoco en el servidor central)"),
                    kFailureStyle, kLabel);
      }
    }
    return local;
  } catch (const std::exception& e) {
    hourglass.Default();
    ReportFailure(kLabel, e);
    // The template where the type's own folder would hold it.
    if (!IsSafeTemplateCode(record.doc_type)) return std::string();
    return server_state.program_folder + "IND" + sep + record.doc_type + sep +
           record.supplier_template + ".INI";
  }
}
