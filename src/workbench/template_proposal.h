// A proposed supplier template for a document that has none, made from the
// page's own words: for each index of the document type, a label that the
// type's other templates use for it (or the index's own name or prompt) is
// looked for among the words, the value read after it on its line or below
// it, and an area drawn around label and value; FORMATO and NTOKEN are chosen
// from the value found and tried with the server's own recognition on the
// area's words. The page's supplier tax identifier proposes VAL_ID1.
#pragma once

#include <string>
#include <vector>

#include "imaging/registration.h"
#include "templates/genidx.h"
#include "workbench/template_file.h"

// One index of the type, as the document record holds it (its type, layout
// and prompt), with what the type's other templates say of it.
struct ProposalIndex {
  IndexEntry entry;
  std::vector<std::string> labels;   // label alternatives of other templates, most used first
  std::vector<std::string> formats;  // their FORMATO values, most used first
};

// A page of the document: its words in its pixels, its size and resolution.
struct ProposalPage {
  int number = 1;  // from 1
  double width = 0, height = 0, dpi_x = 300, dpi_y = 300;
  std::vector<PageWord> words;
};

// What was proposed for one index, and why (Spanish, Windows-1252).
struct ProposedIndex {
  std::string id;
  bool found = false;
  std::string label, value, formato, ntoken;
  std::string reason;
};

struct TemplateProposal {
  EditableTemplate model;  // areas and index keys; VAL_ID1 and PAG_ID1
  std::vector<ProposedIndex> indexes;
  std::string tax_id;         // the supplier's tax identifier read from the page ("" = none)
  std::string tax_id_reason;  // where it was read, or why none
};

// The words of a page as text lines, top to bottom, each line's words left
// to right.
std::vector<std::vector<PageWord>> PageLines(const std::vector<PageWord>& words);

// The proposal for the indexes `indexes` (in the type's order) on `pages`.
// `language` is the template's IDIOMA ("" when unknown).
TemplateProposal ProposeTemplate(const std::vector<ProposalPage>& pages,
                                 const std::vector<ProposalIndex>& indexes,
                                 const std::string& language = "");
