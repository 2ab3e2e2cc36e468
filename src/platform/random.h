// Secrets from the operating system's random source.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// `bytes` bytes from the kernel's random source (getrandom), as 2 * `bytes`
// lower-case hexadecimal digits: an access token that nobody can guess.
// Throws RuntimeError when the source fails.
std::string RandomHex(size_t bytes);

}  // namespace platform
