// Sub-document template files as the workbench reads and writes them: the
// editable model of a template (its [ID] keys, its areas and the reading keys
// of each index) and the rewrite of a template file that changes only the
// keys whose values changed, keeping every other line (notes, unknown keys,
// key order and spelling) as it was. Texts are Windows-1252, as the files.
#pragma once

#include <string>
#include <vector>

#include "templates/template_text.h"

struct EditableArea {
  std::string name;
  std::string pag = "1";  // PAG as written (a number counted from the end when 0 or below)
  double mx = 0, my = 0, mw = 0, mh = 0;  // millimetres
  std::string align, ocr;                 // ALIGN and OCR as written ("" = no key)
  // An area found from a label, or grown down to one: its keys as written
  // ("" = no key).
  std::string ancla, ancla_mx, ancla_my, ancla_mw, ancla_mh, ancla_dx, ancla_dy, ancla_n, hasta,
      hasta_fin;
};

// The reading keys of one index, as written in its section.
struct EditableIndex {
  std::string id, area, vantes, formato, longitud_min, vdespues, ntoken;
};

// The keys of an area's section and of an index's section, in the order a
// new template gets them. The page names each field by its key in lower case.
struct EditableAreaKey {
  const char* key;
  std::string EditableArea::*text;  // a text as written, or
  double EditableArea::*measure;    // a measure in millimetres
};
inline constexpr EditableAreaKey kEditableAreaKeys[] = {
    {"PAG", &EditableArea::pag, nullptr},
    {"MX", nullptr, &EditableArea::mx},
    {"MY", nullptr, &EditableArea::my},
    {"MW", nullptr, &EditableArea::mw},
    {"MH", nullptr, &EditableArea::mh},
    {"ALIGN", &EditableArea::align, nullptr},
    {"OCR", &EditableArea::ocr, nullptr},
    {"ANCLA", &EditableArea::ancla, nullptr},
    {"ANCLA_MX", &EditableArea::ancla_mx, nullptr},
    {"ANCLA_MY", &EditableArea::ancla_my, nullptr},
    {"ANCLA_MW", &EditableArea::ancla_mw, nullptr},
    {"ANCLA_MH", &EditableArea::ancla_mh, nullptr},
    {"ANCLA_DX", &EditableArea::ancla_dx, nullptr},
    {"ANCLA_DY", &EditableArea::ancla_dy, nullptr},
    {"ANCLA_N", &EditableArea::ancla_n, nullptr},
    {"HASTA", &EditableArea::hasta, nullptr},
    {"HASTA_FIN", &EditableArea::hasta_fin, nullptr},
};
struct EditableIndexKey {
  const char* key;
  std::string EditableIndex::*field;
};
inline constexpr EditableIndexKey kEditableIndexKeys[] = {
    {"AREA", &EditableIndex::area},         {"VANTES", &EditableIndex::vantes},
    {"FORMATO", &EditableIndex::formato},   {"LONGITUD_MIN", &EditableIndex::longitud_min},
    {"VDESPUES", &EditableIndex::vdespues}, {"NTOKEN", &EditableIndex::ntoken},
};

struct EditableTemplate {
  std::string pag_id1, val_id1, idioma;  // [ID]
  std::vector<EditableArea> areas;
  std::vector<EditableIndex> indexes;
};

// Reads the model of the template file `path` for the indexes `ids` (the
// indexes of its document type), with the profile reader the server uses.
EditableTemplate ReadTemplateModel(const std::string& path, const std::vector<std::string>& ids);

// CheckTemplateText (templates/template_text.h) says which files the
// workbench may rewrite.

// The template file's new content: `old` (the file's bytes, "" for a new
// template) with the model's keys set. False with a Spanish `error` (nothing
// made) for a name or value the file cannot hold (a line end, "[", "]" or "="
// in a name, an empty name), or when the result would measure more than
// CheckTemplateText allows. Costs the size of `old` and of the model.
bool ComposeTemplate(const std::string& old, const EditableTemplate& model, std::string& out,
                     std::string& error);

// A measure as the template stores it: decimal comma, at most two decimals,
// no trailing zeros ("12,5", "30").
std::string MeasureText(double mm);

// Replaces the file at `path` with `data` atomically after keeping its
// previous content as `path` + ".bak". Throws on failure (the file is then
// unchanged).
void SaveWithBackup(const std::string& path, const std::string& data);
