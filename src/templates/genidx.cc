#include "templates/genidx.h"

#include "platform/error.h"
#include "platform/messages.h"

std::array<DocumentType, kMaxDocumentTypes + 1> document_types;
int16_t last_document_type = -1;

namespace {

// what: "El índice", "El área", ...; admitted: "los 100 admitidos".
void CheckPosition(int pos, int max, const char* what, const char* admitted) {
  if (pos >= 0 && pos <= max) return;
  std::string text = std::string(what) + " " + std::to_string(pos);
  text += pos < 0 ? " no existe" : " supera " + std::string(admitted);
  throw platform::RuntimeError(Es(text));
}

}  // namespace

IndexEntry& IndexAt(DocumentRecord& g, int i) {
  CheckPosition(i, kMaxIndices, "El índice", "los 100 admitidos");
  return g.indexes[i];
}

const IndexEntry& IndexAt(const DocumentRecord& g, int i) {
  CheckPosition(i, kMaxIndices, "El índice", "los 100 admitidos");
  return g.indexes[i];
}

const TemplateArea& AreaAt(const DocumentRecord& g, int k) {
  CheckPosition(k, kMaxAreas, "El área", "las 100 admitidas");
  return g.areas[k];
}

const DocumentType& DocumentTypeAt(int pos) {
  CheckPosition(pos, kMaxDocumentTypes, "El tipo de documento", "los 500 admitidos");
  return document_types[pos];
}
