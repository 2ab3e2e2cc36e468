// E-invoice samples written by the tests and the benchmark themselves: one
// invoice's facts (Sample) and its XML in each format, shaped by the public
// schemas (Facturae 3.2.x, UBL 2.1, the CII of Factur-X EN 16931). Texts are
// UTF-8. Header only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace einvoice_samples {

struct SampleLine {
  std::string description, quantity, unit_price, amount, rate;  // amounts with 2 decimals
  bool withheld = false;  // bears the sample's withholding (IRPF)
};

struct SampleTax {
  std::string code;  // Facturae TaxTypeCode: "01" IVA, "04" IRPF
  std::string rate, base, amount;
};

struct Sample {
  std::string issuer_nif = "ESB12345674";
  std::string issuer_name = "Suministros Industriales del Vallès, S.L.";
  std::string customer_nif = "ESA08765430";
  std::string customer_name = "Martínez García & Hijos, S.A.";
  // A person as customer (Facturae Individual): name, first and second
  // surname; empty for a company.
  std::vector<std::string> customer_person;
  std::string series = "FV";
  std::string number = "2024/0457";
  std::string date = "2024-01-15";
  std::string currency = "EUR";
  std::vector<SampleLine> lines;
  std::vector<SampleTax> taxes;
  std::vector<SampleTax> withholdings;
  std::string net, tax_total, withheld, total, payable;
  std::string corrected_series, corrected_number, reason;  // a correction
};

// Money in cents and back ("-12.50" <-> -1250).
inline int64_t Cents(const std::string& s) {
  const bool neg = !s.empty() && s[0] == '-';
  const size_t dot = s.find('.');
  const int64_t units = std::llabs(std::atoll(s.substr(0, dot).c_str()));
  std::string dec = dot == std::string::npos ? "" : s.substr(dot + 1);
  dec = (dec + "00").substr(0, 2);
  const int64_t c = units * 100 + std::atoll(dec.c_str());
  return neg ? -c : c;
}

inline std::string Money(int64_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "",
                static_cast<long long>(std::llabs(cents) / 100),
                static_cast<long long>(std::llabs(cents) % 100));
  return buf;
}

// A 2-decimal amount with 6 decimals, as Facturae 3.2 writes line amounts.
inline std::string SixDecimals(const std::string& s) { return s + "0000"; }

// The tax of an amount at a rate, rounded half away from zero to the cent.
inline int64_t TaxOf(int64_t cents, const std::string& rate) {
  const int64_t r = Cents(rate);  // rate in hundredths of a percent
  const int64_t p = cents * r;
  return (p >= 0 ? p + 5000 : p - 5000) / 10000;
}

// Taxes and totals worked out from the lines: one VAT row per rate in the
// order first met, and an IRPF withholding of `irpf_rate` on the lines
// marked withheld, none when the rate is empty.
inline void Complete(Sample& s, const std::string& irpf_rate = "") {
  s.taxes.clear();
  s.withholdings.clear();
  int64_t net = 0, irpf_base = 0;
  std::vector<int64_t> bases;
  for (const SampleLine& l : s.lines) {
    net += Cents(l.amount);
    size_t i = 0;
    while (i < s.taxes.size() && s.taxes[i].rate != l.rate) ++i;
    if (i == s.taxes.size()) {
      s.taxes.push_back({"01", l.rate, "", ""});
      bases.push_back(0);
    }
    bases[i] += Cents(l.amount);
    if (!irpf_rate.empty() && l.withheld) irpf_base += Cents(l.amount);
  }
  int64_t tax = 0;
  for (size_t i = 0; i < s.taxes.size(); ++i) {
    s.taxes[i].base = Money(bases[i]);
    const int64_t t = TaxOf(bases[i], s.taxes[i].rate);
    s.taxes[i].amount = Money(t);
    tax += t;
  }
  int64_t withheld = 0;
  if (!irpf_rate.empty()) {
    withheld = TaxOf(irpf_base, irpf_rate);
    s.withholdings.push_back({"04", irpf_rate, Money(irpf_base), Money(withheld)});
  }
  s.net = Money(net);
  s.tax_total = Money(tax);
  s.withheld = Money(withheld);
  s.total = Money(net + tax - withheld);
  s.payable = s.total;
}

