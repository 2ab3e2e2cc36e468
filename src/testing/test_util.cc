#include "testing/test_util.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_util {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qorscan_test_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f << data;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string BuildDir() {
  const char* d = std::getenv("QORSCAN_BUILD_DIR");
  return d && *d ? std::string(d) + "/" : std::string(QORSCAN_DEFAULT_BUILD_DIR);
}

std::string SourceDir() {
  const char* d = std::getenv("QORSCAN_SOURCE_DIR");
  return d && *d ? std::string(d) + "/" : std::string(QORSCAN_DEFAULT_SOURCE_DIR);
}

}  // namespace testing_util
