// Helpers shared by the tests.
#pragma once

#include <string>

namespace testing_util {

// A fresh folder under the system temporary folder, removed with its
// contents at destruction. path() ends with "/".
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + rel
  std::string operator/(const std::string& rel) const { return path_ + rel; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);  // "" when missing
bool Exists(const std::string& path);           // exact name

// Starts the server program `exe` in run mode `mode`, headless (DISPLAY,
// TEMP and XTEST taken out of the environment), with TEMP set to `temp`.
// Returns its process id, 0 when it could not be started.
int SpawnHeadlessServer(const std::string& exe, const std::string& mode, const std::string& temp);

// The build folder (program folder of build/qorscan) and the source tree.
std::string BuildDir();
std::string SourceDir();

}  // namespace testing_util
