#include "probe/check.h"

#include <algorithm>
#include <exception>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "probe/in_process.h"

namespace {

std::string Utf8(const std::string& cp1252) { return platform::Cp1252ToUtf8(cp1252); }

void Count(CheckReport& r, const CheckDocument& d) {
  for (const CheckField& f : d.fields) (f.right ? r.right : r.wrong)++;
  if (d.fields.empty() && !d.error.empty()) r.wrong++;
}

}  // namespace

bool ParseExpected(const std::string& data, std::vector<std::pair<std::string, std::string>>& out,
                   std::string& error) {
  out.clear();
  size_t start = 0, n = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    start = end + 1;
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (platform::Trim(line).empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || platform::Trim(line.substr(0, eq)).empty()) {
      error = Es("la línea ") + std::to_string(n) + Es(" no tiene la forma ID=valor: ") + line;
      return false;
    }
    out.emplace_back(platform::Trim(line.substr(0, eq)), line.substr(eq + 1));
  }
  return true;
}

std::string ExpectedPath(const std::string& index_path) {
  std::string base = index_path;
  if (base.size() > 4 && platform::EqualsNoCase(base.substr(base.size() - 4), ".idx"))
    base.resize(base.size() - 4);
  return base + ".esperado";
}

CheckReport CheckFolder(const std::string& folder) {
  auto& fs = *platform::Plat().fs;
  CheckReport r;
  r.folder = folder;
  std::vector<std::string> names = fs.List(folder + "*.idx");
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string idx = folder + name;
    const std::string expected_path = ExpectedPath(idx);
    if (!fs.FileExists(expected_path)) continue;
    CheckDocument d;
    d.name = name;
    std::vector<std::pair<std::string, std::string>> expected;
    std::string error;
    try {
      if (!ParseExpected(fs.ReadAll(expected_path), expected, error))
        d.error = expected_path + ": " + error;
    } catch (const std::exception& e) {
      d.error = Es("No se pudo leer ") + expected_path + ": " + platform::ErrorText(e);
    }
    ProbeReport report;
    if (d.error.empty() && !ReadInProcess({idx, "", "", ""}, report, error)) d.error = error;
    if (d.error.empty()) {
      for (const auto& [id, value] : expected) {
        CheckField f;
        f.id = id;
        f.expected = value;
        bool found = false;
        for (const ProbeIndex& p : report.indexes) {
          if (!platform::EqualsNoCase(p.id, id)) continue;
          found = true;
          if (p.written) f.got = p.written_value;
          break;
        }
        f.right = found && f.got == f.expected;
        if (!found) f.got = Es("(no es un índice del documento)");
        d.fields.push_back(f);
      }
    }
    Count(r, d);
    r.docs.push_back(std::move(d));
  }
  return r;
}

std::string CheckText(const CheckReport& r) {
  std::string o;
  auto line = [&o](const std::string& cp1252) { o += Utf8(cp1252) + "\n"; };
  line("Carpeta: " + r.folder);
  for (const CheckDocument& d : r.docs) {
    line("");
    line("Documento " + d.name);
    if (!d.error.empty()) line("  ERROR: " + d.error);
    for (const CheckField& f : d.fields) {
      if (f.right)
        line("  bien  " + f.id + "=" + f.got);
      else
        line("  MAL   " + f.id + Es(": se esperaba «") + f.expected + Es("» y se leyó «") + f.got +
             Es("»"));
    }
  }
  line("");
  if (r.docs.empty())
    line(Es("Ningún documento de la carpeta tiene valores esperados (.esperado)."));
  line("Total: " + std::to_string(r.right) + " campos bien, " + std::to_string(r.wrong) +
       " mal, en " + std::to_string(r.docs.size()) + " documentos.");
  return o;
}
