// qorscan-probe, a tool for the people who write templates: for one document
// it loads the template record as the area indexing stage does, reads the
// area texts that lie in the OCR work folder (on private copies, so that no
// file of the document changes) and tells, index by index, what the indexing
// run would find and write, and why an index found nothing.
#pragma once

#include <string>
#include <vector>

struct ProbeIndex {
  std::string id, area, label;      // identifier, its area, its label (VANTES)
  std::string piece;                // the area's piece of text
  std::string variant;              // the label alternative that the search hits; "" = none
  bool variant_as_written = false;  // it stands in the piece as written (no OCR confusion)
  bool label_only = false;          // the label was found with nothing readable after it
  std::string recognised;           // the value that recognition gave
  bool applies = false;
  std::string caption;
  bool written = false;
  std::string written_value;
  std::string reason;  // why nothing was found; "" when a value was found
  std::string exact;   // the value the document states exactly (e-invoice, tax QR); "" = none
  bool exact_differs = false;  // it differs from what recognition gave
};

// A QR code found on one of the document's pages, and where it lies.
struct ProbeQr {
  int page = 0;      // the document's page (its file), from 1
  int pdf_page = 0;  // the page within a PDF file, from 1; 0 for an image page
  std::string text;  // its content (Windows-1252); "" when it could not be read
  bool readable = false;
  bool tax = false;     // a tax QR whose values hold
  bool used = false;    // the tax QR whose values are taken
  std::string refused;  // why a tax QR was refused; "" otherwise
  // The rectangle around its corners, millimetres from the page's top left.
  double x_mm = 0, y_mm = 0, w_mm = 0, h_mm = 0;
  // Its corners (top left, top right, bottom right, bottom left as the
  // symbol is drawn) in the page's pixels, at `dpi`.
  int corners[4][2] = {};
  double dpi = 0;
};

struct ProbeReport {
  std::string index_path, idocu, subdoc;
  bool per_area = false;             // OCRNOMERGE 1
  std::vector<std::string> texts;    // the area texts looked for
  std::vector<std::string> missing;  // those of them not in the OCR work folder
  std::vector<ProbeIndex> indexes;
  std::string exact_source;       // what states exact values ("" = nothing does)
  std::string exact_detail;       // where (the tax QR's page and address)
  std::vector<ProbeQr> qr_codes;  // the QR codes on the pages (with QR reading on)
};

// Probes the document of `index_path`. False with `error` (Spanish) when the
// document cannot be probed (no index file, template not loaded).
bool ProbeDocument(const std::string& index_path, ProbeReport& report, std::string& error);

// The explanation proper, shared by the probe, its check of sample folders
// and the template workbench: recognises every index of the loaded record `g`
// in the gathered area text `text` (as the indexing run splits it) and fills
// report.indexes with what the indexing would write and why.
struct DocumentRecord;
void ExplainIndexes(DocumentRecord& g, const std::string& text, ProbeReport& report);

// The report as Spanish text and as JSON; both in UTF-8, for the terminal.
std::string ProbeText(const ProbeReport& report);
std::string ProbeJson(const ProbeReport& report);

// The label alternatives of a VANTES text (separated by "|"), trimmed.
std::vector<std::string> LabelAlternatives(const std::string& vantes);

// The tool's entry point: qorscan-probe [--json] <index file>.
// A Windows-1252 text as a JSON string (UTF-8, escaped).
std::string JsonString(const std::string& cp1252);

int ProbeMain(int argc, char** argv);
