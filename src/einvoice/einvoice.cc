#include "einvoice/einvoice.h"

#include <charconv>
#include <exception>

#include "einvoice/readers.h"
#include "einvoice/safe_xml.h"
#include "platform/codepage.h"

namespace einvoice {

namespace {

// The roots that this reader knows: element, namespace, and what they are.
struct Root {
  std::string_view local;
  std::string_view ns;
  Format format;
  std::string_view version;  // Facturae's version, told by its namespace
  bool credit_note;          // UBL CreditNote
};

constexpr Root kRoots[] = {
    {"Facturae", "http://www.facturae.es/Facturae/2009/v3.2/Facturae", Format::kFacturae, "3.2",
     false},
    {"Facturae", "http://www.facturae.es/Facturae/2014/v3.2.1/Facturae", Format::kFacturae, "3.2.1",
     false},
    {"Facturae", "http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml",
     Format::kFacturae, "3.2.2", false},
    {"Invoice", "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", Format::kUbl, "", false},
    {"CreditNote", "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2", Format::kUbl, "",
     true},
    {"CrossIndustryInvoice", "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
     Format::kCii, "", false},
};

const Root* FindRoot(pugi::xml_node root) {
  const std::string_view local = LocalName(root);
  const std::string_view ns = NamespaceOf(root);
  for (const Root& r : kRoots) {
    if (r.local == local && r.ns == ns) return &r;
  }
  return nullptr;
}

std::string UnknownRootReason(pugi::xml_node root) {
  const std::string local(LocalName(root));
  const std::string ns(NamespaceOf(root));
  if (local == "Facturae") {
    return "versión de Facturae no admitida (espacio de nombres «" + ns +
           "»); se admiten 3.2, 3.2.1 y 3.2.2";
  }
  return "elemento raíz no reconocido: «" + local + "» (espacio de nombres «" + ns +
         "»); se esperaba Facturae, Invoice o CreditNote de UBL o CrossIndustryInvoice de CII";
}

void Negate(Amount& a) {
  if (!a.present()) return;
  if (a.text[0] == '-') {
    a.text.erase(0, 1);
  } else if (a.value != 0) {
    a.text.insert(0, 1, '-');
  }
  a.value = a.value == 0 ? 0 : -a.value;
}

void NegateRow(TaxRow& row) {
  Negate(row.base);
  Negate(row.amount);
  Negate(row.surcharge_amount);
}

// The sign rule of einvoice.h for documents that mean a credit with
// positive amounts.
void NegateCredit(EInvoice& e) {
  for (Line& l : e.lines) {
    Negate(l.quantity);
    Negate(l.amount);
  }
  for (TaxRow& r : e.taxes) NegateRow(r);
  for (TaxRow& r : e.withholdings) NegateRow(r);
  for (Amount* a : {&e.net_total, &e.tax_total, &e.withheld_total, &e.total, &e.payable}) {
    Negate(*a);
  }
}

void ToCp1252(std::string& s) { s = platform::Utf8ToCp1252(s); }

void ToCp1252(EInvoice& e) {
  for (std::string* s : {&e.version, &e.profile, &e.type_code, &e.issuer.tax_id, &e.issuer.name,
                         &e.customer.tax_id, &e.customer.name, &e.series, &e.number, &e.currency,
                         &e.corrected_series, &e.corrected_number, &e.correction_reason}) {
    ToCp1252(*s);
  }
  for (Line& l : e.lines) ToCp1252(l.description);
  for (auto* rows : {&e.taxes, &e.withholdings}) {
    for (TaxRow& r : *rows) {
      ToCp1252(r.tax);
      ToCp1252(r.category);
    }
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Digits(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

bool RealDate(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

ReadResult ReadParsed(const ParsedXml& xml) {
  ReadResult result;
  const Root* root = FindRoot(xml.root);
  if (root == nullptr) {
    result.reason = UnknownRootReason(xml.root);
  } else {
    EInvoice e;
    e.format = root->format;
    e.has_signature = xml.has_signature;
    Fields fields;
    switch (root->format) {
      case Format::kFacturae:
        ReadFacturae(xml, root->version, e, fields);
        break;
      case Format::kUbl:
        ReadUbl(xml, root->credit_note, e, fields);
        break;
      case Format::kCii:
        ReadCii(xml, e, fields);
        break;
    }
    if (fields.failed()) {
      result.reason = std::string(FormatName(root->format)) + ": " + fields.reason();
    } else {
      if (e.kind == Kind::kCreditNote && root->format != Format::kFacturae) NegateCredit(e);
      ToCp1252(e);
      result.invoice = std::move(e);
    }
  }
  result.reason = platform::Utf8ToCp1252(result.reason);
  return result;
}

}  // namespace

bool ParseDecimal(std::string_view text, Amount& out) {
  std::string t(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  size_t digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (IsDigit(t[i])) {
      ++digits;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  double v = 0;
  const char* begin = t.data();
  // from_chars reads ".5" and "-.5" but not a lone point after the digits
  // ("5."), which is read without it.
  std::string_view number(t);
  if (number.back() == '.') number.remove_suffix(1);
  auto [end, ec] = std::from_chars(begin, begin + number.size(), v);
  if (ec != std::errc() || end != begin + number.size()) return false;
  out.text = std::move(t);
  out.value = v;
  return true;
}

bool IsCreditNoteTypeCode(std::string_view code) {
  for (std::string_view c :
       {"81", "83", "261", "262", "296", "308", "381", "396", "420", "458", "532"}) {
    if (code == c) return true;
  }
  return false;
}

Amount Fields::AmountAt(pugi::xml_node node) {
  Amount a;
  if (!node) return a;
  const std::string text = TextOf(node);
  if (text.empty()) return a;
  if (!ParseDecimal(text, a)) {
    Fail("número no válido en " + std::string(LocalName(node)) + ": «" + text + "»");
    return Amount();
  }
  return a;
}

void Fields::DateAt(pugi::xml_node node, bool compact, EInvoice& out) {
  const std::string text = TextOf(node);
  if (text.empty()) {
    Fail("falta la fecha de expedición (" + std::string(LocalName(node)) + ")");
    return;
  }
  std::string_view s = text;
  bool shape;
  std::string_view y, m, d;
  if (compact) {
    shape = s.size() == 8;
    for (char c : s) shape = shape && IsDigit(c);
    if (shape) y = s.substr(0, 4), m = s.substr(4, 2), d = s.substr(6, 2);
  } else {
    // xs:date: yyyy-mm-dd, perhaps followed by a time zone (Z, +hh:mm).
    shape = s.size() >= 10 && s[4] == '-' && s[7] == '-';
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) shape = shape && IsDigit(s[i]);
    if (shape && s.size() > 10) shape = s[10] == 'Z' || s[10] == '+' || s[10] == '-';
    if (shape) y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  }
  if (!shape || !RealDate(Digits(y), Digits(m), Digits(d))) {
    Fail("fecha no válida en " + std::string(LocalName(node)) + ": «" + text + "»");
    return;
  }
  out.year = Digits(y);
  out.month = Digits(m);
  out.day = Digits(d);
  out.issue_date = std::string(y) + "-" + std::string(m) + "-" + std::string(d);
}

std::string Fields::Required(pugi::xml_node node, std::string_view what) {
  std::string text = TextOf(node);
  if (text.empty()) Fail("falta " + std::string(what));
  return text;
}

ReadResult ReadEInvoice(const std::string& bytes) {
  try {
    ParsedXml xml;
    ParseSafely(bytes, xml);
    if (!xml.reason.empty()) {
      ReadResult r;
      r.reason = platform::Utf8ToCp1252(xml.reason);
      return r;
    }
    return ReadParsed(xml);
  } catch (const std::exception& e) {  // std::bad_alloc above all
    ReadResult r;
    r.reason = platform::Utf8ToCp1252(std::string("no se pudo leer el XML: ") + e.what());
    return r;
  }
}

std::optional<Format> DetectEInvoiceFormat(const std::string& bytes) {
  try {
    ParsedXml xml;
    ParseSafely(bytes, xml);
    if (!xml.reason.empty()) return std::nullopt;
    const Root* root = FindRoot(xml.root);
    if (root == nullptr) return std::nullopt;
    return root->format;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ReadResult ReadEInvoicePage(const std::string& bytes) {
  if (LooksLikeXml(bytes)) return ReadEInvoice(bytes);
  // A PDF's header may come after some bytes of junk, within its first 1024.
  if (std::string_view(bytes).substr(0, 1024).find("%PDF-") != std::string_view::npos) {
    std::optional<std::string> xml = ExtractEmbeddedEInvoice(bytes);
    if (xml) return ReadEInvoice(*xml);
    ReadResult r;
    r.reason = platform::Utf8ToCp1252("el PDF no lleva adjunta ninguna factura electrónica");
    return r;
  }
  ReadResult r;
  r.reason = platform::Utf8ToCp1252("no es una factura electrónica (ni XML ni PDF)");
  return r;
}

const char* FormatName(Format format) {
  switch (format) {
    case Format::kFacturae:
      return "Facturae";
    case Format::kUbl:
      return "UBL";
    case Format::kCii:
      return "CII";
  }
  return "";
}

}  // namespace einvoice
