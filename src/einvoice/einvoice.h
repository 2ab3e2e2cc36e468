// Electronic invoices read exactly: Facturae 3.2, 3.2.1 and 3.2.2 (signed or
// not), UBL 2.1 Invoice and CreditNote (Peppol BIS Billing 3, EN 16931) and
// the CII CrossIndustryInvoice of Factur-X / ZUGFeRD, also when it travels
// inside a PDF as an attachment. The format is told by the root element and
// its namespace, never by a file name. The values come straight from the XML;
// nothing is recognised by OCR.
//
// Safe XML: a document that declares a DOCTYPE (a DTD, entities) is refused
// outright, so no entity is ever expanded and no external file or network
// resource is ever read; the size, the nesting depth and the number of
// elements are limited (the constants below), the size before parsing. Each
// refusal carries a Spanish reason. A signature (XAdES, ds:Signature) is
// recognised and its presence noted, never verified.
//
// Texts: every text of the results (values and reasons) is Windows-1252, as
// all text inside the server; a character that Windows-1252 cannot hold
// becomes "?".
//
// Sign of the amounts. Each format's amounts are given with the sign they
// mean for the receiver of the document:
//  - Facturae corrective invoices (InvoiceClass OR/CR or a Corrective block)
//    carry negative amounts themselves: they are kept as written.
//  - A UBL CreditNote writes positive amounts that mean a credit, and so does
//    a UBL Invoice or a CII CrossIndustryInvoice whose type code is one of
//    the credit note codes of UNTDID 1001 (381 above all): for these the
//    quantities, line amounts, taxable bases, tax and withheld amounts and
//    all totals are negated (a zero stays "0.00"); prices and rates stay as
//    written.
//  - A corrected invoice (type code 384) keeps its amounts as written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace einvoice {

// Limits of the safe reading.
constexpr size_t kMaxXmlBytes = 20u * 1024 * 1024;  // refused before parsing
constexpr int kMaxXmlDepth = 64;                    // element nesting (Facturae signed: about 12)
constexpr size_t kMaxXmlElements = 500000;          // about 20000 invoice lines

enum class Format { kFacturae, kUbl, kCii };
enum class Kind { kInvoice, kCreditNote, kCorrective };

// An amount, rate or quantity as the XML writes it: `text` is the exact
// decimal text ("1234.50", "21", "-0.25": "." as decimal point, no blanks,
// no "+"), the sign rule above applied; `value` is the same number parsed.
// Absent from the document: text empty and value 0.
struct Amount {
  std::string text;
  double value = 0;
  bool present() const { return !text.empty(); }
};

struct Party {
  std::string tax_id;  // as written, e.g. "ESB12345674" or "B12345674"
  std::string name;    // corporate name, or name and surnames of a person
};

struct Line {
  std::string description;
  Amount quantity;
  Amount unit_price;  // without tax
  Amount amount;      // the line's taxable amount (after line discounts)
};

// One tax of the invoice, or one withholding.
struct TaxRow {
  // Facturae: the name of its TaxTypeCode ("IVA", "IPSI", "IGIC", "IRPF",
  // ...; the code itself when it has no name); UBL and CII: the tax
  // scheme ("VAT", or the withholding scheme's ID).
  std::string tax;
  std::string category;  // UBL/CII category code ("S", "Z", "E", "AE", ...); "" in Facturae
  Amount base;
  Amount rate;    // percent
  Amount amount;  // tax (or withheld) amount
  // Recargo de equivalencia (Facturae EquivalenceSurcharge): rate and amount.
  Amount surcharge_rate;
  Amount surcharge_amount;
};

