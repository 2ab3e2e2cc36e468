// UBL 2.1 Invoice and CreditNote, as Peppol BIS Billing 3 (EN 16931) uses
// them; a UBL 2.1 Invoice's WithholdingTaxTotal is read as well.
#include <string>

#include "einvoice/readers.h"

namespace einvoice {

namespace {

constexpr NsMatch kCbc{"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"};
constexpr NsMatch kCac{"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"};

pugi::xml_node Cbc(pugi::xml_node n, std::string_view local) { return Child(n, kCbc, local); }
pugi::xml_node Cac(pugi::xml_node n, std::initializer_list<std::string_view> path) {
  return Path(n, kCac, path);
}

Party ReadParty(pugi::xml_node party) {
  Party p;
  // The VAT identifier first, then any tax scheme's, the legal one, the
  // party's identification and its electronic address.
  for (pugi::xml_node s = Cac(party, {"PartyTaxScheme"}); s; s = NextNamed(s, kCac)) {
    const std::string id = TextOf(Cbc(s, "CompanyID"));
    if (id.empty()) continue;
    if (TextOf(Cbc(Cac(s, {"TaxScheme"}), "ID")) == "VAT") {
      p.tax_id = id;
      break;
    }
    if (p.tax_id.empty()) p.tax_id = id;
  }
  if (p.tax_id.empty()) p.tax_id = TextOf(Cbc(Cac(party, {"PartyLegalEntity"}), "CompanyID"));
  if (p.tax_id.empty()) p.tax_id = TextOf(Cbc(Cac(party, {"PartyIdentification"}), "ID"));
  if (p.tax_id.empty()) p.tax_id = TextOf(Cbc(party, "EndpointID"));
  p.name = TextOf(Cbc(Cac(party, {"PartyLegalEntity"}), "RegistrationName"));
  if (p.name.empty()) p.name = TextOf(Cbc(Cac(party, {"PartyName"}), "Name"));
  return p;
}

// The subtotals of a TaxTotal or WithholdingTaxTotal.
void ReadSubtotals(pugi::xml_node total, Fields& fields, std::vector<TaxRow>& rows) {
  for (pugi::xml_node s = Cac(total, {"TaxSubtotal"}); s; s = NextNamed(s, kCac)) {
    pugi::xml_node category = Cac(s, {"TaxCategory"});
    TaxRow row;
    row.tax = TextOf(Cbc(Cac(category, {"TaxScheme"}), "ID"));
    row.category = TextOf(Cbc(category, "ID"));
    row.base = fields.AmountAt(Cbc(s, "TaxableAmount"));
    row.amount = fields.AmountAt(Cbc(s, "TaxAmount"));
    row.rate = fields.AmountAt(Cbc(s, "Percent"));
    if (!row.rate.present()) row.rate = fields.AmountAt(Cbc(category, "Percent"));
    rows.push_back(std::move(row));
  }
}

}  // namespace

void ReadUbl(const ParsedXml& xml, bool credit_note, EInvoice& out, Fields& fields) {
  pugi::xml_node doc = xml.root;
  out.version = TextOf(Cbc(doc, "UBLVersionID"));
  if (out.version.empty()) out.version = "2.1";
  out.profile = TextOf(Cbc(doc, "CustomizationID"));
  out.number = fields.Required(Cbc(doc, "ID"), "el número de factura (cbc:ID)");
  fields.DateAt(Cbc(doc, "IssueDate"), false, out);
  out.type_code = TextOf(Cbc(doc, credit_note ? "CreditNoteTypeCode" : "InvoiceTypeCode"));
  if (credit_note || IsCreditNoteTypeCode(out.type_code)) {
    out.kind = Kind::kCreditNote;
  } else if (out.type_code == "384") {
    out.kind = Kind::kCorrective;
  }
  out.currency = TextOf(Cbc(doc, "DocumentCurrencyCode"));

  pugi::xml_node reference = Cac(doc, {"BillingReference", "InvoiceDocumentReference"});
  out.corrected_number = TextOf(Cbc(reference, "ID"));
  out.correction_reason = TextOf(Cbc(Cac(doc, {"DiscrepancyResponse"}), "Description"));

  out.issuer = ReadParty(Cac(doc, {"AccountingSupplierParty", "Party"}));
  out.customer = ReadParty(Cac(doc, {"AccountingCustomerParty", "Party"}));

  // A second TaxTotal may give the tax in the tax currency alone: the one
  // with subtotals, or else the one in the document's currency, counts.
  pugi::xml_node tax_total;
  for (pugi::xml_node t = Cac(doc, {"TaxTotal"}); t; t = NextNamed(t, kCac)) {
    if (Cac(t, {"TaxSubtotal"})) {
      tax_total = t;
      break;
    }
    if (!tax_total || Cbc(t, "TaxAmount").attribute("currencyID").value() == out.currency) {
      tax_total = t;
    }
  }
  out.tax_total = fields.AmountAt(Cbc(tax_total, "TaxAmount"));
  ReadSubtotals(tax_total, fields, out.taxes);
  pugi::xml_node withheld = Cac(doc, {"WithholdingTaxTotal"});
  out.withheld_total = fields.AmountAt(Cbc(withheld, "TaxAmount"));
  ReadSubtotals(withheld, fields, out.withholdings);

  pugi::xml_node totals = Cac(doc, {"LegalMonetaryTotal"});
  out.net_total = fields.AmountAt(Cbc(totals, "TaxExclusiveAmount"));
  out.total = fields.AmountAt(Cbc(totals, "TaxInclusiveAmount"));
  out.payable = fields.AmountAt(Cbc(totals, "PayableAmount"));

  for (pugi::xml_node l = Cac(doc, {credit_note ? "CreditNoteLine" : "InvoiceLine"}); l;
       l = NextNamed(l, kCac)) {
    Line line;
    pugi::xml_node item = Cac(l, {"Item"});
    line.description = TextOf(Cbc(item, "Name"));
    if (line.description.empty()) line.description = TextOf(Cbc(item, "Description"));
    line.quantity = fields.AmountAt(Cbc(l, credit_note ? "CreditedQuantity" : "InvoicedQuantity"));
    line.unit_price = fields.AmountAt(Cbc(Cac(l, {"Price"}), "PriceAmount"));
    line.amount = fields.AmountAt(Cbc(l, "LineExtensionAmount"));
    out.lines.push_back(std::move(line));
  }
}

}  // namespace einvoice
