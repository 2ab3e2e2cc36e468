// The readers of the three formats over a safely parsed document, and what
// they share: decimal and date texts checked as they are taken. Texts here
// are UTF-8, as the XML gives them; ReadEInvoice turns them into
// Windows-1252 at the end.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

#include "einvoice/einvoice.h"
#include "einvoice/safe_xml.h"

namespace einvoice {

// Takes values out of elements, keeping the first fault as the reason.
class Fields {
 public:
  // The decimal at `node`: absent (empty Amount) when the node is missing
  // or empty; a text that is no decimal number is a fault.
  Amount AmountAt(pugi::xml_node node);
  // A date "yyyy-mm-dd" (a time zone after it is allowed) or, with
  // `compact`, "yyyymmdd" (CII format 102), into the invoice's date fields.
  void DateAt(pugi::xml_node node, bool compact, EInvoice& out);
  // A text that must be there.
  std::string Required(pugi::xml_node node, std::string_view what);

  void Fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
  }
  bool failed() const { return !reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// `text` read as a decimal ("-12.50", "21", ".5"); false when it is none.
bool ParseDecimal(std::string_view text, Amount& out);

// The credit note codes of UNTDID 1001 that EN 16931 lists.
bool IsCreditNoteTypeCode(std::string_view code);

// Each reader fills `out` from the document whose root it recognised;
// faults go to `fields`.
void ReadFacturae(const ParsedXml& xml, std::string_view version, EInvoice& out, Fields& fields);
void ReadUbl(const ParsedXml& xml, bool credit_note, EInvoice& out, Fields& fields);
void ReadCii(const ParsedXml& xml, EInvoice& out, Fields& fields);

}  // namespace einvoice
