// Names of the files that the stages, the OCR engine and the probe exchange
// through the OCR work folder: a document's page copies and their texts (the
// page OCR request stage writes the copies, the engine a text beside each,
// the page text assembly stage joins them), and its area images and texts
// (the template selection stage cuts them, the engine reads them, the area
// indexing stage and the probe read the texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The environment variable in which the server gives the engine it starts its
// own process id: the engine ends when that process ends, and an engine whose
// server is already gone when it starts ends at once.
inline constexpr const char kServerPidVariable[] = "QORSCAN_SERVIDOR_PID";

// The text that the engine writes beside an image: "<base>.txt" for
// "<base>.jpg", the last four characters replaced.
std::string TextBesideImage(const std::string& image);
// The word boxes that the engine writes beside a page's text in the OCR work
// folder, for the page registration of the area cut: "<base>.pal" for
// "<base>.jpg" (read only by the server).
std::string WordBoxesBesideImage(const std::string& image);
// The first line of a word boxes file: the page image whose boxes follow,
// "#PAGINA <length> <hash>" (the image's length in bytes and the FNV-1a
// 64-bit hash of its bytes, 16 lower-case hexadecimal digits). Boxes are
// used only for a page image with these bytes, so that a file left by an
// earlier document of the same name is never taken for a later one.
std::string WordBoxesHeading(std::string_view image_bytes);

// The copy of a page image in the OCR work folder (settings.ocr_folder). A one-page
// document's copy is named after the document: base + "_OCR." + the page's
// extension (the text after its last "."); each page of a longer document
// keeps its file name. False when the page path does not split.
bool PageCopyPath(const std::string& page, const std::string& base, bool one_page,
                  std::string& copy);

// Why `copy` (the path PageCopyPath gave for `page`) may not be a page copy
// in the OCR work folder; "" when it may. A copy is an image the engine reads (".jpg" or
// ".pdf"), visible to the folder listing (no leading "."), and never named
// like the server's own files there: "ocr.ctl", a one-page copy
// ("<name>_OCR.<ext>" of a longer document's page) or an area image or text
// ("<name>_AREA", "<name>_AREA_<n>"), so that no page can replace them.
std::string PageCopyNameProblem(const std::string& page, const std::string& copy, bool one_page);

// The text that the OCR engine writes beside a copy: the copy's path with its
// last four characters (a three-letter extension and its dot) replaced by
// ".txt"; a file name of four characters or fewer just gets ".txt" added.
std::string PageTextPath(const std::string& copy);

// The one-page copy of document `base` lying in the OCR work folder, as an
// image the engine reads (".jpg" or ".pdf", any letter case); "" when none.
// A name that `may_be_there` (when given) rules out is not looked up.
std::string FindOnePageCopy(const std::string& base,
                            bool (*may_be_there)(const std::string&) = nullptr);

// One area's file, for area k of document `idx_name` (the index file's name
// without ".idx"): idx_name + "_AREA_" + k + ext (".jpg" the image, ".txt"
// its text), when each area is an image of its own.
std::string AreaFileName(const std::string& idx_name, int k, const std::string& ext);
// The mosaic of all areas of a document and its text: idx_name + "_AREA" + ext.
std::string MosaicFileName(const std::string& idx_name, const std::string& ext);

// The tax QR codes read on a document's pages while its areas were cut,
// kept in the OCR work folder until the document is indexed: idx_name + ".qr".
std::string QrTextsFileName(const std::string& idx_name);

// What an image's name says, in any letter case: one area of its own
// ("_AREA_" in it), an area mosaic or its text ("_AREA."), a mosaic image
// ("_AREA.JPG").
bool NamesOneArea(const std::string& name);
bool NamesAreaMosaic(const std::string& name);
bool NamesMosaicImage(const std::string& name);

// The rows of an area mosaic that hold its separators, said by the server in
// the mosaic's JPEG comment so that the engine writes each separator's
// marker line (kSeparatorLine) in its place without reading it: "QORSCAN
// separadores" and "<top>+<height>" for each separator, top to bottom, all
// separated by blanks.
struct MosaicRows {
  int64_t top = 0, height = 0;
};
inline constexpr const char kSeparatorLine[] = "FINAL AREA";
std::string MosaicSeparatorsComment(const std::vector<MosaicRows>& separators);
// The separators of such a comment; false for any other comment.
bool ParseMosaicSeparators(std::string_view comment, std::vector<MosaicRows>& separators);
