/*
 * Keeps a supplier template's history as dated files on disk and compares two template texts line
 * by line. A save first keeps the current content if no version holds it, then replaces the
 * template, then keeps the new content. The file name is the only record of a version's time and
 * order, so writing, checking, parsing and sorting all depend on its one fixed-width form.
 */
#include "workbench/template_versions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "templates/template_text.h"
#include "workbench/template_file.h"

namespace {

// Zero padding gives 22 characters for a four-digit year and a two-digit n, so names sort as text
// in time order. IsVersionName and the offsets in ListVersions must change together with this
// format.
std::string Stamp(const platform::LocalTime& t, int n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%02d.INI", t.year, t.month, t.day,
                t.hour, t.minute, t.second, n);
  return buf;
}

// Stores `data` as a new version of the template made at `t`.
std::string Keep(const std::string& template_path, const std::string& data,
                 const platform::LocalTime& t) {
  auto& fs = *platform::Plat().fs;
  const std::string folder = VersionsFolder(template_path);
  // The folder ends in a separator, so the first parent_path only strips that and the second goes
  // up to the ".versiones" folder, which has to exist before the template's own folder inside it.
  const std::string parent = std::filesystem::path(folder).parent_path().parent_path().string();
  if (!fs.DirExists(parent)) fs.MakeDir(parent);
  if (!fs.DirExists(folder)) fs.MakeDir(folder);
  // The counter stops at 99 because a third digit would make a name that IsVersionName rejects.
  for (int n = 1; n < 100; ++n) {
    const std::string name = Stamp(t, n);
    if (fs.AnyExists(folder + name)) continue;
    fs.WriteAtomic(folder + name, data);
    return name;
  }
  throw platform::RuntimeError(Es("Demasiadas versiones en el mismo segundo en ") + folder);
}

}  // namespace

std::string VersionsFolder(const std::string& template_path) {
  const std::filesystem::path p(template_path);
  const std::string type_folder = p.parent_path().string();
  return type_folder + ".versiones/" + p.stem().string() + "/";
}

// Checks form only, so a month of 99 passes. Since just digits and dashes may precede the
// extension, an accepted name cannot lead out of the versions folder, which ReadVersion relies on.
bool IsVersionName(const std::string& name) {
  // YYYYMMDD-HHMMSS-NN.INI
  if (name.size() != 22 || name.compare(18, 4, ".INI") != 0) return false;
  for (size_t i = 0; i < 18; ++i) {
    const bool dash = i == 8 || i == 15;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

std::vector<TemplateVersion> ListVersions(const std::string& template_path) {
  auto& fs = *platform::Plat().fs;
  const std::string folder = VersionsFolder(template_path);
  std::vector<TemplateVersion> out;
  for (const std::string& name : fs.List(folder + "*.INI")) {
    if (!IsVersionName(name)) continue;
    TemplateVersion v;
    v.name = name;
    // The name check has already ensured digits at these offsets, so stoi cannot fail. The counter
    // at offset 16 is left out of the time.
    v.time = {std::stoi(name.substr(0, 4)),  std::stoi(name.substr(4, 2)),
              std::stoi(name.substr(6, 2)),  std::stoi(name.substr(9, 2)),
              std::stoi(name.substr(11, 2)), std::stoi(name.substr(13, 2))};
    v.size = fs.FileLen(folder + name);
    out.push_back(v);
  }
  // Comparing names also orders versions of the same second, whose times are equal: -03 comes
  // before -02.
  std::sort(out.begin(), out.end(),
            [](const TemplateVersion& a, const TemplateVersion& b) { return a.name > b.name; });
  return out;
}

std::string SaveTemplateVersioned(const std::string& template_path, const std::string& data,
                                  const platform::LocalTime& now) {
  auto& fs = *platform::Plat().fs;
  if (fs.FileExists(template_path)) {
    const std::string current = fs.ReadAll(template_path);
    const std::vector<TemplateVersion> kept = ListVersions(template_path);
    bool held = false;
    for (const TemplateVersion& v : kept) {
      // The size comparison comes first so that only versions of equal length are read.
      if (v.size == static_cast<int64_t>(current.size()) &&
          fs.ReadAll(VersionsFolder(template_path) + v.name) == current) {
        held = true;
        break;
      }
    }
    // This comes before the template is replaced, so a failure here leaves the template file as it
    // was. The old content is stamped with the time of this save, not with its own age.
    if (!held) Keep(template_path, current, now);
  }
  SaveWithBackup(template_path, data);
  return Keep(template_path, data, now);
}

std::string ReadVersion(const std::string& template_path, const std::string& name) {
  auto& fs = *platform::Plat().fs;
  const std::string path = VersionsFolder(template_path) + name;
  // The name is checked before the disk is asked, so "../A46123456_1.INI" is refused without a
  // lookup.
  if (!IsVersionName(name) || !fs.FileExists(path))
    throw platform::RuntimeError(Es("No existe la versión ") + name + " de " + template_path);
  return fs.ReadAll(path);
}

std::vector<DiffLine> DiffLines(const std::string& from, const std::string& to) {
  const std::vector<std::string> a = TemplateLines(from), b = TemplateLines(to);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  // Counting only lines beyond the common head stops one line from being matched twice: from "a",
  // "a" to "a" the head is 1, the tail stays 0, and one "a" is reported as removed.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  std::vector<DiffLine> out;
  for (size_t i = 0; i < head; ++i) out.push_back({' ', a[i]});
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  // Limits the table's time and memory: 2000 by 2000 lines are still compared, 2001 by 2000 are
  // not.
  if (n * m > 4'000'000) {
    for (size_t i = 0; i < n; ++i) out.push_back({'-', a[head + i]});
    for (size_t j = 0; j < m; ++j) out.push_back({'+', b[head + j]});
  } else {
    // Longest common subsequence of the middle lines, walked from the start.
    std::vector<std::vector<int>> l(n + 1, std::vector<int>(m + 1, 0));
    // Each cell holds the longest match of the lines from i and j onwards, so filling runs
    // backwards from the zero row and column at the end.
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        l[i][j] =
            a[head + i] == b[head + j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        out.push_back({' ', a[head + i]});
        ++i;
        ++j;
      } else if (i < n && (j == m || l[i + 1][j] >= l[i][j + 1])) {
        // Ties go to removal, so a changed line shows its old text before the new one.
        out.push_back({'-', a[head + i++]});
      } else {
        out.push_back({'+', b[head + j++]});
      }
    }
  }
  for (size_t k = a.size() - tail; k < a.size(); ++k) out.push_back({' ', a[k]});
  return out;
}
