#include "tax_qr/qr_url.h"

#include <cstdint>
#include <vector>

#include "platform/codepage.h"
#include "recognition/tax_id.h"

namespace tax_qr {

namespace {

using Kind = TaxQr::Kind;

// The addresses a tax QR may carry: host, path (lower case, without a
// trailing "/"), what it is. Araba documents both "/TBAI/QRTBAI" and
// "/tbai/qrtbai/": the path is compared without regard to case.
struct Service {
  std::string_view host;
  std::string_view path;
  Kind kind;
  bool test_host;
  std::string_view province;
};
constexpr Service kServices[] = {
    {"www2.agenciatributaria.gob.es", "/wlpl/tike-cont/validarqr", Kind::kVerifactu, false, ""},
    {"www2.agenciatributaria.gob.es", "/wlpl/tike-cont/validarqrnoverifactu", Kind::kNoVerifactu,
     false, ""},
    {"prewww2.aeat.es", "/wlpl/tike-cont/validarqr", Kind::kVerifactu, true, ""},
    {"prewww2.aeat.es", "/wlpl/tike-cont/validarqrnoverifactu", Kind::kNoVerifactu, true, ""},
    {"ticketbai.araba.eus", "/tbai/qrtbai", Kind::kTicketBai, false, "Araba"},
    {"pruebas-ticketbai.araba.eus", "/tbai/qrtbai", Kind::kTicketBai, true, "Araba"},
    {"batuz.eus", "/qrtbai", Kind::kTicketBai, false, "Bizkaia"},
    {"tbai.egoitza.gipuzkoa.eus", "/qr", Kind::kTicketBai, false, "Gipuzkoa"},
    {"tbai.prep.gipuzkoa.eus", "/qr", Kind::kTicketBai, true, "Gipuzkoa"},
};

// Longest series and number the services take.
constexpr size_t kMaxSeriesNumber = 60;

bool Digit(char c) { return c >= '0' && c <= '9'; }

bool Digits(std::string_view s) {
  for (char c : s)
    if (!Digit(c)) return false;
  return !s.empty();
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// An outside value inside a reason: one line, not too long, between «».
std::string Quoted(std::string_view value) {
  constexpr size_t kLongest = 40;
  std::string out = "\xAB";
  for (size_t i = 0; i < value.size() && i < kLongest; ++i) {
    const unsigned char c = value[i];
    out += c < 32 || c == 127 ? '?' : static_cast<char>(c);
  }
  if (value.size() > kLongest) out += "...";
  return out + "\xBB";
}

int HexValue(char c) {
  if (Digit(c)) return c - '0';
  c = AsciiLower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A query's key or value with its escapes read ("%26" is "&", "+" a blank),
// the bytes taken as UTF-8; false for a "%" without two hex digits.
bool Unescaped(std::string_view s, std::string& out) {
  std::string bytes;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) return false;
      bytes += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  out = platform::Utf8ToCp1252(bytes);
  return true;
}

struct Param {
  std::string key, value;
};

// CRC-8 of TicketBAI (polynomial x^8 + x^2 + x + 1, start 0, not reflected).
int Crc8(std::string_view s) {
  uint8_t crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit)
      crc = crc & 0x80 ? static_cast<uint8_t>((crc << 1) ^ 0x07) : crc << 1;
  }
  return crc;
}

bool RealDate(int day, int month, int year) {
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

int Number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// An amount: an optional "-", up to 12 digits, and "." with one or two digits.
bool Amount(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  const size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  if (!Digits(whole) || whole.size() > 12) return false;
  if (point == std::string_view::npos) return true;
  const std::string_view cents = s.substr(point + 1);
  return Digits(cents) && cents.size() <= 2;
}

// A series or number the services take: printable characters, not too long.
bool Printable(std::string_view s) {
  if (s.size() > kMaxSeriesNumber) return false;
  for (unsigned char c : s)
    if (c < 32 || c == 127) return false;
  return true;
}

// The reading of one tax QR's parameters; `reason` is set on the first
// value that does not hold.
class Reading {
 public:
  explicit Reading(std::vector<Param> params) : params_(std::move(params)) {}
  const std::string& reason() const { return reason_; }

  // The value of the parameter `key`; a reason when it is missing (or
  // empty and `may_be_empty` is false) or repeated.
  std::string Get(std::string_view key, bool may_be_empty = false) {
    if (!reason_.empty()) return "";
    const Param* found = nullptr;
    for (const Param& p : params_) {
      if (p.key != key) continue;
      if (found) return Fail("el par\xE1metro " + Quoted(key) + " est\xE1 repetido");
      found = &p;
    }
    if (!found || (found->value.empty() && !may_be_empty))
      return Fail("falta el par\xE1metro " + Quoted(key));
    return found->value;
  }

  void Nif(const std::string& nif) {
    if (reason_.empty() && !recognition::TaxIdPasses(nif))
      Fail("el NIF " + Quoted(nif) +
           " no pasa su car\xE1"
           "cter de control");
  }

  void Date(const std::string& shown, int day, int month, int year) {
    if (reason_.empty() && !RealDate(day, month, year))
      Fail("la fecha " + Quoted(shown) + " no existe");
  }

  void AmountOf(const std::string& amount) {
    if (reason_.empty() && !Amount(amount))
      Fail("el importe " + Quoted(amount) + " no es un n\xFAmero con punto decimal");
  }

  void SeriesNumber(std::string_view what, const std::string& value) {
    if (reason_.empty() && !Printable(value))
      Fail(std::string(what) + " " + Quoted(value) +
           " tiene caracteres de control o pasa de 60 caracteres");
  }

  std::string Fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return "";
  }

 private:
  std::vector<Param> params_;
  std::string reason_;
};

ParsedQr Refused(const std::string& reason) {
  ParsedQr out;
  out.reason = reason;
  return out;
}

void ReadVerifactu(Reading& r, TaxQr& qr) {
  qr.nif = r.Get("nif");
  r.Nif(qr.nif);
  qr.series_number = r.Get("numserie");
  r.SeriesNumber("el n\xFAmero de serie", qr.series_number);
  qr.date = r.Get("fecha");
  const std::string& d = qr.date;
  if (r.reason().empty()) {
    if (d.size() != 10 || d[2] != '-' || d[5] != '-' || !Digits(d.substr(0, 2)) ||
        !Digits(d.substr(3, 2)) || !Digits(d.substr(6, 4))) {
      r.Fail("la fecha " + Quoted(d) + " no tiene la forma dd-mm-aaaa");
    } else {
      qr.day = Number(d.substr(0, 2));
      qr.month = Number(d.substr(3, 2));
      qr.year = Number(d.substr(6, 4));
      r.Date(d, qr.day, qr.month, qr.year);
    }
  }
  qr.amount = r.Get("importe");
  r.AmountOf(qr.amount);
}

// TicketBAI: the identifier "TBAI-<NIF>-<DDMMYY>-<13 characters>-<CRC>"
// carries the issuer and the date; "cr" is the CRC-8 of the address before
// "&cr=".
void ReadTicketBai(Reading& r, TaxQr& qr, std::string_view address) {
  qr.tbai_id = r.Get("id");
  const std::string& id = qr.tbai_id;
  if (r.reason().empty()) {
    if (id.size() != 39 || id.compare(0, 5, "TBAI-") != 0 || id[14] != '-' || id[21] != '-' ||
        id[35] != '-' || !Digits(id.substr(15, 6)) || !Digits(id.substr(36, 3))) {
      r.Fail("el identificativo TicketBAI " + Quoted(id) +
             " no tiene la forma TBAI-NIF-DDMMAA-c\xF3"
             "digo-CRC");
    } else if (Crc8(std::string_view(id).substr(0, 36)) != Number(id.substr(36, 3))) {
      r.Fail("el CRC del identificativo TicketBAI " + Quoted(id) + " no cuadra");
    } else {
      qr.nif = id.substr(5, 9);
      r.Nif(qr.nif);
      qr.day = Number(id.substr(15, 2));
      qr.month = Number(id.substr(17, 2));
      qr.year = 2000 + Number(id.substr(19, 2));
      qr.date = id.substr(15, 2) + "-" + id.substr(17, 2) + "-" + std::to_string(qr.year);
      r.Date(id.substr(15, 6), qr.day, qr.month, qr.year);
    }
  }
  qr.series = r.Get("s", /*may_be_empty=*/true);
  r.SeriesNumber("la serie", qr.series);
  qr.number = r.Get("nf");
  r.SeriesNumber("el n\xFAmero", qr.number);
  qr.series_number = qr.series + qr.number;
  qr.amount = r.Get("i");
  r.AmountOf(qr.amount);
  const std::string cr = r.Get("cr");
  if (r.reason().empty()) {
    const size_t at = address.rfind("&cr=");
    if (cr.size() != 3 || !Digits(cr) || at == std::string_view::npos ||
        Crc8(address.substr(0, at)) != Number(cr))
      r.Fail("el CRC de la direcci\xF3n (cr=" + Quoted(cr) + ") no cuadra");
  }
}

}  // namespace

