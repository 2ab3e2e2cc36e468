// Random bytes as ENTORNO.INI through the settings loader: no crash, no hang,
// whatever the keys, values, line ends and lengths.
#include <cstdint>
#include <string>

#include "config/entorno.h"
#include "fuzz_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  fuzzfix::Folders& f = fuzzfix::Get();
  f.Reset();
  fuzzfix::WriteFile(f.app + "ENTORNO.INI", reinterpret_cast<const char*>(data), size);
  LoadEnvironmentFile();
  f.RestoreEnv();
  return 0;
}
