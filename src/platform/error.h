// Runtime failures of the server. Operations throw RuntimeError (or any
// std::exception) and each operation's handler passes e.what() to Err_Add,
// as the design's error handlers pass the failure's message text.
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

}  // namespace platform
