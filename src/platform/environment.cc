#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

extern char** environ;

namespace platform {

std::string GetEnv(const std::string& name) {
  const char* v = getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

bool HasEnv(const std::string& name) { return getenv(name.c_str()) != nullptr; }

bool SetEnv(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
      value.find('\0') != std::string::npos)
    return false;
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

void UnsetEnv(const std::string& name) {
  if (!name.empty() && name.find('=') == std::string::npos) unsetenv(name.c_str());
}

namespace {
std::vector<std::string>& KeptFromChildren() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace

void KeepFromChildren(const std::string& name) {
  auto& names = KeptFromChildren();
  for (const auto& n : names)
    if (n == name) return;
  names.push_back(name);
}

namespace {
std::vector<std::pair<std::string, std::string>>& GivenToChildren() {
  static std::vector<std::pair<std::string, std::string>> given;
  return given;
}
}  // namespace

void GiveToChildren(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return;
  for (auto& g : GivenToChildren()) {
    if (g.first == name) {
      g.second = value;
      return;
    }
  }
  GivenToChildren().emplace_back(name, value);
}

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool kept = false;
    for (const auto& n : KeptFromChildren()) kept = kept || n == name;
    for (const auto& g : GivenToChildren()) kept = kept || g.first == name;
    if (!kept) out.push_back(std::move(entry));
  }
  for (const auto& g : GivenToChildren()) out.push_back(g.first + "=" + g.second);
  return out;
}

std::string ExePath() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return std::string();
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string ProgramFolder() {
  std::string exe = ExePath();
  size_t p = exe.rfind('/');
  return p == std::string::npos ? std::string("./") : exe.substr(0, p + 1);
}

int CurrentPid() { return static_cast<int>(getpid()); }

std::string TempFolder() {
  std::string t = GetEnv("TEMP");
  if (t.empty()) t = GetEnv("TMPDIR");
  if (t.empty()) t = "/tmp/";
  if (t.back() != '/' && t.back() != '\\') t.push_back('/');
  return t;
}

std::string UserFolder() { return GetEnv("HOME"); }

std::string HostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return buf;
}

}  // namespace platform
