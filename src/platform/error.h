// Runtime failures of the server. Operations throw RuntimeError with a
// Spanish message (or meet a std::exception of the C++ library) and each
// operation's handler passes ErrorText(e) to ReportError.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Spanish description of an errno value ("No existe el archivo o el directorio").
std::string SysErrorText(int err);

// Throws RuntimeError with "<what>: <SysErrorText(err)>".
[[noreturn]] void ThrowSys(const std::string& what, int err);

// The text of a caught failure for the trace log and the tools' output
// (Windows-1252): a RuntimeError's own Spanish message; for what the C++
// library throws (std::out_of_range "array::at: __n ...", std::bad_alloc,
// file system errors) a Spanish text of its kind, never the library's English.
std::string ErrorText(const std::exception& e);

}  // namespace platform
