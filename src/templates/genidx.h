// The template record of one document: its type, its sub-document template,
// its page images, the template areas and the indexes with their definitions,
// reading rules and current values. Each stage keeps its own record and
// passes it by reference. Count fields hold the position of the last entry,
// -1 when empty. Capacities are fixed as in the record's file format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxPages = 1000;   // PAGS positions 0..1000
constexpr int kMaxAreas = 100;    // AREAS positions 0..100
constexpr int kMaxIndices = 100;  // INDICES positions 0..100

// An area found from a label of its page rather than where the template
// measured it (a value below a list of lines of variable length), and an
// area that grows down to a label or to the page's end. All empty: a plain
// area, cut where MX, MY, MW and MH say.
struct AreaAnchor {
  std::string label;  // ANCLA: the label's alternatives (" | "), as VANTES
  // ANCLA_MX, ANCLA_MY, ANCLA_MW, ANCLA_MH: where the label's first word
  // begins, millimetres; a width or height of 0 reaches the page's edge.
  double zone_left = 0, zone_top = 0, zone_width = 0, zone_height = 0;
  double dx = 0, dy = 0;     // ANCLA_DX, ANCLA_DY: the area's corner from the label's, mm
  int16_t occurrence = 1;    // ANCLA_N: which of the label's appearances (-1 the last)
  std::string until;         // HASTA: the area reaches down to this label (" | ")
  bool to_page_end = false;  // HASTA_FIN 1: the area reaches down to the page's end
};

struct TemplateArea {
  std::string name;      // area name; also the template-file section that describes it
  int16_t page = 0;      // page (>0 page number; 0 or negative counted from the end; -9999 none)
  double top = 0;        // top edge, millimetres
  double left = 0;       // left edge, millimetres
  double height = 0;     // height, millimetres
  double width = 0;      // width, millimetres
  int16_t turn = 0;      // 1 = turned by 90 degrees after cutting
  int16_t ocr_code = 0;  // OCR code of the area (carried)
  AreaAnchor anchor;
};

struct IndexEntry {
  std::string id;          // index identifier; also its section in the sub-document template
  std::string value;       // current value
  std::string caption;     // caption
  std::string type;        // "N" number, "F" date, "X" text
  std::string layout;      // decimals of a number, or the layout of a date ("YYYY/MM/DD")
  std::string length;      // length of the value
  std::string condition;   // condition expression ("{@DATE}", "?FILTRO1", ...)
  std::string area;        // template area from which the value is read
  std::string labels;      // text standing before the value (label, " | " alternatives)
  std::string format;      // value format code ("9.999,9", "NIF", "DD/MM/YYYY", ...)
  std::string min_length;  // minimum length of the value
  std::string text_after;  // text standing after the value
  std::string token;       // token number of the value, optionally "line:token"
  std::string mode;        // rule code ("&", "B", "*", ...)
  int16_t mark = 0;        // negative = left out of area cutting and indexing
  int16_t done = 0;        // working flag of the indexing run
};

struct DocumentRecord {
  std::string doc_type;           // document type code, upper case
  int16_t doc_type_pos = -1;      // position of IDOCU in document_types, -1 when not found
  std::string supplier_template;  // sub-document code, upper case; empty = no sub-document template
  std::string index_folder;       // folder of the index file, with trailing separator
  std::string index_path;         // full path of the index file, as passed to the loader
  std::string index_name;         // file name of the index file
  std::string loaded_path;        // the full path once more
  std::string dpi;                // "$DPI"
  std::string dim_x;              // "$DIMX"
  std::string dim_y;              // "$DIMY"
  std::vector<std::string> pages;  // page image paths, page 1 at 0; "" = a page that is missing
  std::vector<TemplateArea> areas;
  std::vector<IndexEntry> indexes;
  int16_t id_page = 0;          // [ID] PAG_ID1
  std::string template_tax_id;  // [ID] VAL_ID1
  uint8_t id_align = 0;         // [ID] ALIGN_ID1
  std::string language;         // [ID] IDIOMA
  std::string template_file;    // the supplier template file read; "" = none
};

// The document-type definition, read from section [GENERAL] of "IND/<type>.INI".
struct DocumentType {
  std::string code, app_id, doc_kind, caption, template_folder, template_caption, template_file,
      template_file_folder, template_file_index, template_index;
};

// The document types read so far; a record's doc_type_pos is a position in it.
constexpr int kMaxDocumentTypes = 500;  // positions 0..500
extern std::vector<DocumentType> document_types;

// Entries by a position that the caller was given: one outside the record's
// capacity fails (platform::RuntimeError) with a message in the document's
// terms, "El índice 500 supera los 100 admitidos"; one within the capacity
// but past the last entry is an empty entry (what is written to it is lost).
IndexEntry& IndexAt(DocumentRecord& g, int i);
const IndexEntry& IndexAt(const DocumentRecord& g, int i);
const TemplateArea& AreaAt(const DocumentRecord& g, int k);
const DocumentType& DocumentTypeAt(int pos);
