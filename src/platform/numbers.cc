#include "platform/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/error.h"

namespace platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsValBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// &H and &O numbers: up to 4 digits' worth is a 16-bit value and up to 8
// hex digits a 32-bit one, with the sign bit read as negative.
double RadixValue(std::string_view digits, int radix) {
  if (digits.empty()) return 0;
  double v = 0;
  for (char c : digits) v = v * radix + (radix == 16 ? HexDigit(c) : c - '0');
  if (v <= 65535 && ((radix == 16 && digits.size() <= 4) || (radix == 8 && v <= 65535))) {
    if (v > 32767) v -= 65536;
  } else if (v <= 4294967295.0) {
    if (v > 2147483647.0) v -= 4294967296.0;
  }
  return v;
}

double ParseC(const std::string& s) {
  if (s.empty()) return 0;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) return std::strtod(s.c_str(), nullptr);
  return r.ec == std::errc() ? v : 0;
}

}  // namespace

double Val(std::string_view s) {
  // Blanks are dropped wherever they stand, so "1 2" reads as 12.
  std::string t;
  t.reserve(s.size());
  for (char c : s)
    if (!IsValBlank(c)) t.push_back(c);
  if (t.size() >= 2 && t[0] == '&') {
    char k = t[1];
    std::string digits;
    size_t i = 2;
    if (k == 'H' || k == 'h') {
      while (i < t.size() && HexDigit(t[i]) >= 0) digits.push_back(t[i++]);
      return RadixValue(digits, 16);
    }
    if (k == 'O' || k == 'o') {
      while (i < t.size() && t[i] >= '0' && t[i] <= '7') digits.push_back(t[i++]);
      return RadixValue(digits, 8);
    }
    return 0;
  }
  // Sign, digits, one ".", digits, then an exponent ("E" or "D") when it has digits.
  std::string num;
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  bool any = false;
  while (i < t.size() && IsDigit(t[i])) num.push_back(t[i++]), any = true;
  if (i < t.size() && t[i] == '.') {
    num.push_back(t[i++]);
    while (i < t.size() && IsDigit(t[i])) num.push_back(t[i++]), any = true;
  }
  if (!any) return 0;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    size_t j = i + 1;
    std::string exp = "e";
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) exp.push_back(t[j++]);
    size_t k = j;
    while (j < t.size() && IsDigit(t[j])) exp.push_back(t[j++]);
    if (j > k) num += exp;
  }
  if (num[0] == '.') num.insert(num.begin(), '0');
  double v = ParseC(num);
  return neg ? -v : v;
}

double LeadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  std::string num;
  bool any = false, point = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      num.push_back(s[i]);
      any = true;
    } else if (s[i] == '.' && !point) {
      num.push_back('.');
      point = true;
    } else {
      break;
    }
  }
  if (!any) return 0;
  if (num[0] == '.') num.insert(num.begin(), '0');
  double v = ParseC(num);
  return neg ? -v : v;
}

double RoundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  double r = std::round(v);  // halves away from zero
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
  return r == 0 ? 0.0 : r;
}

int16_t ToInt16(double v) {
  double r = RoundHalfEven(v);
  if (!(r >= -32768.0 && r <= 32767.0)) throw RuntimeError("Desbordamiento");
  return static_cast<int16_t>(r);
}

uint8_t ToByte(double v) {
  double r = RoundHalfEven(v);
  if (!(r >= 0.0 && r <= 255.0)) throw RuntimeError("Desbordamiento");
  return static_cast<uint8_t>(r);
}

namespace {

// Reads a number in the Spanish form into a C-form text; false when it is
// not one.
bool ScanEs(std::string_view s, std::string& c_form) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  if (b == e) return false;
  size_t i = b;
  c_form.clear();
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-') c_form.push_back('-');
    ++i;
    while (i < e && s[i] == ' ') ++i;
  }
  bool digits = false;
  while (i < e && (IsDigit(s[i]) || s[i] == '.')) {
    if (s[i] != '.') c_form.push_back(s[i]), digits = true;
    ++i;
  }
  if (i < e && s[i] == ',') {
    c_form.push_back('.');
    ++i;
    while (i < e && IsDigit(s[i])) c_form.push_back(s[i++]), digits = true;
  }
  if (!digits) return false;
  if (i < e && (s[i] == 'E' || s[i] == 'e')) {
    c_form.push_back('e');
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) c_form.push_back(s[i++]);
    size_t k = i;
    while (i < e && IsDigit(s[i])) c_form.push_back(s[i++]);
    if (i == k) return false;
  }
  return i == e;
}

std::string ShortestText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 15);
  std::string t(buf, r.ptr);
  // The exponent with a capital "E", as the server's number texts write it: "1E+20".
  for (char& c : t)
    if (c == 'e') c = 'E';
  return t;
}

}  // namespace

bool IsNumericEs(std::string_view s) {
  std::string c;
  return ScanEs(s, c);
}

double CDblEs(std::string_view s) {
  std::string c;
  if (!ScanEs(s, c)) throw RuntimeError("No coinciden los tipos");
  return ParseC(c[0] == '-' ? c.substr(1) : c) * (c[0] == '-' ? -1 : 1);
}

std::string NumberText(double v) {
  if (v == 0) return "0";
  std::string t = ShortestText(v);
  for (char& c : t)
    if (c == '.') c = ',';
  return t;
}

std::string SqlNumber(double v) {
  if (v == 0) return "0";
  return ShortestText(v);
}

}  // namespace platform
