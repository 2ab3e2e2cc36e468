// Text and path helpers shared by the stages and the recognition.
#pragma once

#include <string>
#include <vector>

// UTF-8 bytes to Windows-1252 text.
std::string Utf8ToText(const std::string& bytes);
// Rewrites a UTF-8 text file as Windows-1252 text followed by CR LF. Throws
// (to the caller's handler) when the source is missing or the target cannot
// be written.
void ConvertUtf8File(const std::string& source, const std::string& target);
// Splits a path at its last separator into folder (with separator), name
// (before the first "." of the file part) and extension (after it).
bool SplitPath(const std::string& path, std::string& folder, std::string& name, std::string& ext);
