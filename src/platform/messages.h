// The server's own Spanish texts are written in UTF-8 in the sources and
// handed on, like every text inside the server, in Windows-1252.
#pragma once

#include <string>

#include "platform/codepage.h"

inline std::string Es(const std::string& utf8) { return platform::Utf8ToCp1252(utf8); }
