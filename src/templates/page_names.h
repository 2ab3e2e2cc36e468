// Names that a document's page copies and their texts get in the OCR work
// folder. The page OCR request stage writes the copies, the OCR engine writes
// a text beside each, and the page text assembly stage joins the texts.
#pragma once

#include <string>

// The copy of a page image in the OCR work folder (PBL_DIR_OCR). A one-page
// document's copy is named after the document: base + "_OCR." + the page's
// extension (the text after its last "."); each page of a longer document
// keeps its file name. False when the page path does not split.
bool PageCopyPath(const std::string& page, const std::string& base, bool one_page,
                  std::string& copy);

// The text that the OCR engine writes beside a copy: the copy's path with its
// last four characters (a three-letter extension and its dot) replaced by
// ".txt"; a file name of four characters or fewer just gets ".txt" added.
std::string PageTextPath(const std::string& copy);

// The one-page copy of document `base` lying in the OCR work folder, as an
// image the engine reads (".jpg" or ".pdf", any letter case); "" when none.
std::string FindOnePageCopy(const std::string& base);
