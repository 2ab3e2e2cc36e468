#include "recognition/char_classes.h"

#include "platform/codepage.h"

namespace recognition {

const CaseTables& Case() {
  static const CaseTables tables = [] {
    CaseTables t{};
    for (int c = 0; c < 256; ++c) {
      t.upper[c] = platform::UpperChar(static_cast<unsigned char>(c));
      t.lower[c] = platform::LowerChar(static_cast<unsigned char>(c));
    }
    return t;
  }();
  return tables;
}

bool IsLetterEs(unsigned char c) {
  const unsigned char u = Case().upper[c];
  return (u >= 'A' && u <= 'Z') || u == 0xD1;  // 0xD1 = "Ñ"
}

}  // namespace recognition
