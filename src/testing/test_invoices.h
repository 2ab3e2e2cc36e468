// Test helper: supplier invoices as a new user's installation holds them: the
// invoice document type "FAC" (IND/FAC.INI), one sub-document template per
// supplier with its areas in millimetres (IND/FACTURAS/<SUBDOC>.INI), 300 ppi
// JPEG pages with Spanish labels, and the documents' index files. Header only.
#pragma once

#include <string>
#include <vector>

#include "testing/test_pages.h"
#include "testing/test_util.h"

namespace test_invoices {

struct Invoice {
  std::string supplier = "Suministros Levante S.L.";
  std::string cif_printed = "B-12.345.678";  // as printed on the page
  std::string date = "17/12/2026";
  std::string base = "1.000,00", iva = "210,00", total = "1.210,00";
};

inline void MkDirs(const std::string& path) {
  std::string cmd = "mkdir -p " + platform::ShellQuote(path);
  (void)std::system(cmd.c_str());
}

// The invoice of a second supplier, Papeleria Sur, its identifier printed
// as `cif_printed`.
inline Invoice SurInvoice(const std::string& cif_printed = "A 87654321") {
  Invoice sur;
  sur.supplier = "Papeleria Sur S.A.";
  sur.cif_printed = cif_printed;
  sur.date = "03/02/2026";
  sur.base = "250,50";
  sur.iva = "52,61";
  sur.total = "303,11";
  return sur;
}

// The invoice type: its indexes and their definitions.
inline void WriteInvoiceType(const std::string& app) {
  MkDirs(app + "IND");
  testing_util::WriteFile(app + "IND/FAC.INI",
                          "[GENERAL]\r\nDOC_CAPTION=Facturas recibidas\r\nSUBDOC_TIPO=FACTURAS\r\n"
                          "[INDICES]\r\n"
                          "1=|FECHA|Fecha de la factura|F|10|YYYY/MM/DD||\r\n"
                          "2=|EMI_NIF|CIF del emisor|X|9|||\r\n"
                          "3=|BASE|Base imponible|N|12|2||\r\n"
                          "4=|IVA|Cuota de IVA|N|12|2||\r\n"
                          "5=|TOTAL|Total factura|N|12|2||\r\n"
                          "6=|MONEDA|Moneda {divisa}|X|3||B|EUR\r\n");
}

// A supplier's template: three areas (date, tax identifier, amounts) on page 1.
inline void WriteSupplierTemplate(const std::string& app, const std::string& subdoc,
                                  bool with_areas = true) {
  MkDirs(app + "IND/FACTURAS");  // "ind/" names the same folder
  std::string t =
      "[ID]\r\nIDIOMA=ES\r\n"
      "[FECHA]\r\nAREA=A_FECHA\r\nVANTES=Fecha factura:\r\nFORMATO=DD/MM/YYYY\r\n"
      "[EMI_NIF]\r\nAREA=A_CIF\r\nVANTES=CIF:\r\nFORMATO=NIF\r\n"
      "[BASE]\r\nAREA=A_IMPORTES\r\nVANTES=Base imponible\r\nFORMATO=9.999,9\r\n"
      "[IVA]\r\nAREA=A_IMPORTES\r\nVANTES=IVA 21%\r\nFORMATO=9.999,9\r\n"
      "[TOTAL]\r\nAREA=A_IMPORTES\r\nVANTES=Total factura\r\nFORMATO=9.999,9\r\n";
  if (with_areas) {
    t += "[AREAS]\r\n1=A_FECHA\r\n2=A_CIF\r\n3=A_IMPORTES\r\n"
         "[A_FECHA]\r\nPAG=1\r\nMX=15\r\nMY=52\r\nMW=120\r\nMH=12\r\n"
         "[A_CIF]\r\nPAG=1\r\nMX=15\r\nMY=32\r\nMW=120\r\nMH=12\r\n"
         "[A_IMPORTES]\r\nPAG=-1\r\nMX=15\r\nMY=110\r\nMW=150\r\nMH=46\r\n";
  }
  testing_util::WriteFile(app + "IND/FACTURAS/" + subdoc + ".INI", t);
}

// An A4 invoice page at 300 ppi (or `dpi`); `down_mm`: printed that much
// lower, as a scanner that shifts the page.
inline bool WriteInvoicePage(const std::string& path, const Invoice& inv, double down_mm = 0,
                             int dpi = 300) {
  return test_pages::MakePage(path, 2480 * 25.4 / 300, 3508 * 25.4 / 300, dpi,
                              {{20, 22 + down_mm, inv.supplier, 16},
                               {20, 40 + down_mm, "CIF: " + inv.cif_printed},
                               {20, 60 + down_mm, "Fecha factura: " + inv.date},
                               {20, 90 + down_mm, "Concepto: material de oficina"},
                               {20, 120 + down_mm, "Base imponible " + inv.base},
                               {20, 135 + down_mm, "IVA 21% " + inv.iva},
                               {20, 150 + down_mm, "Total factura " + inv.total}});
}

// The index file as a client writes it, with the lines that must be kept.
inline void WriteIndexFile(const std::string& path, const std::vector<std::string>& pages,
                           const std::string& idocu, const std::string& subdoc) {
  std::string t = "# escaneado por el cliente\r\n";
  for (const auto& p : pages) t += ">" + p + "\r\n";
  t += "$DPI=300\r\n";
  if (!idocu.empty()) t += "IDOCU=" + idocu + "\r\n";
  if (!subdoc.empty()) t += "SUBDOC=" + subdoc + "\r\n";
  t += "CLIENTE=X\r\n";
  testing_util::WriteFile(path, t);
}

// The value of index `id` in the index file's text `idx`; "<sin línea>"
// when it has no line.
inline std::string Value(const std::string& idx, const std::string& id) {
  const std::string key = "\r\n" + id + "=";
  size_t p = ("\r\n" + idx).find(key);
  if (p == std::string::npos) return "<sin línea>";
  size_t start = p + key.size() - 2;
  return idx.substr(start, idx.find("\r\n", start) - start);
}

}  // namespace test_invoices