// Four lines at three VAT rates (21, 10 and 4 %); the services line bears
// an IRPF withholding of 15 %.
inline Sample StandardInvoice() {
  Sample s;
  s.lines = {
      {"Servicios de consultoría técnica", "4", "50.00", "200.00", "21.00", true},
      {"Tornillos M10 zincados (caja)", "6", "10.00", "60.00", "21.00"},
      {"Aceite de oliva virgen extra 5 l", "10", "8.50", "85.00", "10.00"},
      {"Libros técnicos", "2", "25.00", "50.00", "4.00"},
  };
  Complete(s, "15.00");
  return s;
}

// The same invoice without its withholding, as EN 16931 has none.
inline Sample WithoutWithholding(Sample s) {
  Complete(s);
  return s;
}

// `n` lines at 21 % VAT, for the benchmark.
inline Sample LargeInvoice(int n) {
  Sample s;
  for (int i = 0; i < n; ++i) {
    const int64_t price = 100 + 37 * i;
    s.lines.push_back({"Artículo de catálogo número " + std::to_string(i + 1),
                       std::to_string(1 + i % 7), Money(price), Money(price * (1 + i % 7)),
                       i % 3 == 0 ? "10.00" : "21.00"});
  }
  Complete(s);
  return s;
}

// Every amount and quantity negated (prices and rates kept): a Facturae
// corrective invoice that cancels `s`.
inline Sample Negated(Sample s) {
  auto neg = [](std::string& a) {
    if (a.empty() || a == "0" || a == "0.00") return;
    a = a[0] == '-' ? a.substr(1) : "-" + a;
  };
  for (SampleLine& l : s.lines) {
    neg(l.quantity);
    neg(l.amount);
  }
  for (auto* rows : {&s.taxes, &s.withholdings}) {
    for (SampleTax& t : *rows) {
      neg(t.base);
      neg(t.amount);
    }
  }
  for (std::string* a : {&s.net, &s.tax_total, &s.withheld, &s.total, &s.payable}) neg(*a);
  return s;
}

inline std::string Esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "<name>text</name>" with the text escaped.
inline std::string El(const std::string& name, const std::string& text) {
  return "<" + name + ">" + Esc(text) + "</" + name + ">";
}

inline std::string FacturaeNamespace(const std::string& version) {
  if (version == "3.2") return "http://www.facturae.es/Facturae/2009/v3.2/Facturae";
  if (version == "3.2.1") return "http://www.facturae.es/Facturae/2014/v3.2.1/Facturae";
  return "http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml";
}

// An enveloped XAdES signature's shape with made-up values (never checked).
inline std::string FakeSignature() {
  return "<ds:Signature Id=\"Signature-1\"><ds:SignedInfo>"
         "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
         "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
         "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></ds:Transforms>"
         "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
         "<ds:DigestValue>3q2+7w==</ds:DigestValue></ds:Reference></ds:SignedInfo>"
         "<ds:SignatureValue>c2lnbmF0dXJh</ds:SignatureValue>"
         "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>Y2VydGlmaWNhZG8=</ds:X509Certificate>"
         "</ds:X509Data></ds:KeyInfo><ds:Object><xades:QualifyingProperties "
         "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" Target=\"#Signature-1\">"
         "<xades:SignedProperties Id=\"SignedProperties-1\"><xades:SignedSignatureProperties>"
         "<xades:SigningTime>2024-01-15T10:00:00+01:00</xades:SigningTime>"
         "</xades:SignedSignatureProperties></xades:SignedProperties></xades:QualifyingProperties>"
         "</ds:Object></ds:Signature>";
}

inline std::string FacturaeTax(const SampleTax& t) {
  return "<Tax>" + El("TaxTypeCode", t.code) + El("TaxRate", t.rate) + "<TaxableBase>" +
         El("TotalAmount", t.base) + "</TaxableBase><TaxAmount>" + El("TotalAmount", t.amount) +
         "</TaxAmount></Tax>";
}

inline std::string FacturaeAddress() {
  return "<AddressInSpain><Address>C/ Mallorca, 245</Address><PostCode>08008</PostCode>"
         "<Town>Barcelona</Town><Province>Barcelona</Province><CountryCode>ESP</CountryCode>"
         "</AddressInSpain>";
}

