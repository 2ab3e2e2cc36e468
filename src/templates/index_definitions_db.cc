// The database sources of a document type's index list: the table XW_LISIND,
// or the labels of GI_DOCU_NOMETI with their definitions in GI_DOCU_ETI.
// Both append to INDICES; used when the type has no definition file.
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
IndexEntry& AppendIndex(DocumentRecord& g) {
  if (std::ssize(g.indexes) > kMaxIndices)
    throw platform::RuntimeError(Es("Se ha superado el número máximo de índices (") +
                                 std::to_string(kMaxIndices + 1) + ")");
  return g.indexes.emplace_back();
}

// The value type from the table's type column: "N" number (with its decimals
// when the table gives them), "F" a date read as "YYYY/MM/DD" that defaults to
// today, anything else text. The comparison is exact.
// (Assigned from std::string: g++ 12 warns falsely, -Wrestrict, on short literals.)
void SetType(IndexEntry& x, const std::string& tipo, const std::string& decimals) {
  if (tipo == "N") {
    x.type = std::string("N");
    x.layout = decimals;
  } else if (tipo == "F") {
    x.type = std::string("F");
    x.layout = std::string("YYYY/MM/DD");
    x.condition = std::string("{@DATE}");
    x.mode.clear();
  } else {
    x.type = std::string("X");
  }
}

// The error text of the last query, reported and given up on.
bool ReportDbError(const std::string& label) {
  DefaultPointer();
  ReportError("***>" + CentralDatabase().LastError(), kFailureStyle, label);
  return false;
}

std::string Keys() {
  return "where WEB ='" + SqlQuoted(settings.tenant) + "' and EMPRESA = '" +
         SqlQuoted(settings.company) + "'";
}

}  // namespace

bool LoadIndexDefinitionsFromIndexList(DocumentRecord& record) {
  constexpr char kLabel[] = "Error_FP200_CARGAR_XW_LISIND_INDICES:";
  constexpr char kQueryLabel[] = "FP200_CARGAR_XW_LISIND_INDICES";  // a query the database refused
  return RunReported(kLabel, false, [&] {
    EnsureDatabaseConnection();
    if (!CentralDatabase().IsConnected()) return true;

    TcpDbRowSet rs;
    rs.Open(platform::Trim("select * from XW_LISIND " + Keys() + " and IDOCU = '" +
                           SqlQuoted(record.doc_type) + "' order by WEB, EMPRESA, IDOCU, ORDEN"));
    if (!CentralDatabase().IsConnected()) return false;
    if (!CentralDatabase().LastError().empty()) return ReportDbError(kQueryLabel);

    rs.MoveFirst();
    while (!rs.AtEnd()) {
      IndexEntry& x = AppendIndex(record);
      x.id = rs.Field("INDICE");
      x.caption = platform::UCase(rs.Field("DESCRIPCION"));
      SetType(x, rs.Field("TIPO"), "");
      x.length = rs.Field("LONGITUD");
      rs.MoveNext();
    }
    return true;
  });
}

bool LoadIndexDefinitionsFromLabelTables(DocumentRecord& record) {
  constexpr char kLabel[] = "Error_FP200_CARGAR_GI_DOCU_NOMETI_INDICES:";
  // A query the database refused.
  constexpr char kQueryLabel[] = "FP200_CARGAR_GI_DOCU_NOMETI_INDICES";
  return RunReported(kLabel, false, [&] {
    EnsureDatabaseConnection();
    if (!CentralDatabase().IsConnected()) return true;

    TcpDbRowSet name_rows;
    name_rows.Open(platform::Trim("select * from GI_DOCU_NOMETI " + Keys() + " and IDOCU = '" +
                                  SqlQuoted(record.doc_type) +
                                  "' order by WEB, EMPRESA, IDOCU, ORDEN"));
    if (!CentralDatabase().IsConnected()) return false;
    if (!CentralDatabase().LastError().empty()) return ReportDbError(kQueryLabel);

    name_rows.MoveFirst();
    while (!name_rows.AtEnd()) {
      std::string etiqueta = name_rows.Field("ETIQUETA");
      TcpDbRowSet label_rows;
      label_rows.Open(platform::Trim("select * from GI_DOCU_ETI " + Keys() + " and ETIQUETA = '" +
                                     SqlQuoted(etiqueta) +
                                     "' order by WEB, EMPRESA, ETIQUETA, ORDEN"));
      if (!CentralDatabase().IsConnected()) return false;
      if (!CentralDatabase().LastError().empty()) return ReportDbError(kQueryLabel);

      label_rows.MoveFirst();
      if (!label_rows.AtEnd()) {  // only the first definition of a label counts
        IndexEntry& x = AppendIndex(record);
        x.id = etiqueta;
        x.caption = platform::UCase(label_rows.Field("DESCRIPCION5"));
        std::string tipo = label_rows.Field("TIPOCAMPO");
        SetType(x, tipo, tipo == "N" ? label_rows.Field("DECIMALES") : "");
        x.length = label_rows.Field("LONGITUD");
      }
      name_rows.MoveNext();
    }
    return true;
  });
}
