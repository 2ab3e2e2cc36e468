// E-invoices read exactly: samples written by the test in every format and
// version (checked against the public schemas with xmllint), each read back
// with every value; a PDF with a CII attachment; and hostile or broken XML
// refused with its reason.
#include "einvoice/einvoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "einvoice/einvoice_samples.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "testing/test_pages.h"
#include "testing/test_util.h"

namespace {

using einvoice::Format;
using einvoice::Kind;
using namespace einvoice_samples;

// One sample and what the reader must give for it. `expected` holds the
// values as read (UTF-8, the sign rule applied); the literals beside it
// pin a few values independently of the sample generator.
struct FormatCase {
  std::string name;
  std::string xml;
  std::string schema;  // inside the schema archive
  Format format;
  std::string version;
  Kind kind;
  bool signature;
  Sample expected;
  std::string total;      // literal
  std::string first_tax;  // literal "base|rate|amount"
  std::string corrected_series, corrected_number, reason;
};

Sample Corrected(Sample s, const std::string& reason) {
  s.corrected_series = "FV";
  s.corrected_number = "2023/0999";
  s.reason = reason;
  return s;
}

Sample InCurrency(Sample s, const std::string& currency) {
  s.currency = currency;
  return s;
}

std::vector<FormatCase> Cases() {
  const Sample s = StandardInvoice();
  const Sample plain = WithoutWithholding(s);
  Sample person = Corrected(Negated(s), "Número de la factura");
  person.customer_person = {"Marta", "Puig", "Soler"};
  person.customer_name = "Marta Puig Soler";
  const Sample credit = Corrected(plain, "Devolución de mercancía");
  const std::string fe = "facturae/Facturaev3_2";
  const std::string ubl = "ubl/maindoc/UBL-";
  const std::string cii = "cii/Factur-X_EN16931.xsd";
  return {
      {"Facturae_3_2", FacturaeXml(s, "3.2", false), fe + ".xsd", Format::kFacturae, "3.2",
       Kind::kInvoice, false, s, "430.10", "260.00|21.00|54.60", "", "", ""},
      {"Facturae_3_2_1_signed_USD", FacturaeXml(InCurrency(s, "USD"), "3.2.1", true), fe + "_1.xsd",
       Format::kFacturae, "3.2.1", Kind::kInvoice, true, InCurrency(s, "USD"), "430.10",
       "260.00|21.00|54.60", "", "", ""},
      {"Facturae_3_2_2_signed", FacturaeXml(s, "3.2.2", true), fe + "_2.xsd", Format::kFacturae,
       "3.2.2", Kind::kInvoice, true, s, "430.10", "260.00|21.00|54.60", "", "", ""},
      {"Facturae_3_2_2_corrective", FacturaeXml(person, "3.2.2", false), fe + "_2.xsd",
       Format::kFacturae, "3.2.2", Kind::kCorrective, false, person, "-430.10",
       "-260.00|21.00|-54.60", "FV", "2023/0999", "Número de la factura"},
      {"UBL_invoice_withholding", UblXml(s, false), ubl + "Invoice-2.1.xsd", Format::kUbl, "2.1",
       Kind::kInvoice, false, s, "460.10", "260.00|21.00|54.60", "", "", ""},
      {"UBL_invoice_USD", UblXml(InCurrency(plain, "USD"), false), ubl + "Invoice-2.1.xsd",
       Format::kUbl, "2.1", Kind::kInvoice, false, InCurrency(plain, "USD"), "460.10",
       "260.00|21.00|54.60", "", "", ""},
      {"UBL_credit_note", UblXml(credit, true), ubl + "CreditNote-2.1.xsd", Format::kUbl, "2.1",
       Kind::kCreditNote, false, Negated(credit), "-460.10", "-260.00|21.00|-54.60", "",
       "FV2023/0999", "Devolución de mercancía"},
      {"CII_invoice", CiiXml(plain, "380"), cii, Format::kCii, "D16B", Kind::kInvoice, false, plain,
       "460.10", "260.00|21.00|54.60", "", "", ""},
      {"CII_credit_note_USD", CiiXml(InCurrency(credit, "USD"), "381"), cii, Format::kCii, "D16B",
       Kind::kCreditNote, false, Negated(InCurrency(credit, "USD")), "-460.10",
       "-260.00|21.00|-54.60", "", "FV2023/0999", ""},
  };
}

std::string Row(const einvoice::TaxRow& r) {
  return r.base.text + "|" + r.rate.text + "|" + r.amount.text;
}

// Every value of `got` against the case.
void ExpectRead(const FormatCase& c, const einvoice::EInvoice& got) {
  const Sample& x = c.expected;
  const bool facturae = c.format == Format::kFacturae;
  EXPECT_EQ(got.format, c.format);
  EXPECT_EQ(got.version, c.version);
  EXPECT_EQ(got.kind, c.kind);
  EXPECT_EQ(got.has_signature, c.signature);
  EXPECT_EQ(got.issuer.tax_id, x.issuer_nif);
  EXPECT_EQ(got.issuer.name, Es(x.issuer_name));
  EXPECT_EQ(got.customer.tax_id, x.customer_nif);
  EXPECT_EQ(got.customer.name, Es(x.customer_name));
  // UBL and CII have no series: the samples write series and number as one.
  EXPECT_EQ(got.series, facturae ? x.series : "");
  EXPECT_EQ(got.number, facturae ? x.number : x.series + x.number);
  EXPECT_EQ(got.issue_date, "2024-01-15");
  EXPECT_EQ(got.day * 1000000 + got.month * 10000 + got.year, 15012024);
  EXPECT_EQ(got.currency, x.currency);

  ASSERT_EQ(got.lines.size(), x.lines.size());
  for (size_t i = 0; i < x.lines.size(); ++i) {
    const auto money = [facturae](const std::string& a) { return facturae ? SixDecimals(a) : a; };
    EXPECT_EQ(got.lines[i].description, Es(x.lines[i].description)) << i;
    EXPECT_EQ(got.lines[i].quantity.text, x.lines[i].quantity) << i;
    EXPECT_EQ(got.lines[i].unit_price.text, money(x.lines[i].unit_price)) << i;
    EXPECT_EQ(got.lines[i].amount.text, money(x.lines[i].amount)) << i;
  }

  ASSERT_EQ(got.taxes.size(), 3u);
  EXPECT_EQ(Row(got.taxes[0]), c.first_tax);
  for (size_t i = 0; i < x.taxes.size(); ++i) {
    EXPECT_EQ(Row(got.taxes[i]), x.taxes[i].base + "|" + x.taxes[i].rate + "|" + x.taxes[i].amount);
    EXPECT_EQ(got.taxes[i].tax, facturae ? "IVA" : "VAT");
    EXPECT_EQ(got.taxes[i].category, facturae ? "" : "S");
  }
  // EN 16931 has no withholding; the samples put theirs into Facturae's
  // TaxesWithheld and UBL 2.1's WithholdingTaxTotal.
  ASSERT_EQ(got.withholdings.size(), x.withholdings.size());
  for (size_t i = 0; i < x.withholdings.size(); ++i) {
    const SampleTax& w = x.withholdings[i];
    EXPECT_EQ(Row(got.withholdings[i]), w.base + "|" + w.rate + "|" + w.amount);
    EXPECT_EQ(got.withholdings[i].tax, "IRPF");
  }
  EXPECT_EQ(got.withheld_total.text,
            facturae || !x.withholdings.empty() ? x.withheld : std::string());

  EXPECT_EQ(got.total.text, c.total);
  EXPECT_DOUBLE_EQ(got.total.value, std::stod(c.total));
  EXPECT_EQ(got.net_total.text, x.net);
  EXPECT_EQ(got.tax_total.text, x.tax_total);
  EXPECT_EQ(got.payable.text, x.payable);
  EXPECT_EQ(got.corrected_series, c.corrected_series);
  EXPECT_EQ(got.corrected_number, c.corrected_number);
  EXPECT_EQ(got.correction_reason, Es(c.reason));
}

TEST(EInvoiceRead, EveryFormatAndVersionWithEveryValue) {
  for (const FormatCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    einvoice::ReadResult r = einvoice::ReadEInvoice(c.xml);
    ASSERT_TRUE(r.invoice) << r.reason;
    EXPECT_EQ(r.reason, "");
    ExpectRead(c, *r.invoice);
    EXPECT_EQ(einvoice::DetectEInvoiceFormat(c.xml), c.format);
  }
}

// The public schemas, unpacked once.
class EInvoiceSchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_util::TempDir();
    const std::string archive = testing_util::SourceDir() + "src/einvoice/testdata/schemas.tar.xz";
    ASSERT_EQ(test_pages::Capture("tar -xJf " + platform::ShellQuote(archive) + " -C " +
                                  platform::ShellQuote(dir_->path()) + " 2>&1; echo $?"),
              "0\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // xmllint's verdict on `xml` against the schema, without network.
  static std::string Validate(const std::string& xml, const std::string& schema) {
    const std::string file = dir_->path() + "sample.xml";
    testing_util::WriteFile(file, xml);
    return test_pages::Capture("xmllint --nonet --noout --schema " +
                               platform::ShellQuote(dir_->path() + schema) + " " +
                               platform::ShellQuote(file) + " 2>&1");
  }
  static testing_util::TempDir* dir_;
};
testing_util::TempDir* EInvoiceSchemaTest::dir_ = nullptr;

TEST_F(EInvoiceSchemaTest, SamplesAreValidByThePublicSchemas) {
  for (const FormatCase& c : Cases()) {
    EXPECT_EQ(Validate(c.xml, c.schema), dir_->path() + "sample.xml validates\n") << c.name;
  }
  // The check can fail: an InvoiceClass that Facturae does not define.
  std::string bad = FacturaeXml(StandardInvoice(), "3.2.2", false);
  bad.replace(bad.find("<InvoiceClass>OO"), 16, "<InvoiceClass>XX");
  EXPECT_NE(Validate(bad, "facturae/Facturaev3_2_2.xsd").find("fails to validate"),
            std::string::npos);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

// The invoice's text holds each of `wanted` (UTF-8) as a line of its own;
// returns the number of lines.
size_t ExpectTextLines(const einvoice::EInvoice& invoice,
                       std::initializer_list<const char*> wanted) {
  const std::vector<std::string> lines = Lines(einvoice::EInvoiceText(invoice));
  for (const char* want : wanted) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), Es(want)), lines.end()) << want;
  }
  return lines.size();
}

