// Random index files through the index file loader, with a small document
// type and supplier template in the program folder: no crash, no hang, and
// every count field within its table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_fixture.h"
#include "platform/profile.h"
#include "templates/doc_type.h"
#include "templates/genidx.h"
#include "templates/index_file.h"

namespace {

const char kDocType[] =
    "[GENERAL]\r\nAPP_ID=QORSCAN\r\nDOC_TIPO=FACTURA\r\nSUBDOC_TIPO=FACTURAS\r\n"
    "[INDICES]\r\n1=|EMI_NIF|CIF del emisor|X|9|||\r\n2=|FECHA|Fecha|F|10|YYYY/MM/DD||\r\n"
    "3=|TOTAL|Total|N|12|2||\r\n";
const char kSupplier[] =
    "[ID]\r\nPAG_ID1=1\r\nVAL_ID1=A46123456\r\nIDIOMA=ES\r\n[AREAS]\r\n1=CABECERA\r\n2=TOTALES\r\n"
    "[CABECERA]\r\nPAG=1\r\nMX=15\r\nMY=14\r\nMW=120\r\nMH=30\r\n"
    "[TOTALES]\r\nPAG=-1\r\nMX=105\r\nMY=212\r\nMW=100\r\nMH=30\r\n"
    "[EMI_NIF]\r\nAREA=CABECERA\r\nVANTES=CIF:\r\nFORMATO=NIF\r\n"
    "[TOTAL]\r\nAREA=TOTALES\r\nVANTES=Total factura\r\nFORMATO=9.999,9\r\n";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "Fallo del cargador de índices: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  fuzzfix::Folders& f = fuzzfix::Get();
  static bool templates_written = false;
  if (!templates_written) {
    std::filesystem::create_directories(f.app + "IND/FACTURAS");
    fuzzfix::WriteFile(f.app + "IND/FAC.INI", kDocType, sizeof kDocType - 1);
    fuzzfix::WriteFile(f.app + "IND/FACTURAS/A46123456_1.INI", kSupplier, sizeof kSupplier - 1);
    templates_written = true;
  }
  f.Reset();
  document_types.clear();
  fuzzfix::WriteFile(f.wq + "doc.idx", reinterpret_cast<const char*>(data), size);
  auto g = std::make_unique<DocumentRecord>();
  LoadIndexFile(f.wq + "doc.idx", *g);
  if (std::ssize(g->pages) > kMaxPages + 1) Fail("nPAGS fuera de la tabla");
  if (std::ssize(g->areas) > kMaxAreas + 1) Fail("nAREAS fuera de la tabla");
  if (std::ssize(g->indexes) > kMaxIndices + 1) Fail("nINDICES fuera de la tabla");
  f.RestoreEnv();
  return 0;
}
