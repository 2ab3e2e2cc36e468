// Reading a document in this process as the server reads it, without the
// OCR work folder: the template's areas are cut out of the pages by the
// server's own cut, recognised with the OCR engine's library and languages,
// and explained index by index by the probe. Nothing of the document changes:
// the cut images and their texts lie in a private folder, removed afterwards.
// One reading at a time (the server's settings are process-wide).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "probe/probe.h"

struct InProcessRead {
  std::string index_path;    // the document's index file
  std::string template_ini;  // "" = the document's own template; else a template file to read
  std::string subdoc;        // "" = the document's SUBDOC; else the code to read it as
  // With template_ini: the template file whose words (TemplateWordsPath)
  // register the pages, when template_ini is a copy being edited; "" = those
  // beside template_ini.
  std::string words_of;
};

// The error reports ("Error_...") written to this process's trace log after
// it had `from` bytes, one per line, for a message that has to say why (the
// tools' trace logs lie in TEMP folders of their own, gone when they end).
int64_t TraceLogSize();
std::string ErrorsLoggedSince(int64_t from);

// False with a Spanish message in `error` (Windows-1252) when the document
// cannot be read: no index file, template not loaded, areas not cut, no OCR
// languages.
bool ReadInProcess(const InProcessRead& request, ProbeReport& report, std::string& error);

// The words that the supplier prints on every invoice, for the registration
// of its pages: every page of each sample document (index files) read whole
// as the engine reads a page, the words that all samples hold at the same
// place (SampleWords, CommonWords), written beside `template_file`
// (TemplateWordsPath). `count` gets how many. False with a Spanish message
// in `error` (Windows-1252) when a sample cannot be read or the file
// cannot be written.
bool MakeTemplateWords(const std::string& template_file, const std::vector<std::string>& samples,
                       int& count, std::string& error);
