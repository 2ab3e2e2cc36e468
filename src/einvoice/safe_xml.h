// The safe parse under every e-invoice reader, and namespace-aware lookups
// on its tree. pugixml expands no entity beyond the five predefined ones and
// reads no DTD; on top of it a DOCTYPE is refused, and the size, depth and
// element count are limited (einvoice.h). pugixml itself knows no
// namespaces: the lookups below resolve prefixes through the xmlns
// declarations in scope.
#pragma once

#include <pugixml.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace einvoice {

inline constexpr std::string_view kXmlDsigNs = "http://www.w3.org/2000/09/xmldsig#";

struct ParsedXml {
  pugi::xml_document doc;
  pugi::xml_node root;         // the document element
  bool has_signature = false;  // a ds:Signature anywhere
  std::string reason;          // UTF-8; non-empty when refused
};

// Parses `bytes` with the limits; on refusal `reason` says why.
void ParseSafely(const std::string& bytes, ParsedXml& out);

// The element's name without its prefix, and the namespace its prefix (or
// the default namespace) stands for where it is; "" when none.
std::string_view LocalName(pugi::xml_node node);
std::string_view NamespaceOf(pugi::xml_node node);

// Which namespaces an element may be in: `uri`, or `alt` too when given
// (Facturae's children are unqualified, but some writers put them in the
// root's namespace).
struct NsMatch {
  constexpr explicit NsMatch(std::string_view u) : uri(u) {}
  constexpr NsMatch(std::string_view u, std::string_view a) : uri(u), alt(a), has_alt(true) {}
  bool Matches(std::string_view ns) const { return ns == uri || (has_alt && ns == alt); }

  std::string_view uri;
  std::string_view alt;
  bool has_alt = false;
};

// The first child element named `local` in a matching namespace; an empty
// node when none (pugixml's empty nodes are safe to look into further).
pugi::xml_node Child(pugi::xml_node node, const NsMatch& ns, std::string_view local);
// The same step by step along a path.
pugi::xml_node Path(pugi::xml_node node, const NsMatch& ns,
                    std::initializer_list<std::string_view> locals);
// The next sibling element named like `node`, in a matching namespace.
pugi::xml_node NextNamed(pugi::xml_node node, const NsMatch& ns);

// An element's text with XML blanks (space, tab, CR, LF) trimmed.
std::string TextOf(pugi::xml_node node);

}  // namespace einvoice
