// Random profile files through the profile reader, asked for a section and
// key taken from the input and for the keys the templates use. Aborts when a
// value is longer than the buffer or a section found by the one call is
// missed by the other.
//
// Input: 1 byte buffer size choice, then "section\nkey\n", then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_fixture.h"
#include "platform/profile.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "Fallo del lector de perfiles: %s\n", what);
  std::abort();
}

void Check(const std::string& path, const std::string& section, const std::string& key,
           size_t max_len) {
  const std::string v = platform::GetProfileString(path, section, key, max_len);
  if (v.size() > max_len) Fail("valor más largo que el búfer");
  if (!v.empty() && !platform::ProfileHasSection(path, section)) Fail("valor sin sección");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const size_t kLens[] = {199, 0, 1, 5, 4096};
  const size_t max_len = kLens[data[0] % 5];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t a = rest.find('\n');
  const size_t b = a == std::string::npos ? std::string::npos : rest.find('\n', a + 1);
  const std::string section = a == std::string::npos ? "ID" : rest.substr(0, a);
  const std::string key = b == std::string::npos ? "1" : rest.substr(a + 1, b - a - 1);
  const std::string body = b == std::string::npos ? rest : rest.substr(b + 1);

  fuzzfix::Folders& f = fuzzfix::Get();
  const std::string path = f.app + "P.INI";
  fuzzfix::WriteFile(path, body.data(), body.size());
  platform::ClearProfileCache();
  Check(path, section, key, max_len);
  Check(path, "ID", "PAG_ID1", max_len);
  Check(path, "AREAS", "1", max_len);
  Check(path, "INDICES", "1", max_len);
  // The same file again, from the cache.
  Check(path, section, key, max_len);
  return 0;
}