// A Facturae file of one invoice. `version`: "3.2", "3.2.1" or "3.2.2".
// Amounts below zero make it a corrective invoice only together with the
// sample's corrected invoice (which adds the Corrective block).
inline std::string FacturaeXml(const Sample& s, const std::string& version, bool with_signature) {
  const bool corrective = !s.corrected_number.empty();
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<fe:Facturae xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:fe=\"" +
       FacturaeNamespace(version) + "\">";
  x += "<FileHeader>" + El("SchemaVersion", version) +
       "<Modality>I</Modality><InvoiceIssuerType>EM</InvoiceIssuerType><Batch>" +
       El("BatchIdentifier", s.issuer_nif + s.series + s.number) +
       "<InvoicesCount>1</InvoicesCount><TotalInvoicesAmount>" + El("TotalAmount", s.total) +
       "</TotalInvoicesAmount><TotalOutstandingAmount>" + El("TotalAmount", s.payable) +
       "</TotalOutstandingAmount><TotalExecutableAmount>" + El("TotalAmount", s.payable) +
       "</TotalExecutableAmount>" + El("InvoiceCurrencyCode", s.currency) + "</Batch></FileHeader>";
  x += "<Parties><SellerParty><TaxIdentification><PersonTypeCode>J</PersonTypeCode>"
       "<ResidenceTypeCode>R</ResidenceTypeCode>" +
       El("TaxIdentificationNumber", s.issuer_nif) + "</TaxIdentification><LegalEntity>" +
       El("CorporateName", s.issuer_name) + FacturaeAddress() + "</LegalEntity></SellerParty>";
  x += "<BuyerParty><TaxIdentification><PersonTypeCode>" +
       std::string(s.customer_person.empty() ? "J" : "F") +
       "</PersonTypeCode><ResidenceTypeCode>R</ResidenceTypeCode>" +
       El("TaxIdentificationNumber", s.customer_nif) + "</TaxIdentification>";
  if (s.customer_person.empty()) {
    x += "<LegalEntity>" + El("CorporateName", s.customer_name) + FacturaeAddress() +
         "</LegalEntity>";
  } else {
    x += "<Individual>" + El("Name", s.customer_person[0]) +
         El("FirstSurname", s.customer_person[1]) + El("SecondSurname", s.customer_person[2]) +
         FacturaeAddress() + "</Individual>";
  }
  x += "</BuyerParty></Parties><Invoices><Invoice><InvoiceHeader>" + El("InvoiceNumber", s.number) +
       El("InvoiceSeriesCode", s.series) + "<InvoiceDocumentType>FC</InvoiceDocumentType>" +
       El("InvoiceClass", corrective ? "OR" : "OO");
  if (corrective) {
    x += "<Corrective>" + El("InvoiceNumber", s.corrected_number) +
         El("InvoiceSeriesCode", s.corrected_series) + "<ReasonCode>01</ReasonCode>" +
         El("ReasonDescription", s.reason) +
         "<TaxPeriod><StartDate>2024-01-01</StartDate><EndDate>2024-01-31</EndDate></TaxPeriod>"
         "<CorrectionMethod>01</CorrectionMethod>"
         "<CorrectionMethodDescription>Rectificación íntegra</CorrectionMethodDescription>"
         "</Corrective>";
  }
  x += "</InvoiceHeader><InvoiceIssueData>" + El("IssueDate", s.date) +
       El("InvoiceCurrencyCode", s.currency);
  if (s.currency != "EUR") {
    x += "<ExchangeRateDetails><ExchangeRate>0.92</ExchangeRate>" + El("ExchangeRateDate", s.date) +
         "</ExchangeRateDetails>";
  }
  x += "<TaxCurrencyCode>EUR</TaxCurrencyCode><LanguageName>es</LanguageName></InvoiceIssueData>";
  x += "<TaxesOutputs>";
  for (const SampleTax& t : s.taxes) x += FacturaeTax(t);
  x += "</TaxesOutputs>";
  if (!s.withholdings.empty()) {
    x += "<TaxesWithheld>";
    for (const SampleTax& t : s.withholdings) x += FacturaeTax(t);
    x += "</TaxesWithheld>";
  }
  x += "<InvoiceTotals>" + El("TotalGrossAmount", s.net) +
       El("TotalGrossAmountBeforeTaxes", s.net) + El("TotalTaxOutputs", s.tax_total) +
       El("TotalTaxesWithheld", s.withheld) + El("InvoiceTotal", s.total) +
       El("TotalOutstandingAmount", s.payable) + El("TotalExecutableAmount", s.payable) +
       "</InvoiceTotals><Items>";
  for (const SampleLine& l : s.lines) {
    x += "<InvoiceLine>" + El("ItemDescription", l.description) + El("Quantity", l.quantity) +
         "<UnitOfMeasure>01</UnitOfMeasure>" +
         El("UnitPriceWithoutTax", SixDecimals(l.unit_price)) +
         El("TotalCost", SixDecimals(l.amount)) + El("GrossAmount", SixDecimals(l.amount)) +
         "<TaxesOutputs>" +
         FacturaeTax({"01", l.rate, l.amount, Money(TaxOf(Cents(l.amount), l.rate))}) +
         "</TaxesOutputs></InvoiceLine>";
  }
  x += "</Items></Invoice></Invoices>";
  if (with_signature) x += FakeSignature();
  x += "</fe:Facturae>\n";
  return x;
}

