// The UN/CEFACT CrossIndustryInvoice (D16B) of Factur-X and ZUGFeRD 2.
#include <string>

#include "einvoice/readers.h"

namespace einvoice {

namespace {

constexpr NsMatch kRsm{"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"};
constexpr NsMatch kRam{
    "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"};
constexpr NsMatch kUdt{"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100"};

pugi::xml_node Ram(pugi::xml_node n, std::initializer_list<std::string_view> path) {
  return Path(n, kRam, path);
}

Party ReadParty(pugi::xml_node party) {
  Party p;
  p.name = TextOf(Ram(party, {"Name"}));
  // The VAT number (scheme "VA") first, then the tax number ("FC"), then
  // any registration, then the legal organisation's identifier.
  std::string fiscal, other;
  for (pugi::xml_node r = Ram(party, {"SpecifiedTaxRegistration"}); r; r = NextNamed(r, kRam)) {
    pugi::xml_node id = Ram(r, {"ID"});
    const std::string text = TextOf(id);
    const std::string_view scheme = id.attribute("schemeID").value();
    if (text.empty()) continue;
    if (scheme == "VA") {
      p.tax_id = text;
      break;
    }
    if (scheme == "FC" && fiscal.empty()) fiscal = text;
    if (other.empty()) other = text;
  }
  if (p.tax_id.empty()) p.tax_id = !fiscal.empty() ? fiscal : other;
  if (p.tax_id.empty()) p.tax_id = TextOf(Ram(party, {"SpecifiedLegalOrganization", "ID"}));
  return p;
}

}  // namespace

void ReadCii(const ParsedXml& xml, EInvoice& out, Fields& fields) {
  pugi::xml_node doc = xml.root;
  out.version = "D16B";
  out.profile = TextOf(Ram(Child(doc, kRsm, "ExchangedDocumentContext"),
                           {"GuidelineSpecifiedDocumentContextParameter", "ID"}));

  pugi::xml_node header = Child(doc, kRsm, "ExchangedDocument");
  out.number = fields.Required(Ram(header, {"ID"}), "el número de factura (ram:ID)");
  out.type_code = TextOf(Ram(header, {"TypeCode"}));
  if (IsCreditNoteTypeCode(out.type_code)) {
    out.kind = Kind::kCreditNote;
  } else if (out.type_code == "384") {
    out.kind = Kind::kCorrective;
  }
  fields.DateAt(Child(Ram(header, {"IssueDateTime"}), kUdt, "DateTimeString"), true, out);

  pugi::xml_node trade = Child(doc, kRsm, "SupplyChainTradeTransaction");
  pugi::xml_node agreement = Ram(trade, {"ApplicableHeaderTradeAgreement"});
  out.issuer = ReadParty(Ram(agreement, {"SellerTradeParty"}));
  out.customer = ReadParty(Ram(agreement, {"BuyerTradeParty"}));

  pugi::xml_node settlement = Ram(trade, {"ApplicableHeaderTradeSettlement"});
  out.currency = TextOf(Ram(settlement, {"InvoiceCurrencyCode"}));
  for (pugi::xml_node t = Ram(settlement, {"ApplicableTradeTax"}); t; t = NextNamed(t, kRam)) {
    TaxRow row;
    row.tax = TextOf(Ram(t, {"TypeCode"}));
    row.category = TextOf(Ram(t, {"CategoryCode"}));
    row.base = fields.AmountAt(Ram(t, {"BasisAmount"}));
    row.amount = fields.AmountAt(Ram(t, {"CalculatedAmount"}));
    row.rate = fields.AmountAt(Ram(t, {"RateApplicablePercent"}));
    out.taxes.push_back(std::move(row));
  }

  pugi::xml_node sums = Ram(settlement, {"SpecifiedTradeSettlementHeaderMonetarySummation"});
  out.net_total = fields.AmountAt(Ram(sums, {"TaxBasisTotalAmount"}));
  // The tax total may come twice, in the invoice's currency and in the tax
  // currency: the invoice's counts.
  pugi::xml_node tax_total = Ram(sums, {"TaxTotalAmount"});
  for (pugi::xml_node t = tax_total; t; t = NextNamed(t, kRam)) {
    if (t.attribute("currencyID").value() == out.currency) {
      tax_total = t;
      break;
    }
  }
  out.tax_total = fields.AmountAt(tax_total);
  out.total = fields.AmountAt(Ram(sums, {"GrandTotalAmount"}));
  out.payable = fields.AmountAt(Ram(sums, {"DuePayableAmount"}));
  out.corrected_number = TextOf(Ram(settlement, {"InvoiceReferencedDocument", "IssuerAssignedID"}));

  for (pugi::xml_node l = Ram(trade, {"IncludedSupplyChainTradeLineItem"}); l;
       l = NextNamed(l, kRam)) {
    Line line;
    line.description = TextOf(Ram(l, {"SpecifiedTradeProduct", "Name"}));
    line.unit_price = fields.AmountAt(
        Ram(l, {"SpecifiedLineTradeAgreement", "NetPriceProductTradePrice", "ChargeAmount"}));
    line.quantity = fields.AmountAt(Ram(l, {"SpecifiedLineTradeDelivery", "BilledQuantity"}));
    line.amount = fields.AmountAt(
        Ram(l, {"SpecifiedLineTradeSettlement", "SpecifiedTradeSettlementLineMonetarySummation",
                "LineTotalAmount"}));
    out.lines.push_back(std::move(line));
  }
}

}  // namespace einvoice
