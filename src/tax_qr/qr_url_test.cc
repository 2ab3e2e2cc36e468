#include "tax_qr/qr_url.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/messages.h"

namespace tax_qr {
namespace {

using Kind = TaxQr::Kind;

constexpr char kAeat[] = "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/";
// The agency's own example: series and number «12345678&G33».
constexpr char kQuery[] = "?nif=89890001K&numserie=12345678%26G33&fecha=01-09-2024&importe=241.4";

// A TicketBAI query of company B18345678 and the CRC-8 that ends it on
// each province's address.
constexpr char kTbaiQuery[] =
    "?id=TBAI-B18345678-150324-AbCdEfGhIjKlM-036&s=F2024&nf=00012&i=121.00&cr=";

TEST(QrUrl, EveryServiceIsKnownByItsAddress) {
  struct Case {
    std::string text;
    Kind kind;
    bool test_host;
    const char* province;
  } cases[] = {
      {std::string(kAeat) + "ValidarQR" + kQuery, Kind::kVerifactu, false, ""},
      {std::string(kAeat) + "ValidarQRNoVerifactu" + kQuery, Kind::kNoVerifactu, false, ""},
      {std::string("https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR") + kQuery, Kind::kVerifactu,
       true, ""},
      {std::string("https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQRNoVerifactu") + kQuery,
       Kind::kNoVerifactu, true, ""},
      // Araba documents two spellings of its path.
      {std::string("https://ticketbai.araba.eus/tbai/qrtbai/") + kTbaiQuery + "210",
       Kind::kTicketBai, false, "Araba"},
      {std::string("https://ticketbai.araba.eus/TBAI/QRTBAI") + kTbaiQuery + "242",
       Kind::kTicketBai, false, "Araba"},
      {std::string("https://pruebas-ticketbai.araba.eus/tbai/qrtbai/") + kTbaiQuery + "028",
       Kind::kTicketBai, true, "Araba"},
      {std::string("https://batuz.eus/QRTBAI/") + kTbaiQuery + "092", Kind::kTicketBai, false,
       "Bizkaia"},
      {std::string("https://tbai.egoitza.gipuzkoa.eus/qr/") + kTbaiQuery + "158", Kind::kTicketBai,
       false, "Gipuzkoa"},
      {std::string("https://tbai.prep.gipuzkoa.eus/qr/") + kTbaiQuery + "065", Kind::kTicketBai,
       true, "Gipuzkoa"},
  };
  for (const Case& c : cases) {
    const ParsedQr parsed = ParseTaxQrUrl(c.text);
    ASSERT_TRUE(parsed.qr) << c.text << ": " << parsed.reason;
    EXPECT_EQ(parsed.reason, "") << c.text;
    EXPECT_EQ(parsed.qr->kind, c.kind) << c.text;
    EXPECT_EQ(parsed.qr->test_host, c.test_host) << c.text;
    EXPECT_EQ(parsed.qr->province, c.province) << c.text;
    EXPECT_EQ(parsed.qr->url, c.text) << c.text;
  }
}

TEST(QrUrl, ValuesAreReadAsWritten) {
  struct Case {
    const char* text;
    const char* nif;
    const char* series_number;
    const char* date;
    int day, month, year;
    const char* amount;
  } cases[] = {
      {"https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K&numserie="
       "12345678%26G33&fecha=01-09-2024&importe=241.4",
       "89890001K", "12345678&G33", "01-09-2024", 1, 9, 2024, "241.4"},
      // Host and path in other cases, http, a trailing "/" and a line end;
      // parameters in any order, unknown ones passed over; "+" a blank, an
      // escaped «ñ» in UTF-8.
      {"http://WWW2.AgenciaTributaria.gob.es/wlpl/tike-cont/validarqr/?importe=-12.05&lang=es"
       "&fecha=29-02-2024&numserie=A+2024%2F001%C3%B1&nif=B18345678\r\n",
       "B18345678", "A 2024/001\xF1", "29-02-2024", 29, 2, 2024, "-12.05"},
      // TicketBAI: the example of its specification (Bizkaia), then no
      // series and a number with an escape.
      {"https://batuz.eus/QRTBAI/?id=TBAI-00000006Y-251019-btFpwP8dcLGAF-237&s=T&nf=27174&i=4.70"
       "&cr=007",
       "00000006Y", "T27174", "25-10-2019", 25, 10, 2019, "4.70"},
      {"https://tbai.egoitza.gipuzkoa.eus/qr/?id=TBAI-B18345678-150324-AbCdEfGhIjKlM-036&s="
       "&nf=A%2F7&i=-15.5&cr=055",
       "B18345678", "A/7", "15-03-2024", 15, 3, 2024, "-15.5"},
  };
  for (const Case& c : cases) {
    const ParsedQr parsed = ParseTaxQrUrl(c.text);
    ASSERT_TRUE(parsed.qr) << c.text << ": " << parsed.reason;
    const TaxQr& qr = *parsed.qr;
    EXPECT_EQ(qr.nif, c.nif) << c.text;
    EXPECT_EQ(qr.series_number, c.series_number) << c.text;
    EXPECT_EQ(qr.date, c.date) << c.text;
    EXPECT_EQ(qr.day, c.day) << c.text;
    EXPECT_EQ(qr.month, c.month) << c.text;
    EXPECT_EQ(qr.year, c.year) << c.text;
    EXPECT_EQ(qr.amount, c.amount) << c.text;
  }
  const TaxQr tbai = *ParseTaxQrUrl(cases[3].text).qr;
  EXPECT_EQ(tbai.series, "");
  EXPECT_EQ(tbai.number, "A/7");
  EXPECT_EQ(tbai.tbai_id, "TBAI-B18345678-150324-AbCdEfGhIjKlM-036");
}

TEST(QrUrl, TaxQrsWhoseValuesDoNotHoldAreRefusedWithTheReason) {
  const std::string verifactu = std::string(kAeat) + "ValidarQR";
  struct Case {
    std::string text;
    const char* reason;  // UTF-8 here
  } cases[] = {
      {verifactu + "?numserie=1&fecha=01-09-2024&importe=1.00", "falta el parámetro «nif»"},
      {verifactu, "falta el parámetro «nif»"},
      {verifactu + "?nif=&numserie=1&fecha=01-09-2024&importe=1", "falta el parámetro «nif»"},
      {verifactu + "?nif=89890001K&nif=89890001K&numserie=1&fecha=01-09-2024&importe=1",
       "el parámetro «nif» está repetido"},
      {verifactu + "?nif=89890001X&numserie=1&fecha=01-09-2024&importe=1",
       "el NIF «89890001X» no pasa su carácter de control"},
      {verifactu + "?nif=B1834567H&numserie=1&fecha=01-09-2024&importe=1",
       "el NIF «B1834567H» no pasa su carácter de control"},
      {verifactu + "?nif=89890001K&numserie=1&fecha=31-02-2024&importe=1",
       "la fecha «31-02-2024» no existe"},
      {verifactu + "?nif=89890001K&numserie=1&fecha=29-02-2023&importe=1",
       "la fecha «29-02-2023» no existe"},
      {verifactu + "?nif=89890001K&numserie=1&fecha=2024-09-01&importe=1",
       "la fecha «2024-09-01» no tiene la forma dd-mm-aaaa"},
      {verifactu + "?nif=89890001K&numserie=1&fecha=01-09-2024&importe=241,40",
       "el importe «241,40» no es un número con punto decimal"},
      {verifactu + "?nif=89890001K&numserie=1&fecha=01-09-2024&importe=1.234.5",
       "el importe «1.234.5» no es un número con punto decimal"},
      {verifactu + "?nif=89890001K&numserie=1&fecha=01-09-2024&importe=.5",
       "el importe «.5» no es un número con punto decimal"},
      {verifactu + "?nif=89890001K&numserie=A%0D%0AB&fecha=01-09-2024&importe=1",
       "el número de serie «A??B» tiene caracteres de control o pasa de 60 caracteres"},
      {verifactu + "?nif=89890001K&numserie=12%G3&fecha=01-09-2024&importe=1",
       "la dirección tiene un «%» sin dos cifras hexadecimales: «numserie=12%G3»"},
      {verifactu + "?nif=89890001K&numserie=12%2&fecha=01-09-2024&importe=1",
       "la dirección tiene un «%» sin dos cifras hexadecimales: «numserie=12%2»"},
      // TicketBAI: the identifier's form and CRC, the address's CRC, the
      // issuer and the date inside the identifier.
      {"https://batuz.eus/QRTBAI/?id=TBAI-00000006Y-251019-btFpwP8dcLGAF-237&s=T&nf=27174&i=4.70"
       "&cr=008",
       "el CRC de la dirección (cr=«008») no cuadra"},
      {"https://batuz.eus/QRTBAI/?id=TBAI-00000006Y-251019-btFpwP8dcLGAF-237&s=T&nf=27175&i=4.70"
       "&cr=007",
       "el CRC de la dirección (cr=«007») no cuadra"},
      {"https://batuz.eus/QRTBAI/?id=TBAI-00000006Y-251019-btFpwP8dcLGAF-237&s=T&nf=27174&i=4.70",
       "falta el parámetro «cr»"},
      {"https://batuz.eus/QRTBAI/?id=TBAI-00000006Y-251019-btFpwP8dcLGAF-238&s=T&nf=27174&i=4.70"
       "&cr=007",
       "el CRC del identificativo TicketBAI «TBAI-00000006Y-251019-btFpwP8dcLGAF-238» no cuadra"},
      {"https://batuz.eus/QRTBAI/?id=TBAI-00000006Y-251019-btFpwP8dcLGA-237&s=T&nf=27174&i=4.70"
       "&cr=007",
       "el identificativo TicketBAI «TBAI-00000006Y-251019-btFpwP8dcLGA-237» no tiene la forma "
       "TBAI-NIF-DDMMAA-código-CRC"},
      {"https://batuz.eus/QRTBAI/?id=TBAI-B18345679-150324-AbCdEfGhIjKlM-157&s=F&nf=1&i=1.00"
       "&cr=145",
       "el NIF «B18345679» no pasa su carácter de control"},
      {"https://batuz.eus/QRTBAI/?id=TBAI-B18345678-300224-AbCdEfGhIjKlM-029&s=F&nf=1&i=1.00"
       "&cr=211",
       "la fecha «300224» no existe"},
      {"https://batuz.eus/QRTBAI/?id=TBAI-B18345678-150324-AbCdEfGhIjKlM-036&s=F&nf=1&i=1,00"
       "&cr=196",
       "el importe «1,00» no es un número con punto decimal"},
      {"https://batuz.eus/QRTBAI/?id=TBAI-00000006Y-251019-btFpwP8dcLGAF-237&s=T&i=4.70&cr=007",
       "falta el parámetro «nf»"},
  };
  for (const Case& c : cases) {
    const ParsedQr parsed = ParseTaxQrUrl(c.text);
    EXPECT_FALSE(parsed.qr) << c.text;
    EXPECT_EQ(parsed.reason, Es(c.reason)) << c.text;
  }
  // An outside value in a reason is cut short.
  const std::string long_nif(200, '9');
  const std::string reason =
      ParseTaxQrUrl(verifactu + "?nif=" + long_nif + "&numserie=1&fecha=01-09-2024&importe=1")
          .reason;
  EXPECT_EQ(reason,
            Es("el NIF «" + long_nif.substr(0, 40) + "...» no pasa su carácter de control"));
}

TEST(QrUrl, OtherQrTextsAreNoTaxQrAndGiveNoReason) {
  const char* texts[] = {
      // A SEPA payment code (EPC069-12).
      "BCD\n002\n1\nSCT\nCAIXESBBXXX\nPapereria Montseny SL\nES9121000418450200051332\nEUR241.40\n\n"
      "\nFactura 12345678/G33",
      "https://www.papereria-montseny.cat/factura?nif=89890001K",
      "https://www2.agenciatributaria.gob.es/",
      "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/OtraCosa?nif=89890001K",
      "https://sede.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K",
      // Another host made to look like the agency's or a province's.
      "https://www2.agenciatributaria.gob.es.example.com/wlpl/TIKE-CONT/ValidarQR?nif=89890001K",
      "https://evil@www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K",
      "https://atacante.example\\@batuz.eus/QRTBAI/?id=TBAI-00000006Y-251019-btFpwP8dcLGAF-237",
      "https://www2.agenciatributaria.gob.es:8443/wlpl/TIKE-CONT/ValidarQR?nif=89890001K",
      "ftp://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K",
      "www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K",
      "WIFI:S:Oficina;T:WPA;P:secreto;;",
      "https://",
      "",
  };
  for (const char* text : texts) {
    const ParsedQr parsed = ParseTaxQrUrl(text);
    EXPECT_FALSE(parsed.qr) << text;
    EXPECT_EQ(parsed.reason, "") << text;
  }
}

}  // namespace
}  // namespace tax_qr
