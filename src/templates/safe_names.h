// Checks on names that come from index files and become paths: a template
// code (IDOCU, SUBDOC) is a plain file name, and a page line stays inside the
// index file's folder. Index files are written by outside clients, so
// neither may lead the server to read or fetch files elsewhere.
#pragma once

#include <string_view>

// True when `code` can name a template file: no path separator ("/" or
// "\"), no "..", no NUL byte. An empty code is safe (it names nothing).
bool IsSafeTemplateCode(std::string_view code);

// True when the text of a page line (after ">") is a path relative to the
// index file's folder that does not leave it: not absolute ("/", "\" or a
// drive letter such as "C:"), and no ".." component.
bool PageLineStaysInFolder(std::string_view rel);