TEST(EInvoiceText, OneSpanishFactALine) {
  Sample s = StandardInvoice();
  einvoice::ReadResult r = einvoice::ReadEInvoice(FacturaeXml(s, "3.2.2", true));
  ASSERT_TRUE(r.invoice) << r.reason;
  const size_t lines = ExpectTextLines(
      *r.invoice,
      {
          "Factura electrónica: Facturae 3.2.2",
          "Tipo de documento: Factura",
          "Firma electrónica: presente (no verificada)",
          "Emisor: Suministros Industriales del Vallès, S.L.",
          "NIF del emisor: ESB12345674",
          "Cliente: Martínez García & Hijos, S.A.",
          "NIF del cliente: ESA08765430",
          "Serie: FV",
          "Número de factura: 2024/0457",
          "Fecha de expedición: 15/01/2024",
          "Moneda: EUR",
          "Línea 1: Servicios de consultoría técnica; cantidad 4; precio unitario 50,000000; "
          "importe 200,000000",
          "Línea 4: Libros técnicos; cantidad 2; precio unitario 25,000000; importe 50,000000",
          "Impuesto IVA 21,00 %: base imponible 260,00; cuota 54,60",
          "Impuesto IVA 10,00 %: base imponible 85,00; cuota 8,50",
          "Impuesto IVA 4,00 %: base imponible 50,00; cuota 2,00",
          "Retención IRPF 15,00 %: base 200,00; importe retenido 30,00",
          "Total base imponible: 395,00",
          "Total impuestos: 65,10",
          "Total retenciones: 30,00",
          "Total factura: 430,10",
          "Total a pagar: 430,10",
      });
  EXPECT_EQ(lines, 24u);  // these and lines 2 and 3: nothing else, no empty line
}

