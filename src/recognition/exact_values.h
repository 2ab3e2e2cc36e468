// Values that a document states exactly, beside what OCR reads of it: the
// issuer's tax identifier, number, date and amounts of an electronic invoice
// or of the tax QR code printed on a paper one. The document type file says
// which index takes which value, in its section [VALORES] ("<value>=<index>",
// for example "nif_emisor=EMI_NIF"); a type without that section uses the
// usual index names (kDefaultExactIndexes). Each value is written in its
// index's own stored form, as an OCR'd value would be.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "templates/genidx.h"

namespace recognition {

// The values by name: "nif_emisor", "nombre_emisor", "numserie", "fecha"
// (dd/mm/yyyy), "total", "baseN", "tipoN", "cuotaN", "retencionN", "moneda",
// ... (amounts with "." as the decimal point, the sign in front).
struct ExactValues {
  std::string source;  // what states them, for trace lines: "el código QR tributario"
  std::string detail;  // where, for the tools: the QR's page and address
  std::vector<std::pair<std::string, std::string>> values;
};

// The value named `name` ("" when there is none).
std::string ExactValue(const ExactValues& values, const std::string& name);

// Value name -> index id, used when the type file has no [VALORES] section.
struct DefaultExactIndex {
  const char* value;
  const char* index;
};
inline constexpr DefaultExactIndex kDefaultExactIndexes[] = {
    {"nif_emisor", "EMI_NIF"},      {"nombre_emisor", "EMI_RSOCIAL"},
    {"numserie", "NUMFAC"},         {"fecha", "FECHA"},
    {"base1", "BASIMP1"},           {"tipo1", "PORIVA1"},
    {"cuota1", "CUOIVA1"},          {"base2", "BASIMP2"},
    {"tipo2", "PORIVA2"},           {"cuota2", "CUOIVA2"},
    {"base3", "BASIMP3"},           {"tipo3", "PORIVA3"},
    {"cuota3", "CUOIVA3"},          {"retencion1", "CUOIRPF"},
    {"retencion_tipo1", "PORIRPF"}, {"total", "TOTAL"},
    {"moneda", "MONEDA"},
};

// The map of the type file `type_file` (value name in lower case -> index
// id), or the default one when the file has no [VALORES] section.
std::vector<std::pair<std::string, std::string>> ExactIndexMap(const std::string& type_file);

// `value` (named `name`) as index `index` stores it: a date in the index's
// layout, an amount with at least the index's decimals, a tax identifier
// without marks, any other value as it is.
std::string StoredExactValue(const IndexEntry& index, const std::string& name,
                             const std::string& value);

// True when two stored values of `index` say the same (amounts compared as
// numbers, so "241.4" and "241.40" agree).
bool SameStoredValue(const IndexEntry& index, const std::string& a, const std::string& b);

// One index that an exact value filled.
struct ExactFill {
  std::string index;  // its id
  std::string read;   // what it held before (OCR's value, "" when none)
  std::string exact;  // what it holds now
  bool differs;       // something was read there and it says otherwise
};

// Puts every mapped value into its index of `record` (an index that the
// record lacks takes nothing); returns what was filled, in the record's order.
std::vector<ExactFill> ApplyExactValues(
    DocumentRecord& record, const ExactValues& values,
    const std::vector<std::pair<std::string, std::string>>& map);

// The trace text of a fill that differs from what was read, naming the
// document `doc` and what stated the value.
std::string DisagreementText(const ExactFill& fill, const std::string& doc,
                             const std::string& source);

}  // namespace recognition