inline std::string UblParty(const std::string& nif, const std::string& name) {
  return "<cac:Party><cbc:EndpointID schemeID=\"9920\">" + Esc(nif) +
         "</cbc:EndpointID><cac:PartyName>" + El("cbc:Name", name) +
         "</cac:PartyName><cac:PostalAddress><cbc:StreetName>C/ Mallorca, 245</cbc:StreetName>"
         "<cbc:CityName>Barcelona</cbc:CityName><cbc:PostalZone>08008</cbc:PostalZone>"
         "<cac:Country><cbc:IdentificationCode>ES</cbc:IdentificationCode></cac:Country>"
         "</cac:PostalAddress><cac:PartyTaxScheme>" +
         El("cbc:CompanyID", nif) +
         "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>"
         "<cac:PartyLegalEntity>" +
         El("cbc:RegistrationName", name) + "</cac:PartyLegalEntity></cac:Party>";
}

inline std::string UblTaxTotal(const std::string& element, const std::string& scheme,
                               const std::string& total, const std::vector<SampleTax>& rows,
                               const std::string& cur) {
  std::string x = "<cac:" + element + "><cbc:TaxAmount currencyID=\"" + cur + "\">" + total +
                  "</cbc:TaxAmount>";
  for (const SampleTax& t : rows) {
    x += "<cac:TaxSubtotal><cbc:TaxableAmount currencyID=\"" + cur + "\">" + t.base +
         "</cbc:TaxableAmount><cbc:TaxAmount currencyID=\"" + cur + "\">" + t.amount +
         "</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S</cbc:ID>" + El("cbc:Percent", t.rate) +
         "<cac:TaxScheme>" + El("cbc:ID", scheme) +
         "</cac:TaxScheme></cac:TaxCategory>"
         "</cac:TaxSubtotal>";
  }
  return x + "</cac:" + element + ">";
}