struct EInvoice {
  Format format = Format::kFacturae;
  std::string version;  // "3.2", "3.2.1", "3.2.2"; UBL "2.1"; CII "D16B"
  // UBL CustomizationID or the CII guideline ID (Peppol, EN 16931, Factur-X
  // profile); "" in Facturae.
  std::string profile;
  std::string type_code;  // UBL/CII document type code ("380", "381"); Facturae InvoiceClass
  Kind kind = Kind::kInvoice;
  Party issuer;
  Party customer;
  std::string series;      // Facturae InvoiceSeriesCode; "" in UBL and CII
  std::string number;      // invoice number (UBL cbc:ID, CII ram:ID)
  std::string issue_date;  // yyyy-mm-dd
  int day = 0, month = 0, year = 0;
  std::string currency;  // ISO 4217 code of the invoice's amounts
  std::vector<Line> lines;
  std::vector<TaxRow> taxes;  // output taxes, one row per tax and rate
  // Withholdings: Facturae TaxesWithheld (IRPF), UBL 2.1 Invoice
  // WithholdingTaxTotal. EN 16931 (Peppol, CII) has no withholding element:
  // empty for those.
  std::vector<TaxRow> withholdings;
  Amount net_total;       // total before taxes
  Amount tax_total;       // total of the output taxes
  Amount withheld_total;  // total withheld (Facturae TotalTaxesWithheld, UBL WithholdingTaxTotal)
  // The invoice total as the format defines it: Facturae InvoiceTotal (bases
  // plus taxes minus withholdings), UBL TaxInclusiveAmount, CII GrandTotalAmount.
  Amount total;
  // What is to be paid: Facturae TotalExecutableAmount, UBL PayableAmount,
  // CII DuePayableAmount.
  Amount payable;
  // The invoice that a credit note or a corrective invoice corrects, where
  // the format says it (Facturae Corrective, UBL BillingReference, CII
  // InvoiceReferencedDocument), and the reason given.
  std::string corrected_series;
  std::string corrected_number;
  std::string correction_reason;
  bool has_signature = false;  // a ds:Signature is present (not verified)
  int invoices_in_file = 1;    // a Facturae batch may hold several: the first is read
};

struct ReadResult {
  std::optional<EInvoice> invoice;
  std::string reason;  // Spanish; why nothing was read, "" when read
};

// Reads an XML e-invoice, detecting the format by its root element and
// namespace. Never throws.
ReadResult ReadEInvoice(const std::string& bytes);

// Reads a page that is an e-invoice: an XML e-invoice, or a PDF that carries
// one as an attachment (ExtractEmbeddedEInvoice). Never throws.
ReadResult ReadEInvoicePage(const std::string& bytes);

// True when the bytes begin, after an optional byte order mark and blanks,
// with "<" (an XML declaration, a comment or an element); cheap, no parsing.
bool LooksLikeXml(std::string_view bytes);

// The format whose root the XML has, after the same safe parse as
// ReadEInvoice; nullopt when it is no recognised e-invoice.
std::optional<Format> DetectEInvoiceFormat(const std::string& bytes);

// The e-invoice attached to a PDF (Factur-X, ZUGFeRD, XRechnung): the
// attachment named factur-x.xml, zugferd-invoice.xml, ZUGFeRD-invoice.xml or
// xrechnung.xml whose root is recognised, else the first attachment whose
// root is recognised. nullopt when the bytes are no readable PDF or carry no
// e-invoice. Attachments larger than kMaxXmlBytes are passed over.
std::optional<std::string> ExtractEmbeddedEInvoice(const std::string& pdf_bytes);

// The invoice as readable Spanish text, one fact a line ("\n" ends each
// line; the caller chooses its file's line ends). Amounts are written with a
// decimal comma, exactly as many decimals as the XML gives; dates as
// dd/mm/yyyy.
std::string EInvoiceText(const EInvoice& invoice);

// The invoice's values by name, for the mapping onto index names. Amounts
// are the exact decimal texts (decimal point), dates dd/mm/yyyy; numbered
// names count from 1. Names: "formato", "version", "tipo" ("factura",
// "abono", "rectificativa"), "nif_emisor", "nombre_emisor", "nif_cliente",
// "nombre_cliente", "serie", "numero", "numserie" (series and number joined),
// "fecha", "fecha_iso", "moneda", "impuestoN", "baseN", "tipoN", "cuotaN",
// "recargo_tipoN", "recargo_cuotaN", "retencion_impuestoN",
// "retencion_baseN", "retencion_tipoN", "retencionN", "total_bases",
// "total_impuestos", "total_retenciones", "total", "total_pagar",
// "rectifica_serie", "rectifica_numero", "rectifica_motivo", "firmada"
// ("S"/"N"), "lineas" (count). A name whose value is empty is left out.
std::vector<std::pair<std::string, std::string>> EInvoiceValues(const EInvoice& invoice);

// "Facturae", "UBL", "CII".
const char* FormatName(Format format);

}  // namespace einvoice
