/*
 * Gives tests scratch folders, whole-file binary reads and writes, a server launcher, and project
 * paths that environment variables can override.
 */
#include "testing/test_util.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace testing_util {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qorscan_test_XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so tmpl holds the real name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, since an exception leaving a
  // destructor would end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f << data;
}

// An empty file also gives "", so only Exists tells it from a missing one.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int SpawnHeadlessServer(const std::string& exe, const std::string& mode, const std::string& temp) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v(*e);
    // Matches at position 0 only: TEMP=/a is dropped, MYTEMP=/a stays.
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("TEMP=", 0) == 0 || v.rfind("XTEST=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("TEMP=" + temp);
  std::vector<char*> envp;
  // These pointers refer into env's strings, so env must not change until the spawn.
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string path = exe, arg = mode;
  char* argv[] = {path.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // Returns without waiting; the caller has to reap the child.
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return 0;
  return pid;
}

std::string BuildDir() {
  const char* d = std::getenv("QORSCAN_BUILD_DIR");
  // An empty variable counts as unset; /b becomes /b/, while the default is used unchanged.
  return d && *d ? std::string(d) + "/" : std::string(QORSCAN_DEFAULT_BUILD_DIR);
}

std::string SourceDir() {
  const char* d = std::getenv("QORSCAN_SOURCE_DIR");
  return d && *d ? std::string(d) + "/" : std::string(QORSCAN_DEFAULT_SOURCE_DIR);
}

}  // namespace testing_util