// A UBL 2.1 Invoice or CreditNote in the shape of Peppol BIS Billing 3.
// A credit note writes the sample's amounts as they are (positive). The
// sample's withholdings go into a WithholdingTaxTotal (UBL 2.1 Invoice only;
// Peppol has none).
inline std::string UblXml(const Sample& s, bool credit_note) {
  const std::string root = credit_note ? "CreditNote" : "Invoice";
  const std::string& cur = s.currency;
  auto amount = [&cur](const std::string& name, const std::string& v) {
    return "<cbc:" + name + " currencyID=\"" + cur + "\">" + v + "</cbc:" + name + ">";
  };
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
                  " xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:" + root +
                  "-2\" xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:"
                  "CommonAggregateComponents-2\" "
                  "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:"
                  "CommonBasicComponents-2\">";
  x += "<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:"
       "billing:3.0</cbc:CustomizationID>"
       "<cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>" +
       El("cbc:ID", s.series + s.number) + El("cbc:IssueDate", s.date);
  x += credit_note ? "<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>"
                   : "<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>";
  x += El("cbc:DocumentCurrencyCode", cur);
  if (credit_note && !s.reason.empty()) {
    x += "<cac:DiscrepancyResponse>" + El("cbc:Description", s.reason) +
         "</cac:DiscrepancyResponse>";
  }
  if (!s.corrected_number.empty()) {
    x += "<cac:BillingReference><cac:InvoiceDocumentReference>" +
         El("cbc:ID", s.corrected_series + s.corrected_number) +
         "</cac:InvoiceDocumentReference></cac:BillingReference>";
  }
  x += "<cac:AccountingSupplierParty>" + UblParty(s.issuer_nif, s.issuer_name) +
       "</cac:AccountingSupplierParty><cac:AccountingCustomerParty>" +
       UblParty(s.customer_nif, s.customer_name) + "</cac:AccountingCustomerParty>";
  x += UblTaxTotal("TaxTotal", "VAT", s.tax_total, s.taxes, cur);
  if (!s.withholdings.empty() && !credit_note) {
    x += UblTaxTotal("WithholdingTaxTotal", "IRPF", s.withheld, s.withholdings, cur);
  }
  x += "<cac:LegalMonetaryTotal>" + amount("LineExtensionAmount", s.net) +
       amount("TaxExclusiveAmount", s.net) +
       amount("TaxInclusiveAmount", Money(Cents(s.net) + Cents(s.tax_total))) +
       amount("PayableAmount", s.payable) + "</cac:LegalMonetaryTotal>";
  int n = 0;
  for (const SampleLine& l : s.lines) {
    const std::string line = credit_note ? "CreditNoteLine" : "InvoiceLine";
    const std::string qty = credit_note ? "CreditedQuantity" : "InvoicedQuantity";
    x += "<cac:" + line + ">" + El("cbc:ID", std::to_string(++n)) + "<cbc:" + qty +
         " unitCode=\"C62\">" + l.quantity + "</cbc:" + qty + ">" +
         amount("LineExtensionAmount", l.amount) + "<cac:Item>" + El("cbc:Name", l.description) +
         "<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID>" + El("cbc:Percent", l.rate) +
         "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory>"
         "</cac:Item><cac:Price>" +
         amount("PriceAmount", l.unit_price) + "</cac:Price></cac:" + line + ">";
  }
  return x + "</" + root + ">\n";
}

inline std::string CiiParty(const std::string& element, const std::string& nif,
                            const std::string& name) {
  return "<ram:" + element + ">" + El("ram:Name", name) +
         "<ram:PostalTradeAddress><ram:PostcodeCode>08008</ram:PostcodeCode>"
         "<ram:LineOne>C/ Mallorca, 245</ram:LineOne><ram:CityName>Barcelona</ram:CityName>"
         "<ram:CountryID>ES</ram:CountryID></ram:PostalTradeAddress>"
         "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">" +
         Esc(nif) + "</ram:ID></ram:SpecifiedTaxRegistration></ram:" + element + ">";
}

