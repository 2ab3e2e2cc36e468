// The tax QR code of a Spanish invoice read as data: the tax agency's
// verification address (VERI*FACTU and non-VERI*FACTU invoicing software)
// and the Basque provinces' TicketBAI address, with the issuer, the invoice's
// series and number, its date and its total. Any other QR text (payment
// codes, web links) is not a tax QR and is passed over without a word; a tax
// QR whose values do not hold is refused with the reason, in Spanish, for the
// trace line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tax_qr {

struct TaxQr {
  enum class Kind { kVerifactu, kNoVerifactu, kTicketBai };
  Kind kind = Kind::kVerifactu;
  // The address is the test service's: the agency's "prewww2.aeat.es",
  // Araba's or Gipuzkoa's test host (Bizkaia has one host for both).
  bool test_host = false;
  std::string province;       // TicketBAI: "Araba", "Bizkaia" or "Gipuzkoa"; else ""
  std::string nif;            // the issuer's tax identifier (it passes TaxIdPasses)
  std::string series_number;  // the invoice's series and number; TicketBAI: series + number
  std::string series;         // TicketBAI only: the series ("" when it has none)
  std::string number;         // TicketBAI only: the number
  std::string tbai_id;        // TicketBAI only: the TicketBAI identifier
  std::string date;           // dd-mm-yyyy (TicketBAI: from the identifier's DDMMYY)
  int day = 0, month = 0, year = 0;
  std::string amount;  // the total as written, "." the decimal point ("241.4", "-12.00")
  std::string url;     // the QR's whole text
};
// The texts of a TaxQr are Windows-1252, as every text inside the server; the
// address's percent escapes are read as UTF-8 and "+" as a blank.

struct ParsedQr {
  std::optional<TaxQr> qr;  // set when the text is a tax QR whose values hold
  // Why a tax QR was refused (Spanish, Windows-1252, one line, outside values
  // quoted and cut short); "" when the text is no tax QR at all or was taken.
  std::string reason;
};

// Reads the text of one QR code. A tax QR is an http or https address on one
// of the hosts and paths of the agency or the provinces (host and path
// compared without regard to case, the host exactly: no user or port). Its
// values must hold: every parameter once, the NIF passes its check
// character, the date exists, the amount is a number with "." as decimal
// point, and for TicketBAI the identifier's form and both CRC-8 codes match.
// Unknown parameters are passed over.
ParsedQr ParseTaxQrUrl(std::string_view text);

}  // namespace tax_qr
