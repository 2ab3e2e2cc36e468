// The four stage handlers of the work queue, called by the main loop once per
// pass in the run modes that need them. Each lists the work-queue folder for
// state files of its own extension and handles each ready document.
#pragma once

bool RunPageOcrRequestStage();     // page OCR request: ".YAo" -> ".YAp"
bool RunPageTextAssemblyStage();   // page text assembly: ".YAp" -> ".YA1"
bool RunTemplateSelectionStage();  // template selection: ".YAu" -> ".YAv" or ".YA2"
bool RunAreaIndexingStage();       // area indexing: ".YAv" -> ".YA3" or ".YA2"

struct QueueDoc;

// The first steps of two stages, for a document taken over from a server
// that is gone (its state stays as it is, ".YAp" or ".YAv"), or entering
// from `from`, which it leaves for ".YAp" / ".YAv" (".YA2" without areas).
bool RequestPages(const QueueDoc& doc, const char* from);    // page copies
bool SelectTemplate(const QueueDoc& doc, const char* from);  // template and area cut
