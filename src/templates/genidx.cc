#include "templates/genidx.h"

#include "platform/error.h"
#include "platform/messages.h"

std::vector<DocumentType> document_types;

namespace {

// what: "El índice", "El área", ...; admitted: "los 100 admitidos".
void CheckPosition(int pos, int max, const char* what, const char* admitted) {
  if (pos >= 0 && pos <= max) return;
  std::string text = std::string(what) + " " + std::to_string(pos);
  text += pos < 0 ? " no existe" : " supera " + std::string(admitted);
  throw platform::RuntimeError(Es(text));
}

}  // namespace

// The entry at `pos` of `list`, or a fresh empty one past its end.
template <typename T>
T& EntryOrEmpty(std::vector<T>& list, int pos) {
  if (pos < static_cast<int>(list.size())) return list[pos];
  thread_local T scratch;
  scratch = T{};
  return scratch;
}
template <typename T>
const T& EntryOrEmpty(const std::vector<T>& list, int pos) {
  static const T kEmpty{};
  return pos < static_cast<int>(list.size()) ? list[pos] : kEmpty;
}

IndexEntry& IndexAt(DocumentRecord& g, int i) {
  CheckPosition(i, kMaxIndices, "El índice", "los 100 admitidos");
  return EntryOrEmpty(g.indexes, i);
}

const IndexEntry& IndexAt(const DocumentRecord& g, int i) {
  CheckPosition(i, kMaxIndices, "El índice", "los 100 admitidos");
  return EntryOrEmpty(g.indexes, i);
}

const TemplateArea& AreaAt(const DocumentRecord& g, int k) {
  CheckPosition(k, kMaxAreas, "El área", "las 100 admitidas");
  return EntryOrEmpty(g.areas, k);
}

const DocumentType& DocumentTypeAt(int pos) {
  CheckPosition(pos, kMaxDocumentTypes, "El tipo de documento", "los 500 admitidos");
  return EntryOrEmpty(document_types, pos);
}
