// What makes a supplier template's text one that the server and the
// template workbench read: a text file (no NUL byte) of at most 1 MiB whose
// every section line closes with "]" and whose anchored areas' keys
// (ANCLA_MX... ANCLA_N, HASTA_FIN) hold what they must. The server refuses
// another (the
// document waits, said with the file and line); the workbench will not
// rewrite it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr size_t kMaxTemplateBytes = 1 << 20;

// The lines of a template's text: CR LF, LF or CR end a line.
std::vector<std::string> TemplateLines(const std::string& data);

// False with a Spanish `error` (naming the line) when `data` is no template.
bool CheckTemplateText(const std::string& data, std::string& error);