TEST(EInvoiceText, CreditNoteShowsItsCorrectedInvoice) {
  Sample s = Corrected(WithoutWithholding(StandardInvoice()), "Devolución de mercancía");
  einvoice::ReadResult r = einvoice::ReadEInvoice(UblXml(s, true));
  ASSERT_TRUE(r.invoice) << r.reason;
  ExpectTextLines(
      *r.invoice,
      {
          "Tipo de documento: Abono (nota de crédito)",
          "Perfil: urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0",
          "Número de la factura rectificada: FV2023/0999",
          "Motivo de la rectificación: Devolución de mercancía",
          "Impuesto VAT (S) 21,00 %: base imponible -260,00; cuota -54,60",
          "Total factura: -460,10",
      });
}

TEST(EInvoiceValues, NamedValuesForTheIndexes) {
  Sample s = StandardInvoice();
  einvoice::ReadResult r = einvoice::ReadEInvoice(FacturaeXml(s, "3.2.1", false));
  ASSERT_TRUE(r.invoice) << r.reason;
  const auto values = einvoice::EInvoiceValues(*r.invoice);
  auto value = [&values](const std::string& name) {
    for (const auto& [n, v] : values) {
      if (n == name) return v;
    }
    return std::string("<ausente>");
  };
  const std::pair<const char*, const char*> want[] = {
      {"formato", "Facturae"},
      {"version", "3.2.1"},
      {"tipo", "factura"},
      {"nif_emisor", "ESB12345674"},
      {"nif_cliente", "ESA08765430"},
      {"serie", "FV"},
      {"numero", "2024/0457"},
      {"numserie", "FV2024/0457"},
      {"fecha", "15/01/2024"},
      {"fecha_iso", "2024-01-15"},
      {"moneda", "EUR"},
      {"impuesto1", "IVA"},
      {"base1", "260.00"},
      {"tipo1", "21.00"},
      {"cuota1", "54.60"},
      {"base2", "85.00"},
      {"tipo3", "4.00"},
      {"cuota3", "2.00"},
      {"retencion_impuesto1", "IRPF"},
      {"retencion_base1", "200.00"},
      {"retencion_tipo1", "15.00"},
      {"retencion1", "30.00"},
      {"total_bases", "395.00"},
      {"total_impuestos", "65.10"},
      {"total_retenciones", "30.00"},
      {"total", "430.10"},
      {"total_pagar", "430.10"},
      {"firmada", "N"},
      {"lineas", "4"},
      {"base4", "<ausente>"},
      {"rectifica_numero", "<ausente>"},
  };
  for (const auto& [name, v] : want) EXPECT_EQ(value(name), v) << name;
  EXPECT_EQ(value("nombre_cliente"), Es("Martínez García & Hijos, S.A."));
}

