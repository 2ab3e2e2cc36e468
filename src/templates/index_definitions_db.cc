// The database sources of a document type's index list: the table XW_LISIND,
// or the labels of GI_DOCU_NOMETI with their definitions in GI_DOCU_ETI.
// Both append to INDICES; used when the type has no definition file.
#include <exception>
#include <string>

#include "database/connection.h"
#include "database/tcp_db.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/index_definitions.h"

namespace {

void DefaultPointer() { platform::Plat().desktop->SetMousePointer(platform::kPointerDefault); }

// A new, all-empty index at the end of the list.
GENIDX_INDICE& AppendIndex(GENIDX& g) {
  if (g.nINDICES >= kMaxIndices)
    throw platform::RuntimeError(Es("Se ha superado el número máximo de índices (") +
                                 std::to_string(kMaxIndices + 1) + ")");
  ++g.nINDICES;
  g.INDICES[g.nINDICES] = GENIDX_INDICE{};
  return g.INDICES[g.nINDICES];
}

// The value type from the table's type column: "N" number (with its decimals
// when the table gives them), "F" a date read as "YYYY/MM/DD" that defaults to
// today, anything else text. The comparison is exact.
// (Assigned from std::string: g++ 12 warns falsely, -Wrestrict, on short literals.)
void SetType(GENIDX_INDICE& x, const std::string& tipo, const std::string& decimals) {
  if (tipo == "N") {
    x.TIPO = std::string("N");
    x.FORMATO_TIPO = decimals;
  } else if (tipo == "F") {
    x.TIPO = std::string("F");
    x.FORMATO_TIPO = std::string("YYYY/MM/DD");
    x.COND = std::string("{@DATE}");
    x.MODO.clear();
  } else {
    x.TIPO = std::string("X");
  }
}

// The error text of the last query, reported and given up on.
bool ReportDbError(const std::string& label) {
  DefaultPointer();
  Err_Add("***>" + TCPBD().LastError(), 16, label);
  return false;
}

std::string Keys() {
  return "where WEB ='" + SqlQuoted(settings.tenant) + "' and EMPRESA = '" +
         SqlQuoted(settings.company) + "'";
}

}  // namespace

bool FP200_CARGAR_XW_LISIND_INDICES(GENIDX& W_GENIDX) {
  try {
    PBLF_N0500_CONECTAR_TCPBD();
    if (!TCPBD().IsConnected()) return true;

    TcpDbRowSet rs;
    rs.Open(platform::Trim("select * from XW_LISIND " + Keys() + " and IDOCU = '" +
                           SqlQuoted(W_GENIDX.IDOCU) + "' order by WEB, EMPRESA, IDOCU, ORDEN"));
    if (!TCPBD().IsConnected()) return false;
    if (!TCPBD().LastError().empty()) return ReportDbError("FP200_CARGAR_XW_LISIND_INDICES");

    rs.MoveFirst();
    while (!rs.AtEnd()) {
      GENIDX_INDICE& x = AppendIndex(W_GENIDX);
      x.ID = rs.Field("INDICE");
      x.DESCRIPCION = platform::UCase(rs.Field("DESCRIPCION"));
      SetType(x, rs.Field("TIPO"), "");
      x.LONGITUD = rs.Field("LONGITUD");
      rs.MoveNext();
    }
    return true;
  } catch (const std::exception& e) {
    Err_Add(platform::ErrorText(e), 16, "Error_FP200_CARGAR_XW_LISIND_INDICES:");
    return false;
  }
}

bool FP200_CARGAR_GI_DOCU_NOMETI_INDICES(GENIDX& W_GENIDX) {
  try {
    PBLF_N0500_CONECTAR_TCPBD();
    if (!TCPBD().IsConnected()) return true;

    TcpDbRowSet RS_NOMETI;
    RS_NOMETI.Open(platform::Trim("select * from GI_DOCU_NOMETI " + Keys() + " and IDOCU = '" +
                                  SqlQuoted(W_GENIDX.IDOCU) +
                                  "' order by WEB, EMPRESA, IDOCU, ORDEN"));
    if (!TCPBD().IsConnected()) return false;
    if (!TCPBD().LastError().empty()) return ReportDbError("FP200_CARGAR_GI_DOCU_NOMETI_INDICES");

    RS_NOMETI.MoveFirst();
    while (!RS_NOMETI.AtEnd()) {
      std::string etiqueta = RS_NOMETI.Field("ETIQUETA");
      TcpDbRowSet RS_ETI;
      RS_ETI.Open(platform::Trim("select * from GI_DOCU_ETI " + Keys() + " and ETIQUETA = '" +
                                 SqlQuoted(etiqueta) + "' order by WEB, EMPRESA, ETIQUETA, ORDEN"));
      if (!TCPBD().IsConnected()) return false;
      if (!TCPBD().LastError().empty()) return ReportDbError("FP200_CARGAR_GI_DOCU_NOMETI_INDICES");

      RS_ETI.MoveFirst();
      if (!RS_ETI.AtEnd()) {  // only the first definition of a label counts
        GENIDX_INDICE& x = AppendIndex(W_GENIDX);
        x.ID = etiqueta;
        x.DESCRIPCION = platform::UCase(RS_ETI.Field("DESCRIPCION5"));
        std::string tipo = RS_ETI.Field("TIPOCAMPO");
        SetType(x, tipo, tipo == "N" ? RS_ETI.Field("DECIMALES") : "");
        x.LONGITUD = RS_ETI.Field("LONGITUD");
      }
      RS_NOMETI.MoveNext();
    }
    return true;
  } catch (const std::exception& e) {
    Err_Add(platform::ErrorText(e), 16, "Error_FP200_CARGAR_GI_DOCU_NOMETI_INDICES:");
    return false;
  }
}
