// Facturae 3.2.x: one file header, the parties of the file, and one or more
// invoices; the elements below the root are unqualified.
#include <string>

#include "einvoice/readers.h"

namespace einvoice {

namespace {

// TaxTypeCode names of the codes that Spanish invoices use.
std::string TaxName(const std::string& code) {
  if (code == "01") return "IVA";
  if (code == "02") return "IPSI";
  if (code == "03") return "IGIC";
  if (code == "04") return "IRPF";
  if (code == "05") return "Otro";
  return code;
}

struct FacturaeReader {
  NsMatch ns;
  Fields& fields;

  pugi::xml_node At(pugi::xml_node n, std::initializer_list<std::string_view> path) const {
    return Path(n, ns, path);
  }

  Party ReadParty(pugi::xml_node party) const {
    Party p;
    p.tax_id = TextOf(At(party, {"TaxIdentification", "TaxIdentificationNumber"}));
    pugi::xml_node legal = At(party, {"LegalEntity"});
    if (legal) {
      p.name = TextOf(At(legal, {"CorporateName"}));
    } else {
      pugi::xml_node person = At(party, {"Individual"});
      for (std::string_view part : {"Name", "FirstSurname", "SecondSurname"}) {
        const std::string t = TextOf(At(person, {part}));
        if (t.empty()) continue;
        if (!p.name.empty()) p.name += ' ';
        p.name += t;
      }
    }
    return p;
  }

  // The Tax elements of a TaxesOutputs or TaxesWithheld block.
  void ReadTaxes(pugi::xml_node block, std::vector<TaxRow>& rows) const {
    for (pugi::xml_node t = At(block, {"Tax"}); t; t = NextNamed(t, ns)) {
      TaxRow row;
      row.tax = TaxName(TextOf(At(t, {"TaxTypeCode"})));
      row.rate = fields.AmountAt(At(t, {"TaxRate"}));
      row.base = fields.AmountAt(At(t, {"TaxableBase", "TotalAmount"}));
      row.amount = fields.AmountAt(At(t, {"TaxAmount", "TotalAmount"}));
      row.surcharge_rate = fields.AmountAt(At(t, {"EquivalenceSurcharge"}));
      row.surcharge_amount = fields.AmountAt(At(t, {"EquivalenceSurchargeAmount", "TotalAmount"}));
      rows.push_back(std::move(row));
    }
  }
};

}  // namespace

void ReadFacturae(const ParsedXml& xml, std::string_view version, EInvoice& out, Fields& fields) {
  FacturaeReader r{NsMatch("", NamespaceOf(xml.root)), fields};
  out.version = std::string(version);

  out.issuer = r.ReadParty(r.At(xml.root, {"Parties", "SellerParty"}));
  out.customer = r.ReadParty(r.At(xml.root, {"Parties", "BuyerParty"}));

  pugi::xml_node invoices = r.At(xml.root, {"Invoices"});
  pugi::xml_node invoice = r.At(invoices, {"Invoice"});
  if (!invoice) {
    fields.Fail("el fichero no contiene ninguna factura (Invoices/Invoice)");
    return;
  }
  out.invoices_in_file = 0;
  for (pugi::xml_node n = invoice; n; n = NextNamed(n, r.ns)) ++out.invoices_in_file;

  pugi::xml_node header = r.At(invoice, {"InvoiceHeader"});
  out.number =
      fields.Required(r.At(header, {"InvoiceNumber"}), "el número de factura (InvoiceNumber)");
  out.series = TextOf(r.At(header, {"InvoiceSeriesCode"}));
  out.type_code = TextOf(r.At(header, {"InvoiceClass"}));
  pugi::xml_node corrective = r.At(header, {"Corrective"});
  if (corrective || out.type_code == "OR" || out.type_code == "CR") out.kind = Kind::kCorrective;
  if (corrective) {
    out.corrected_number = TextOf(r.At(corrective, {"InvoiceNumber"}));
    out.corrected_series = TextOf(r.At(corrective, {"InvoiceSeriesCode"}));
    out.correction_reason = TextOf(r.At(corrective, {"ReasonDescription"}));
    if (out.correction_reason.empty())
      out.correction_reason = TextOf(r.At(corrective, {"ReasonCode"}));
  }

  pugi::xml_node issue = r.At(invoice, {"InvoiceIssueData"});
  fields.DateAt(r.At(issue, {"IssueDate"}), false, out);
  out.currency = TextOf(r.At(issue, {"InvoiceCurrencyCode"}));
  if (out.currency.empty()) {
    out.currency = TextOf(r.At(xml.root, {"FileHeader", "Batch", "InvoiceCurrencyCode"}));
  }

  r.ReadTaxes(r.At(invoice, {"TaxesOutputs"}), out.taxes);
  r.ReadTaxes(r.At(invoice, {"TaxesWithheld"}), out.withholdings);

  pugi::xml_node totals = r.At(invoice, {"InvoiceTotals"});
  out.net_total = fields.AmountAt(r.At(totals, {"TotalGrossAmountBeforeTaxes"}));
  out.tax_total = fields.AmountAt(r.At(totals, {"TotalTaxOutputs"}));
  out.withheld_total = fields.AmountAt(r.At(totals, {"TotalTaxesWithheld"}));
  out.total = fields.AmountAt(r.At(totals, {"InvoiceTotal"}));
  out.payable = fields.AmountAt(r.At(totals, {"TotalExecutableAmount"}));

  for (pugi::xml_node l = r.At(invoice, {"Items", "InvoiceLine"}); l; l = NextNamed(l, r.ns)) {
    Line line;
    line.description = TextOf(r.At(l, {"ItemDescription"}));
    line.quantity = fields.AmountAt(r.At(l, {"Quantity"}));
    line.unit_price = fields.AmountAt(r.At(l, {"UnitPriceWithoutTax"}));
    line.amount = fields.AmountAt(r.At(l, {"GrossAmount"}));
    out.lines.push_back(std::move(line));
  }
}

}  // namespace einvoice
