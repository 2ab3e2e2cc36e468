#include "work_queue/queue.h"

#include <exception>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

QueueScanResult ScanQueue(const std::string& state, const std::string& error_label,
                          const QueueHandler& handle) {
  QueueScanResult result;
  platform::FileSystem& fs = *platform::Plat().fs;
  std::vector<std::string> names;
  try {
    names = fs.List(PBL_PATH_SCAN2PDF + "*" + state);
  } catch (const std::exception& e) {
    Err_Add(e.what(), 16, error_label);
    return result;
  }
  result.listed = static_cast<int>(names.size());
  for (const std::string& name : names) {
    QueueDoc doc;
    doc.name = name;
    doc.base = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
    doc.state_path = PBL_PATH_SCAN2PDF + name;
    doc.index_path = PBL_PATH_SCAN2PDF + doc.base + ".idx";
    const DocumentLogScope about(doc.base);
    try {
      if (!fs.FileExists(doc.state_path) || !fs.FileExists(doc.index_path)) continue;
      ++result.handled;
      if (!handle(doc)) ++result.failed;
    } catch (const std::exception& e) {
      ++result.failed;
      Err_Add(e.what(), 16, error_label);
    }
  }
  return result;
}

bool AdvanceDocument(const std::string& base, const std::string& from, const std::string& to) {
  platform::FileSystem& fs = *platform::Plat().fs;
  const std::string current = PBL_PATH_SCAN2PDF + base + from;
  const std::string next = PBL_PATH_SCAN2PDF + base + to;
  if (!fs.FileExists(current)) return false;
  if (fs.FileExists(next)) fs.Delete(next);
  fs.Rename(current, next);
  return true;
}