// The same documents written with other prefixes, a default namespace or
// another declared encoding are the same invoice: names are resolved
// through their namespaces.
TEST(EInvoiceRead, NamespacesAndEncodingsAsDeclared) {
  const Sample s = StandardInvoice();
  const Sample plain = WithoutWithholding(s);
  auto replace_all = [](std::string x, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = x.find(from, at)) != std::string::npos; at += to.size()) {
      x.replace(at, from.size(), to);
    }
    return x;
  };
  std::string ubl = replace_all(UblXml(plain, false), "cbc:", "b:");
  ubl = replace_all(ubl, "xmlns:cbc=", "xmlns:b=");
  std::string ubl_prefixed =
      replace_all(UblXml(plain, false), "<Invoice xmlns=", "<u:Invoice xmlns:u=");
  ubl_prefixed = replace_all(ubl_prefixed, "</Invoice>", "</u:Invoice>");
  std::string fe_default = replace_all(FacturaeXml(s, "3.2.2", false), "fe:Facturae", "Facturae");
  fe_default = replace_all(fe_default, "xmlns:fe=", "xmlns=");
  const std::string fe = FacturaeXml(s, "3.2", false);
  const std::string latin1 = replace_all(platform::Utf8ToCp1252(fe), "UTF-8", "ISO-8859-1");
  const std::string cp1252 = replace_all(platform::Utf8ToCp1252(fe), "UTF-8", "windows-1252");
  std::string utf16 = "\xFF\xFE";  // little-endian; the samples' letters are all Latin-1
  for (char c : replace_all(platform::Utf8ToCp1252(fe), "UTF-8", "UTF-16")) {
    utf16 += c;
    utf16 += '\0';
  }
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"cbc as b", ubl},
      {"prefixed root", ubl_prefixed},
      {"Facturae default ns", fe_default},
      {"ISO-8859-1", latin1},
      {"UTF-16", utf16},
      {"windows-1252", cp1252},
  };
  for (const auto& c : cases) {
    einvoice::ReadResult r = einvoice::ReadEInvoice(c.xml);
    ASSERT_TRUE(r.invoice) << c.name << ": " << r.reason;
    EXPECT_EQ(r.invoice->issuer.name, Es("Suministros Industriales del Vallès, S.L.")) << c.name;
    EXPECT_EQ(r.invoice->lines.size(), 4u) << c.name;
    EXPECT_EQ(r.invoice->taxes.size(), 3u) << c.name;
    EXPECT_EQ(r.invoice->issue_date, "2024-01-15") << c.name;
  }
}

