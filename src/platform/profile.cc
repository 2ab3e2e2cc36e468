// Profile files are parsed once into their sections and keys and parsed again
// only when the file on disk changes (size, modification time or inode;
// a rewrite by rename always gives a new inode).
#include "platform/profile.h"

#include <sys/stat.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/platform.h"

namespace platform {

namespace {

struct Section {
  std::string name;                                 // upper-cased
  std::vector<std::pair<std::string, std::string>>  // upper-cased key, value as stored
      keys;
};

struct Parsed {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  std::vector<Section> sections;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

void Parse(const std::string& text, Parsed& out) {
  out.sections.clear();
  Section* cur = nullptr;
  size_t i = 0;
  while (i < text.size()) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string::npos) e = text.size();
    std::string line = TrimBlanks(std::string_view(text).substr(i, e - i));
    i = e + 1;
    if (e < text.size() && text[e] == '\r' && i < text.size() && text[i] == '\n') ++i;
    if (line.empty()) continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name =
          TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      out.sections.push_back(Section{UCase(name), {}});
      cur = &out.sections.back();
      continue;
    }
    if (!cur) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimBlanks(line.substr(0, eq));
    std::string value = TrimBlanks(line.substr(eq + 1));
    // One pair of enclosing quotes goes.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    cur->keys.emplace_back(UCase(key), std::move(value));
  }
}

std::map<std::string, Parsed>& Cache() {
  static std::map<std::string, Parsed> cache;
  return cache;
}

// The spelling on disk of each file asked for, kept while that file is
// there: a template read key by key costs one stat a key, not a lookup
// without regard to case each time.
std::map<std::string, std::string>& Spellings() {
  static std::map<std::string, std::string> spellings;
  return spellings;
}

// The parsed file, parsed again when it changed; nullptr when it is missing.
const Parsed* Load(const std::string& path) {
  FileSystem& fs = *Plat().fs;
  auto& spellings = Spellings();
  struct stat st;
  std::string real;
  const auto known = spellings.find(path);
  if (known != spellings.end() && stat(known->second.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    real = known->second;
  } else {
    real = fs.Resolve(path);
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Cache().erase(real);
      spellings.erase(path);
      return nullptr;
    }
    if (spellings.size() >= 512) spellings.clear();
    spellings[path] = real;
  }
  auto& cache = Cache();
  auto it = cache.find(real);
  if (it != cache.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
      it->second.size == st.st_size && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return &it->second;
  std::string text;
  try {
    text = fs.ReadAll(real);
  } catch (...) {
    cache.erase(real);
    return nullptr;
  }
  if (cache.size() >= 512) cache.clear();
  Parsed& p = cache[real];
  p.dev = st.st_dev;
  p.ino = st.st_ino;
  p.size = st.st_size;
  p.mtime = st.st_mtim;
  Parse(text, p);
  return &p;
}

const Section* FindSection(const Parsed& p, const std::string& section) {
  // The first section of that name is the one read; a later one is ignored.
  std::string u = UCase(TrimBlanks(section));
  for (const Section& s : p.sections)
    if (s.name == u) return &s;
  return nullptr;
}

}  // namespace

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, size_t max_len) {
  const Parsed* p = Load(path);
  if (!p) return "";
  const Section* s = FindSection(*p, section);
  if (!s) return "";
  std::string u = UCase(TrimBlanks(key));
  for (const auto& [k, v] : s->keys)
    if (k == u) return v.size() > max_len ? v.substr(0, max_len) : v;
  return "";
}

bool ProfileHasSection(const std::string& path, const std::string& section) {
  const Parsed* p = Load(path);
  return p && FindSection(*p, section) != nullptr;
}

std::vector<std::pair<std::string, std::string>> ProfileSectionEntries(const std::string& path,
                                                                       const std::string& section) {
  std::vector<std::pair<std::string, std::string>> out;
  const Parsed* p = Load(path);
  const Section* s = p ? FindSection(*p, section) : nullptr;
  if (!s) return out;
  for (const auto& [k, v] : s->keys) {
    bool seen = false;
    for (const auto& o : out) seen = seen || o.first == k;
    if (!seen) out.emplace_back(k, v);
  }
  return out;
}

void ClearProfileCache() {
  Cache().clear();
  Spellings().clear();
}

}  // namespace platform
