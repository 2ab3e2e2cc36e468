#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>

namespace platform {

unsigned char UpperChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à..þ, not ÷
  switch (c) {
    case 0x9A:
      return 0x8A;  // š
    case 0x9C:
      return 0x8C;  // œ
    case 0x9E:
      return 0x8E;  // ž
    case 0xFF:
      return 0x9F;  // ÿ
    default:
      return c;
  }
}

unsigned char LowerChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // À..Þ, not ×
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

std::string UCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return out;
}

std::string LCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(LowerChar(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(static_cast<unsigned char>(a[i])) != UpperChar(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[0..n), 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not).
size_t Utf8SeqLen(const unsigned char* s, size_t n) {
  if (n == 0) return 0;
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return len;
}

// Converts with iconv; at every place iconv refuses, `skip` says how many
// input bytes one "?" replaces.
template <typename Skip>
std::string Convert(const char* to, const char* from, std::string_view in, Skip skip) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in.size(), '?');
  std::string out;
  out.reserve(in.size() + in.size() / 4 + 4);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buf[4096];
  while (src_left > 0) {
    char* dst = buf;
    size_t dst_left = sizeof(buf);
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buf, dst - buf);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a cut sequence at the end): replace and go on.
    size_t n = skip(reinterpret_cast<const unsigned char*>(src), src_left);
    if (n == 0 || n > src_left) n = 1;
    out.push_back('?');
    src += n;
    src_left -= n;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view utf8) {
  // A well-formed character that Windows-1252 lacks is one "?"; each byte of
  // a malformed sequence is one "?".
  return Convert("WINDOWS-1252", "UTF-8", utf8, [](const unsigned char* s, size_t n) {
    size_t len = Utf8SeqLen(s, n);
    return len == 0 ? size_t{1} : len;
  });
}

std::string Cp1252ToUtf8(std::string_view text) {
  return Convert("UTF-8", "WINDOWS-1252", text,
                 [](const unsigned char*, size_t) { return size_t{1}; });
}

}  // namespace platform