// A CII CrossIndustryInvoice of the Factur-X EN 16931 profile; `type_code`
// "380" invoice, "381" credit note (amounts written positive).
inline std::string CiiXml(const Sample& s, const std::string& type_code) {
  const std::string& cur = s.currency;
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsm:CrossIndustryInvoice "
      "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
      "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
      "ReusableAggregateBusinessInformationEntity:100\" "
      "xmlns:qdt=\"urn:un:unece:uncefact:data:standard:QualifiedDataType:100\" "
      "xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\">"
      "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>"
      "<ram:ID>urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>"
      "</rsm:ExchangedDocumentContext><rsm:ExchangedDocument>" +
      El("ram:ID", s.series + s.number) + El("ram:TypeCode", type_code) +
      "<ram:IssueDateTime><udt:DateTimeString format=\"102\">" + s.date.substr(0, 4) +
      s.date.substr(5, 2) + s.date.substr(8, 2) +
      "</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>"
      "<rsm:SupplyChainTradeTransaction>";
  int n = 0;
  for (const SampleLine& l : s.lines) {
    x +=
        "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>" +
        El("ram:LineID", std::to_string(++n)) +
        "</ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct>" +
        El("ram:Name", l.description) +
        "</ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeAgreement>"
        "<ram:NetPriceProductTradePrice>" +
        El("ram:ChargeAmount", l.unit_price) +
        "</ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement>"
        "<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode=\"C62\">" +
        l.quantity +
        "</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>"
        "<ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode>"
        "<ram:CategoryCode>S</ram:CategoryCode>" +
        El("ram:RateApplicablePercent", l.rate) +
        "</ram:ApplicableTradeTax><ram:SpecifiedTradeSettlementLineMonetarySummation>" +
        El("ram:LineTotalAmount", l.amount) +
        "</ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement>"
        "</ram:IncludedSupplyChainTradeLineItem>";
  }
  x += "<ram:ApplicableHeaderTradeAgreement>" +
       CiiParty("SellerTradeParty", s.issuer_nif, s.issuer_name) +
       CiiParty("BuyerTradeParty", s.customer_nif, s.customer_name) +
       "</ram:ApplicableHeaderTradeAgreement><ram:ApplicableHeaderTradeDelivery/>"
       "<ram:ApplicableHeaderTradeSettlement>" +
       El("ram:InvoiceCurrencyCode", cur);
  for (const SampleTax& t : s.taxes) {
    x += "<ram:ApplicableTradeTax>" + El("ram:CalculatedAmount", t.amount) +
         "<ram:TypeCode>VAT</ram:TypeCode>" + El("ram:BasisAmount", t.base) +
         "<ram:CategoryCode>S</ram:CategoryCode>" + El("ram:RateApplicablePercent", t.rate) +
         "</ram:ApplicableTradeTax>";
  }
  x += "<ram:SpecifiedTradeSettlementHeaderMonetarySummation>" + El("ram:LineTotalAmount", s.net) +
       El("ram:TaxBasisTotalAmount", s.net) + "<ram:TaxTotalAmount currencyID=\"" + cur + "\">" +
       s.tax_total + "</ram:TaxTotalAmount>" + El("ram:GrandTotalAmount", s.total) +
       El("ram:DuePayableAmount", s.payable) +
       "</ram:SpecifiedTradeSettlementHeaderMonetarySummation>";
  if (!s.corrected_number.empty()) {
    x += "<ram:InvoiceReferencedDocument>" +
         El("ram:IssuerAssignedID", s.corrected_series + s.corrected_number) +
         "</ram:InvoiceReferencedDocument>";
  }
  x += "</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction>"
       "</rsm:CrossIndustryInvoice>\n";
  return x;
}

// A PDF written by hand from its objects, numbered from 1 in order (the
// first is the catalog), with their cross-reference table.
inline std::string PdfOfObjects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A PDF/A-3 in the manner of Factur-X, written by hand: one empty page, XMP
// metadata naming the attachment, and the attachments as associated files.
inline std::string PdfWithAttachments(std::vector<std::pair<std::string, std::string>> files) {
  std::sort(files.begin(), files.end());  // a name tree is sorted
  std::vector<std::string> objects;
  std::string names, af;
  for (size_t i = 0; i < files.size(); ++i) {
    const int filespec_object = 5 + 2 * static_cast<int>(i);
    names += "(" + files[i].first + ") " + std::to_string(filespec_object) + " 0 R ";
    af += std::to_string(filespec_object) + " 0 R ";
  }
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" xmlns:fx=\"urn:factur-x:pdfa:"
      "CrossIndustryDocument:invoice:1p0#\" pdfaid:part=\"3\" pdfaid:conformance=\"B\" "
      "fx:DocumentType=\"INVOICE\" fx:DocumentFileName=\"factur-x.xml\" fx:Version=\"1.0\" "
      "fx:ConformanceLevel=\"EN 16931\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  objects.push_back(
      "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /Names << /EmbeddedFiles "
      "<< /Names [" +
      names + "] >> >> /AF [" + af + "] >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  objects.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
                    " >>\nstream\n" + xmp + "\nendstream");
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].first;
    const std::string& data = files[i].second;
    objects.push_back("<< /Type /Filespec /F (" + name + ") /UF (" + name +
                      ") /AFRelationship /Alternative /Desc (Factura) /EF << /F " +
                      std::to_string(6 + 2 * i) + " 0 R >> >>");
    objects.push_back("<< /Type /EmbeddedFile /Subtype /text#2Fxml /Params << /Size " +
                      std::to_string(data.size()) + " >> /Length " + std::to_string(data.size()) +
                      " >>\nstream\n" + data + "\nendstream");
  }
  return PdfOfObjects(objects);
}

}  // namespace einvoice_samples