ParsedQr ParseTaxQrUrl(std::string_view text) {
  // Generators may end the text with a line end.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);

  std::string_view rest;
  for (std::string_view scheme : {"https://", "http://"}) {
    if (text.size() > scheme.size() && EqualsAsciiNoCase(text.substr(0, scheme.size()), scheme)) {
      rest = text.substr(scheme.size());
      break;
    }
  }
  if (rest.empty()) return {};
  const size_t authority_end = rest.find_first_of("/?#");
  const std::string_view host = rest.substr(0, authority_end);
  std::string_view path, query;
  if (authority_end != std::string_view::npos) {
    const std::string_view after = rest.substr(authority_end);
    const size_t path_end = after.find_first_of("?#");
    path = after.substr(0, path_end);
    if (path_end != std::string_view::npos && after[path_end] == '?') {
      query = after.substr(path_end + 1);
      query = query.substr(0, query.find('#'));
    }
  }
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const Service* service = nullptr;
  for (const Service& s : kServices) {
    if (EqualsAsciiNoCase(host, s.host) && EqualsAsciiNoCase(path, s.path)) service = &s;
  }
  if (!service) return {};

  std::vector<Param> params;
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view piece = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (piece.empty()) continue;
    const size_t equals = piece.find('=');
    Param p;
    if (!Unescaped(piece.substr(0, equals), p.key) ||
        (equals != std::string_view::npos && !Unescaped(piece.substr(equals + 1), p.value)))
      return Refused("la direcci\xF3n tiene un \xAB%\xBB sin dos cifras hexadecimales: " +
                     Quoted(platform::Utf8ToCp1252(piece)));
    params.push_back(std::move(p));
  }

  TaxQr qr;
  qr.kind = service->kind;
  qr.test_host = service->test_host;
  qr.province = service->province;
  qr.url = platform::Utf8ToCp1252(text);
  Reading reading(std::move(params));
  if (qr.kind == Kind::kTicketBai) {
    ReadTicketBai(reading, qr, text);
  } else {
    ReadVerifactu(reading, qr);
  }
  if (!reading.reason().empty()) return Refused(reading.reason());
  ParsedQr out;
  out.qr = std::move(qr);
  return out;
}

}  // namespace tax_qr
