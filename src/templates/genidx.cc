#include "templates/genidx.h"

#include "platform/error.h"
#include "platform/messages.h"

std::array<IDOCU_DEF, kMaxIdocus + 1> IDOCUS;
int16_t nIDOCUS = -1;

namespace {

// what: "El índice", "El área", ...; admitted: "los 100 admitidos".
void CheckPosition(int pos, int max, const char* what, const char* admitted) {
  if (pos >= 0 && pos <= max) return;
  std::string text = std::string(what) + " " + std::to_string(pos);
  text += pos < 0 ? " no existe" : " supera " + std::string(admitted);
  throw platform::RuntimeError(Es(text));
}

}  // namespace

GENIDX_INDICE& IndiceAt(GENIDX& g, int i) {
  CheckPosition(i, kMaxIndices, "El índice", "los 100 admitidos");
  return g.INDICES[i];
}

const GENIDX_INDICE& IndiceAt(const GENIDX& g, int i) {
  CheckPosition(i, kMaxIndices, "El índice", "los 100 admitidos");
  return g.INDICES[i];
}

const GENIDX_AREA& AreaAt(const GENIDX& g, int k) {
  CheckPosition(k, kMaxAreas, "El área", "las 100 admitidas");
  return g.AREAS[k];
}

const IDOCU_DEF& IdocuAt(int pos) {
  CheckPosition(pos, kMaxIdocus, "El tipo de documento", "los 500 admitidos");
  return IDOCUS[pos];
}