TEST(EInvoicePdf, CiiAttachedToAPdfA3IsFoundAndRead) {
  const Sample plain = WithoutWithholding(StandardInvoice());
  const std::string cii = CiiXml(plain, "380");
  const std::string ubl = UblXml(plain, false);
  const std::string other =
      "<?xml version=\"1.0\"?><notas><nota>Entregar por la tarde</nota></notas>";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string want;  // "" for none
  } cases[] = {
      {"factur-x.xml beside other files",
       {{"albaran.xml", other}, {"factur-x.xml", cii}, {"notas.txt", "hola"}},
       cii},
      {"ZUGFeRD name", {{"ZUGFeRD-invoice.xml", cii}}, cii},
      {"known name preferred", {{"a-copia.xml", ubl}, {"factur-x.xml", cii}}, cii},
      {"any name, root decides", {{"datos.xml", other}, {"factura-2024.xml", ubl}}, ubl},
      {"known name but no e-invoice", {{"factur-x.xml", other}}, ""},
      {"no attachment", {}, ""},
  };
  for (const auto& c : cases) {
    std::optional<std::string> got = einvoice::ExtractEmbeddedEInvoice(PdfWithAttachments(c.files));
    EXPECT_EQ(got.value_or(""), c.want) << c.name;
  }

  einvoice::ReadResult r = einvoice::ReadEInvoicePage(PdfWithAttachments({{"factur-x.xml", cii}}));
  ASSERT_TRUE(r.invoice) << r.reason;
  EXPECT_EQ(r.invoice->format, Format::kCii);
  EXPECT_EQ(r.invoice->total.text, "460.10");
  EXPECT_EQ(r.invoice->lines.size(), 4u);

  r = einvoice::ReadEInvoicePage(PdfWithAttachments({{"factur-x.xml", other}}));
  EXPECT_FALSE(r.invoice);
  EXPECT_EQ(r.reason, Es("el PDF no lleva adjunta ninguna factura electrónica"));
  for (const std::string& junk : {std::string("%PDF-1.7\nbasura"), std::string("\x89PNG\r\n", 6)}) {
    EXPECT_FALSE(einvoice::ExtractEmbeddedEInvoice(junk));
    EXPECT_FALSE(einvoice::ReadEInvoicePage(junk).invoice);
  }
}

