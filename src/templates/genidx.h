// The template record of one document: its type, its sub-document template,
// its page images, the template areas and the indexes with their definitions,
// reading rules and current values. Each stage keeps its own W_GENIDX and
// passes it by reference. Count fields hold the position of the last entry,
// -1 when empty. Capacities are fixed as in the record's file format.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kMaxPags = 1000;    // PAGS positions 0..1000
constexpr int kMaxAreas = 100;    // AREAS positions 0..100
constexpr int kMaxIndices = 100;  // INDICES positions 0..100

struct GENIDX_AREA {
  std::string AREA;   // area name; also the template-file section that describes it
  int16_t PAG = 0;    // page (>0 page number; 0 or negative counted from the end; -9999 none)
  double MY = 0;      // top edge, millimetres
  double MX = 0;      // left edge, millimetres
  double MH = 0;      // height, millimetres
  double MW = 0;      // width, millimetres
  int16_t ALIGN = 0;  // 1 = turned by 90 degrees after cutting
  int16_t OCR = 0;    // OCR code of the area (carried)
};

struct GENIDX_INDICE {
  std::string ID;            // index identifier; also its section in the sub-document template
  std::string VALOR;         // current value
  std::string DESCRIPCION;   // caption
  std::string TIPO;          // "N" number, "F" date, "X" text
  std::string FORMATO_TIPO;  // decimals of a number, or the layout of a date ("YYYY/MM/DD")
  std::string LONGITUD;      // length of the value
  std::string COND;          // condition expression ("{@DATE}", "?FILTRO1", ...)
  std::string AREA;          // template area from which the value is read
  std::string VANTES;        // text standing before the value (label, " | " alternatives)
  std::string FORMATO;       // value format code ("9.999,9", "NIF", "DD/MM/YYYY", ...)
  std::string LONGITUD_MIN;  // minimum length of the value
  std::string VDESPUES;      // text standing after the value
  std::string NTOKEN;        // token number of the value, optionally "line:token"
  std::string MODO;          // rule code ("&", "B", "*", ...)
  int16_t MARCA = 0;         // negative = left out of area cutting and indexing
  int16_t HECHO = 0;         // working flag of the indexing run
};

struct GENIDX {
  std::string IDOCU;       // document type code, upper case
  int16_t POS_IDOCU = -1;  // position of IDOCU in IDOCUS, -1 when not found
  std::string SUBDOC;      // sub-document code, upper case; empty = no sub-document template
  std::string DIR_IDX;     // folder of the index file, with trailing separator
  std::string PATH_IDX;    // full path of the index file, as passed to the loader
  std::string NAME_IDX;    // file name of the index file
  std::string PATH_IDX2;   // the full path once more
  std::string DPI;         // "$DPI"
  std::string DIMX;        // "$DIMX"
  std::string DIMY;        // "$DIMY"
  std::array<std::string, kMaxPags + 1> PAGS;  // page image paths, page 1 at 0
  int16_t nPAGS = -1;
  std::array<GENIDX_AREA, kMaxAreas + 1> AREAS;
  int16_t nAREAS = -1;
  std::array<GENIDX_INDICE, kMaxIndices + 1> INDICES;
  int16_t nINDICES = -1;
  int16_t PAG_ID1 = 0;    // [ID] PAG_ID1
  std::string VAL_ID1;    // [ID] VAL_ID1
  uint8_t ALIGN_ID1 = 0;  // [ID] ALIGN_ID1
  std::string IDIOMA;     // [ID] IDIOMA
};

// The document-type definition, read from section [GENERAL] of "IND/<type>.INI".
struct IDOCU_DEF {
  std::string IDOCU, APP_ID, DOC_TIPO, DOC_CAPTION, SUBDOC_TIPO, SUBDOC_CAPTION, SUBDOC_FILE,
      SUBDOC_FILE_DIR, SUBDOC_FILE_INDICE, SUBDOC_INDICE;
};

constexpr int kMaxIdocus = 500;                       // IDOCUS positions 0..500
extern std::array<IDOCU_DEF, kMaxIdocus + 1> IDOCUS;  // the document-type table
extern int16_t nIDOCUS;                               // position of the last entry, -1 = empty

// Entries by a position that the caller was given: one outside the record's
// capacity fails (platform::RuntimeError) with a message in the document's
// terms, "El índice 500 supera los 100 admitidos".
GENIDX_INDICE& IndiceAt(GENIDX& g, int i);
const GENIDX_INDICE& IndiceAt(const GENIDX& g, int i);
const GENIDX_AREA& AreaAt(const GENIDX& g, int k);
const IDOCU_DEF& IdocuAt(int pos);
