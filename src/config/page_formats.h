// What a page image is: the format its file name says, never the one its
// content suggests. Image libraries that guess a format from the first bytes
// read an "image" named «p_1.jpg» that is really an SVG or a PostScript
// program drawing another client's files; so a page is read only as the
// format of its extension, and only when its first bytes are those of that
// format. One table for the server, its tools and the OCR engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How many first bytes of a file tell its format.
inline constexpr size_t kFormatSignatureBytes = 8;

// The format a file name's extension says, in any letter case, as
// ImageMagick names its coder: "JPEG" (.jpg, .jpeg), "PNG" (.png), "TIFF"
// (.tif, .tiff), "GIF" (.gif) or "PDF" (.pdf); "" for any other name.
std::string PageFormatOfName(const std::string& name);

// True when `start`, the first bytes of a file (kFormatSignatureBytes or all
// of a shorter file), begins as every file of `format` does (JPEG FF D8 FF,
// PNG its eight bytes, TIFF "II*\0" or "MM\0*" and their BigTIFF forms, GIF
// "GIF87a" or "GIF89a", PDF "%PDF-"). False for an unknown format.
bool StartsAsFormat(std::string_view start, const std::string& format);

// Why a file named `name` whose first bytes are `start` may not be read as a
// page: "" when they are those of the format its name says; otherwise a
// reason in plain ASCII, for the server's and the engine's messages alike.
std::string PageContentProblem(const std::string& name, std::string_view start);

// The same for the file at `path`, its first bytes read through the platform
// file system. "" as well when the file cannot be read: its reader says why.
std::string PageFileProblem(const std::string& path);
