// The readable text of an e-invoice and its values by name.
#include <string>

#include "einvoice/einvoice.h"
#include "platform/messages.h"

namespace einvoice {

namespace {

// An exact decimal with the Spanish decimal comma.
std::string EsNumber(const Amount& a) {
  std::string s = a.text;
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string DateDmy(const EInvoice& e) {
  if (e.issue_date.empty()) return "";
  return TwoDigits(e.day) + "/" + TwoDigits(e.month) + "/" + std::to_string(e.year);
}

// Each kind's value name and its words in the text.
struct KindWords {
  const char* value;
  const char* text;
};

KindWords WordsOf(Kind kind) {
  switch (kind) {
    case Kind::kCreditNote:
      return {"abono", "Abono (nota de crédito)"};
    case Kind::kCorrective:
      return {"rectificativa", "Factura rectificativa"};
    case Kind::kInvoice:
      break;
  }
  return {"factura", "Factura"};
}

// Lines of text: a label (UTF-8 in the source) and a value already in
// Windows-1252; nothing when the value is empty.
class TextLines {
 public:
  void Add(const char* label, const std::string& value) {
    if (value.empty()) return;
    text_ += Es(label);
    text_ += value;
    text_ += '\n';
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

std::string TaxText(const TaxRow& r, const char* base_label, const char* amount_label) {
  std::string s = r.tax;
  if (!r.category.empty()) s += " (" + r.category + ")";
  if (r.rate.present()) s += " " + EsNumber(r.rate) + " %";
  s += ":";
  if (r.base.present()) s += Es(base_label) + EsNumber(r.base);
  if (r.amount.present()) s += Es(amount_label) + EsNumber(r.amount);
  if (r.surcharge_rate.present() || r.surcharge_amount.present()) {
    s += Es("; recargo de equivalencia");
    if (r.surcharge_rate.present()) s += " " + EsNumber(r.surcharge_rate) + " %";
    if (r.surcharge_amount.present()) s += ": " + EsNumber(r.surcharge_amount);
  }
  return s;
}

}  // namespace

std::string EInvoiceText(const EInvoice& e) {
  TextLines t;
  t.Add("Factura electrónica: ", std::string(FormatName(e.format)) + " " + e.version);
  t.Add("Perfil: ", e.profile);
  t.Add("Tipo de documento: ", Es(WordsOf(e.kind).text));
  if (e.has_signature) t.Add("Firma electrónica: ", Es("presente (no verificada)"));
  if (e.invoices_in_file > 1) {
    t.Add("Facturas en el fichero: ",
          std::to_string(e.invoices_in_file) + Es(" (se muestra la primera)"));
  }
  t.Add("Emisor: ", e.issuer.name);
  t.Add("NIF del emisor: ", e.issuer.tax_id);
  t.Add("Cliente: ", e.customer.name);
  t.Add("NIF del cliente: ", e.customer.tax_id);
  t.Add("Serie: ", e.series);
  t.Add("Número de factura: ", e.number);
  t.Add("Fecha de expedición: ", DateDmy(e));
  t.Add("Moneda: ", e.currency);
  t.Add("Serie de la factura rectificada: ", e.corrected_series);
  t.Add("Número de la factura rectificada: ", e.corrected_number);
  t.Add("Motivo de la rectificación: ", e.correction_reason);
  for (size_t i = 0; i < e.lines.size(); ++i) {
    const Line& l = e.lines[i];
    std::string s = l.description;
    if (l.quantity.present()) s += Es("; cantidad ") + EsNumber(l.quantity);
    if (l.unit_price.present()) s += Es("; precio unitario ") + EsNumber(l.unit_price);
    if (l.amount.present()) s += Es("; importe ") + EsNumber(l.amount);
    t.Add(("Línea " + std::to_string(i + 1) + ": ").c_str(), s);
  }
  for (const TaxRow& r : e.taxes) {
    t.Add("Impuesto ", TaxText(r, " base imponible ", "; cuota "));
  }
  for (const TaxRow& r : e.withholdings) {
    t.Add("Retención ", TaxText(r, " base ", "; importe retenido "));
  }
  t.Add("Total base imponible: ", EsNumber(e.net_total));
  t.Add("Total impuestos: ", EsNumber(e.tax_total));
  t.Add("Total retenciones: ", EsNumber(e.withheld_total));
  t.Add("Total factura: ", EsNumber(e.total));
  t.Add("Total a pagar: ", EsNumber(e.payable));
  return std::move(t.text());
}

std::vector<std::pair<std::string, std::string>> EInvoiceValues(const EInvoice& e) {
  std::vector<std::pair<std::string, std::string>> v;
  auto add = [&v](std::string name, const std::string& value) {
    if (!value.empty()) v.emplace_back(std::move(name), value);
  };
  add("formato", FormatName(e.format));
  add("version", e.version);
  add("tipo", WordsOf(e.kind).value);
  add("nif_emisor", e.issuer.tax_id);
  add("nombre_emisor", e.issuer.name);
  add("nif_cliente", e.customer.tax_id);
  add("nombre_cliente", e.customer.name);
  add("serie", e.series);
  add("numero", e.number);
  add("numserie", e.series + e.number);
  add("fecha", DateDmy(e));
  add("fecha_iso", e.issue_date);
  add("moneda", e.currency);
  for (size_t i = 0; i < e.taxes.size(); ++i) {
    const TaxRow& r = e.taxes[i];
    const std::string n = std::to_string(i + 1);
    add("impuesto" + n, r.tax);
    add("base" + n, r.base.text);
    add("tipo" + n, r.rate.text);
    add("cuota" + n, r.amount.text);
    add("recargo_tipo" + n, r.surcharge_rate.text);
    add("recargo_cuota" + n, r.surcharge_amount.text);
  }
  for (size_t i = 0; i < e.withholdings.size(); ++i) {
    const TaxRow& r = e.withholdings[i];
    const std::string n = std::to_string(i + 1);
    add("retencion_impuesto" + n, r.tax);
    add("retencion_base" + n, r.base.text);
    add("retencion_tipo" + n, r.rate.text);
    add("retencion" + n, r.amount.text);
  }
  add("total_bases", e.net_total.text);
  add("total_impuestos", e.tax_total.text);
  add("total_retenciones", e.withheld_total.text);
  add("total", e.total.text);
  add("total_pagar", e.payable.text);
  add("rectifica_serie", e.corrected_series);
  add("rectifica_numero", e.corrected_number);
  add("rectifica_motivo", e.correction_reason);
  add("firmada", e.has_signature ? "S" : "N");
  add("lineas", std::to_string(e.lines.size()));
  return v;
}

}  // namespace einvoice
