#include "einvoice/safe_xml.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "einvoice/einvoice.h"
#include "platform/codepage.h"

namespace einvoice {

namespace {

const char* StatusText(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_out_of_memory:
      return "memoria insuficiente";
    case pugi::status_unrecognized_tag:
      return "etiqueta irreconocible";
    case pugi::status_bad_pi:
      return "instrucción de proceso mal formada";
    case pugi::status_bad_comment:
      return "comentario mal formado";
    case pugi::status_bad_cdata:
      return "sección CDATA mal formada";
    case pugi::status_bad_doctype:
      return "declaración DOCTYPE mal formada";
    case pugi::status_bad_pcdata:
      return "texto mal formado";
    case pugi::status_bad_start_element:
      return "etiqueta de apertura mal formada";
    case pugi::status_bad_attribute:
      return "atributo mal formado";
    case pugi::status_bad_end_element:
      return "etiqueta de cierre mal formada";
    case pugi::status_end_element_mismatch:
      return "una etiqueta de cierre no corresponde a la abierta (o falta)";
    case pugi::status_no_document_element:
      return "no hay elemento raíz";
    default:
      return "error del analizador";
  }
}

// The encoding named in the XML declaration, lower case; "" when none.
std::string DeclaredEncoding(const std::string& bytes) {
  std::string_view head(bytes.data(), std::min<size_t>(bytes.size(), 256));
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  if (head.substr(0, 5) != "<?xml") return "";
  const size_t end = head.find("?>");
  const size_t at = head.find("encoding");
  if (at == std::string_view::npos || (end != std::string_view::npos && at > end)) return "";
  size_t q = head.find_first_of("\"'", at);
  if (q == std::string_view::npos) return "";
  const size_t close = head.find(head[q], q + 1);
  if (close == std::string_view::npos) return "";
  std::string name(head.substr(q + 1, close - q - 1));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// An upper bound of the elements: every "<" that opens a tag (not "</",
// "<!", "<?").
size_t CountOpenTags(const std::string& bytes) {
  size_t count = 0;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while ((p = static_cast<const char*>(std::memchr(p, '<', end - p))) != nullptr) {
    ++p;
    if (p < end && *p != '/' && *p != '!' && *p != '?') ++count;
  }
  return count;
}

size_t LineAt(const std::string& bytes, ptrdiff_t offset) {
  const size_t upto = std::min<size_t>(offset < 0 ? 0 : offset, bytes.size());
  return 1 + std::count(bytes.begin(), bytes.begin() + upto, '\n');
}

}  // namespace

void ParseSafely(const std::string& bytes, ParsedXml& out) {
  out.reason.clear();
  out.has_signature = false;
  if (bytes.size() > kMaxXmlBytes) {
    out.reason = "el XML ocupa " + std::to_string(bytes.size()) + " bytes, más que el límite de " +
                 std::to_string(kMaxXmlBytes);
    return;
  }
  if (!LooksLikeXml(bytes)) {
    out.reason = "no es un documento XML";
    return;
  }
  if (CountOpenTags(bytes) > kMaxXmlElements) {
    out.reason = "el XML tiene más de " + std::to_string(kMaxXmlElements) + " elementos";
    return;
  }

  // The encodings that invoices use; Windows-1252 is turned into UTF-8 here,
  // as pugixml does not know it.
  const std::string encoding = DeclaredEncoding(bytes);
  pugi::xml_encoding as = pugi::encoding_auto;
  std::string converted;
  const std::string* input = &bytes;
  if (encoding == "windows-1252" || encoding == "cp1252") {
    converted = platform::Cp1252ToUtf8(bytes);
    input = &converted;
    as = pugi::encoding_utf8;
  } else if (encoding == "iso-8859-1" || encoding == "latin1") {
    as = pugi::encoding_latin1;
  } else if (!encoding.empty() && encoding != "utf-8" && encoding != "utf8" &&
             encoding != "us-ascii" && encoding != "utf-16") {
    out.reason = "codificación del XML no admitida: " + encoding;
    return;
  }

  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  pugi::xml_parse_result result = out.doc.load_buffer(input->data(), input->size(), options, as);
  if (!result) {
    out.reason = std::string("XML mal formado: ") + StatusText(result.status) + " (línea " +
                 std::to_string(LineAt(*input, result.offset)) + ")";
    return;
  }

  int roots = 0;
  for (pugi::xml_node n : out.doc.children()) {
    if (n.type() == pugi::node_doctype) {
      out.reason =
          "el XML declara un DOCTYPE (DTD o entidades), que no se admite: ninguna entidad se "
          "expande ni se lee ningún fichero externo";
      return;
    }
    if (n.type() == pugi::node_element) ++roots;
  }
  if (roots != 1) {
    out.reason = roots == 0 ? "XML mal formado: no hay elemento raíz"
                            : "XML mal formado: hay más de un elemento raíz";
    return;
  }
  out.root = out.doc.document_element();

  // One walk without recursion: depth, element count and the signature.
  size_t elements = 0;
  std::vector<pugi::xml_node> stack;
  stack.push_back(out.root);
  std::vector<int> depths{1};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    const int depth = depths.back();
    stack.pop_back();
    depths.pop_back();
    if (++elements > kMaxXmlElements) {
      out.reason = "el XML tiene más de " + std::to_string(kMaxXmlElements) + " elementos";
      return;
    }
    if (depth > kMaxXmlDepth) {
      out.reason = "el XML anida más de " + std::to_string(kMaxXmlDepth) + " niveles de elementos";
      return;
    }
    if (!out.has_signature && LocalName(n) == "Signature" && NamespaceOf(n) == kXmlDsigNs) {
      out.has_signature = true;
    }
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      stack.push_back(c);
      depths.push_back(depth + 1);
    }
  }
}

std::string_view LocalName(pugi::xml_node node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view NamespaceOf(pugi::xml_node node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    for (pugi::xml_attribute a : n.attributes()) {
      std::string_view an = a.name();
      if (an.size() < 5 || an.compare(0, 5, "xmlns") != 0) continue;
      const bool match =
          prefix.empty() ? an.size() == 5
                         : an.size() == 6 + prefix.size() && an[5] == ':' && an.substr(6) == prefix;
      if (match) return a.value();
    }
  }
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  return {};
}

pugi::xml_node Child(pugi::xml_node node, const NsMatch& ns, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == local && ns.Matches(NamespaceOf(c))) {
      return c;
    }
  }
  return {};
}

pugi::xml_node Path(pugi::xml_node node, const NsMatch& ns,
                    std::initializer_list<std::string_view> locals) {
  for (std::string_view local : locals) node = Child(node, ns, local);
  return node;
}

pugi::xml_node NextNamed(pugi::xml_node node, const NsMatch& ns) {
  const std::string_view local = LocalName(node);
  for (pugi::xml_node c = node.next_sibling(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == local && ns.Matches(NamespaceOf(c))) {
      return c;
    }
  }
  return {};
}

std::string TextOf(pugi::xml_node node) {
  std::string_view s = node.text().get();
  const char* blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return "";
  const size_t e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

bool LooksLikeXml(std::string_view bytes) {
  size_t step = 1;  // bytes per character
  size_t i = 0;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    i = 3;
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    i = 2;
    step = 2;
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    i = 3;  // the low byte of each big-endian character
    step = 2;
  }
  for (; i < bytes.size() && i < 4096; i += step) {
    const char c = bytes[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '<';
  }
  return false;
}

}  // namespace einvoice