// poppler's own pdfattach writes the attachment: the reader finds it in a
// file that a real tool made.
TEST(EInvoicePdf, AttachmentWrittenByPdfattach) {
  testing_util::TempDir dir;
  const std::string cii = CiiXml(WithoutWithholding(StandardInvoice()), "380");
  testing_util::WriteFile(dir / "base.pdf", PdfWithAttachments({}));
  testing_util::WriteFile(dir / "factur-x.xml", cii);
  const std::string out =
      test_pages::Capture("pdfattach " + platform::ShellQuote(dir / "base.pdf") + " " +
                          platform::ShellQuote(dir / "factur-x.xml") + " " +
                          platform::ShellQuote(dir / "out.pdf") + " 2>&1; echo $?");
  ASSERT_EQ(out, "0\n");
  EXPECT_EQ(einvoice::ExtractEmbeddedEInvoice(testing_util::ReadFile(dir / "out.pdf")).value_or(""),
            cii);
}

TEST(EInvoiceRefused, BrokenOrHostileXmlGivesItsReason) {
  testing_util::TempDir dir;
  const std::string secret = "SECRETO-DEL-SERVIDOR-4711";
  testing_util::WriteFile(dir / "secreto.txt", secret);
  const std::string ubl = UblXml(WithoutWithholding(StandardInvoice()), false);
  auto with = [&ubl](const std::string& from, const std::string& to) {
    std::string x = ubl;
    x.replace(x.find(from), from.size(), to);
    return x;
  };
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      "<!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n]>\n"
      "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\">&lol9;</Invoice>";
  const std::string external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE Invoice [<!ENTITY xxe SYSTEM \"file://" +
      dir / "secreto.txt" + "\">]>\n" +
      with("<cbc:ID>FV2024/0457</cbc:ID>", "<cbc:ID>&xxe;</cbc:ID>").substr(39);
  std::string deep = "<a>";
  for (int i = 0; i < 100; ++i) deep += "<b>";
  for (int i = 0; i < 100; ++i) deep += "</b>";
  deep += "</a>";
  std::string many = "<a>";
  for (size_t i = 0; i <= einvoice::kMaxXmlElements; ++i) many += "<b/>";
  many += "</a>";
  const struct {
    const char* name;
    std::string xml;
    std::string reason;  // UTF-8, a part of the reason
  } cases[] = {
      {"empty", "", "no es un documento XML"},
      {"not XML", "Factura n.º 1", "no es un documento XML"},
      {"malformed", "<Invoice><cbc:ID>1</Invoice>",
       "XML mal formado: una etiqueta de cierre no corresponde a la abierta (o falta) (línea 1)"},
      {"cut short", ubl.substr(0, ubl.size() / 2), "XML mal formado"},
      {"two roots", "<a/><b/>", "hay más de un elemento raíz"},
      {"unknown root", "<Order xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Order-2\"/>",
       "elemento raíz no reconocido: «Order» (espacio de nombres "
       "«urn:oasis:names:specification:ubl:schema:xsd:Order-2»)"},
      {"Invoice of another namespace", "<Invoice xmlns=\"urn:ejemplo\"><ID>1</ID></Invoice>",
       "elemento raíz no reconocido: «Invoice» (espacio de nombres «urn:ejemplo»)"},
      {"Facturae 3.1",
       "<fe:Facturae xmlns:fe=\"http://www.facturae.es/Facturae/2007/v3.1/Facturae\"/>",
       "versión de Facturae no admitida"},
      {"billion laughs", laughs, "el XML declara un DOCTYPE"},
      {"external entity", external, "el XML declara un DOCTYPE"},
      {"too deep", deep, "el XML anida más de 64 niveles de elementos"},
      {"too many elements", many, "el XML tiene más de 500000 elementos"},
      {"encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a/>",
       "codificación del XML no admitida: iso-8859-15"},
      {"amount with a comma",
       with("<cbc:TaxInclusiveAmount currencyID=\"EUR\">460.10",
            "<cbc:TaxInclusiveAmount currencyID=\"EUR\">460,10"),
       "UBL: número no válido en TaxInclusiveAmount: «460,10»"},
      {"impossible date", with("2024-01-15", "2024-02-30"),
       "UBL: fecha no válida en IssueDate: «2024-02-30»"},
      {"no number", with("<cbc:ID>FV2024/0457</cbc:ID>", "<cbc:ID> </cbc:ID>"),
       "UBL: falta el número de factura (cbc:ID)"},
  };
  for (const auto& c : cases) {
    einvoice::ReadResult r = einvoice::ReadEInvoice(c.xml);
    EXPECT_FALSE(r.invoice) << c.name;
    EXPECT_NE(r.reason.find(Es(c.reason)), std::string::npos) << c.name << ": " << r.reason;
    EXPECT_EQ(r.reason.find(secret), std::string::npos) << c.name;
    // A wrong value leaves the root recognised; everything else is no e-invoice.
    EXPECT_EQ(einvoice::DetectEInvoiceFormat(c.xml).has_value(), c.reason.rfind("UBL:", 0) == 0)
        << c.name;
  }
}

// A 100 MB file is refused by its size alone, before any parsing.
TEST(EInvoiceRefused, HundredMegabytesRefusedBeforeParsing) {
  const std::string head = UblXml(StandardInvoice(), false);
  std::string huge = head.substr(0, head.size() - 11);  // up to "</Invoice>\n"
  huge.append(100u * 1024 * 1024 - huge.size() - 11, ' ');
  huge += "</Invoice>\n";
  ASSERT_EQ(huge.size(), 100u * 1024 * 1024);
  einvoice::ReadResult r = einvoice::ReadEInvoice(huge);
  EXPECT_FALSE(r.invoice);
  EXPECT_EQ(r.reason, Es("el XML ocupa 104857600 bytes, más que el límite de 20971520"));
  // Just below the limit the same document is read.
  huge.erase(head.size() - 11, huge.size() - einvoice::kMaxXmlBytes);
  ASSERT_EQ(huge.size(), einvoice::kMaxXmlBytes);
  EXPECT_TRUE(einvoice::ReadEInvoice(huge).invoice);
}

// A Facturae batch: the first invoice is read and the count kept.
TEST(EInvoiceRead, FacturaeBatchReadsTheFirstInvoice) {
  std::string xml = FacturaeXml(StandardInvoice(), "3.2.2", false);
  const size_t begin = xml.find("<Invoice>");
  const size_t end = xml.find("</Invoice>") + 10;
  std::string second = xml.substr(begin, end - begin);
  second.replace(second.find("2024/0457"), 9, "2024/0458");
  xml.insert(end, second);
  einvoice::ReadResult r = einvoice::ReadEInvoice(xml);
  ASSERT_TRUE(r.invoice) << r.reason;
  EXPECT_EQ(r.invoice->number, "2024/0457");
  EXPECT_EQ(r.invoice->invoices_in_file, 2);
  ExpectTextLines(*r.invoice, {"Facturas en el fichero: 2 (se muestra la primera)"});
}

TEST(EInvoiceRead, LooksLikeXml) {
  const struct {
    std::string bytes;
    bool xml;
  } cases[] = {
      {"<?xml version=\"1.0\"?><a/>", true},
      {"\xEF\xBB\xBF  \r\n<a/>", true},
      {std::string("\xFF\xFE<\0a\0/\0>\0", 10), true},
      {std::string("\xFE\xFF\0<\0a\0/\0>", 10), true},
      {"%PDF-1.7", false},
      {"   ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(einvoice::LooksLikeXml(c.bytes), c.xml) << c.bytes;
}

}  // namespace
