// A 2 KB area text of a Spanish supplier invoice as the OCR engine gives it
// (Windows-1252, lines ended by a blank and CR LF), shared by the benchmark,
// the tests and the fuzz target's seed.
#pragma once

#include <string>

namespace recognition_sample {

inline std::string InvoiceText() {
  static const char* const kLines[] = {
      "SUMINISTROS INDUSTRIALES DEL VALL\xC8S, S.L.",
      "C/ Mallorca, 245 - 08008 Barcelona",
      "CIF: B-12.345.678   Tel. 93 456 78 90   Fax 93 456 78 91",
      "www.suministrosvalles.es   info@suministrosvalles.es",
      "",
      "FACTURA                                   N\xBA Factura: FV-2011/00457",
      "Fecha factura: 12/01/2011                 P\xE1gina 1 de 1",
      "Cliente: 004512   Distribuciones Mart\xEDnez Garc\xED"
      "a, S.A.",
      "Avda. Diagonal 640, 3\xBA 2\xAA - 08017 Barcelona   NIF: A-08765432",
      "Forma de pago: Transferencia a 60 d\xED"
      "as   Vencimiento: 13/03/2011",
      "",
      "C\xF3"
      "digo   Descripci\xF3n                         Cant.   Precio    Dto.   Importe",
      "TR-1020  Tornillo hexagonal M10 x 40 zincado   500    0,12     5%      57,00",
      "TR-1030  Tuerca autoblocante M10               500    0,08     5%      38,00",
      "AR-2210  Arandela plana 10 mm DIN 125         1000    0,03     0%      30,00",
      "BR-3305  Broca HSS 8 mm para metal              25    2,45    10%      55,13",
      "DS-4410  Disco de corte 230 x 3 mm              40    3,10     0%     124,00",
      "GU-5001  Guantes de nitrilo talla L (caja)      12    8,90     0%     106,80",
      "SI-6120  Silicona neutra transparente 300 ml    24    4,15     5%      94,62",
      "CI-7002  Cinta americana 50 mm x 50 m           18    5,60     0%     100,80",
      "PE-8100  Pegamento de contacto 1 l               6   11,20     0%      67,20",
      "LL-9001  Llave combinada 13 mm                  10    6,75     0%      67,50",
      "",
      "Observaciones: Mercanc\xED"
      "a servida seg\xFAn albar\xE1n 2011/0032 del 10/01/2011.",
      "Portes pagados. No se admiten devoluciones pasados 15 d\xED"
      "as.",
      "",
      "Base imponible        % IVA     Cuota IVA      % R.E.     Cuota R.E.",
      "      741,05          18,00       133,39        4,00          29,64",
      "",
      "                                        Total factura:     904,08 EUR",
      "",
      "Inscrita en el Registro Mercantil de Barcelona, Tomo 12345, Folio 67,",
      "Hoja B-123456, Inscripci\xF3n 1\xAA. Los datos personales se tratar\xE1n",
      "conforme a la normativa vigente de protecci\xF3n de datos de car\xE1"
      "cter",
      "personal. Puede ejercer sus derechos dirigi\xE9ndose a la direcci\xF3n",
      "indicada en el encabezamiento de esta factura.",
      "Entidad: BANCO EJEMPLO  IBAN ES12 3456 7890 1234 5678 9012",
  };
  std::string text;
  for (const char* line : kLines) text += std::string(line) + " \r\n";
  return text;
}

}  // namespace recognition_sample
