#include "workbench/template_file.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/strings.h"

namespace {

constexpr size_t kMaxTemplateBytes = 1 << 20;

std::vector<std::string> Lines(const std::string& data) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < data.size()) {
    size_t e = data.find_first_of("\r\n", i);
    if (e == std::string::npos) e = data.size();
    lines.push_back(data.substr(i, e - i));
    i = e + 1;
    if (e < data.size() && data[e] == '\r' && i < data.size() && data[i] == '\n') ++i;
  }
  return lines;
}

// The section name of a line, as the profile reader takes it; false for a
// line that is no section header.
bool SectionOf(const std::string& line, std::string& name) {
  std::string t = platform::Trim(line);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  name = platform::Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The file as lines, edited key by key where the profile reader would find
// the key: the first section of the name, the first key of the name in it.
class IniLines {
 public:
  explicit IniLines(const std::string& data) : lines_(Lines(data)) {}

  std::string Get(const std::string& section, const std::string& key) const {
    size_t b, e;
    if (!Find(section, b, e)) return "";
    for (size_t i = b; i < e; ++i) {
      std::string k, v;
      if (KeyOf(lines_[i], k, v) && platform::EqualsNoCase(k, key)) return v;
    }
    return "";
  }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    size_t b, e;
    if (!Find(section, b, e)) {
      if (value.empty()) return;
      lines_.push_back("[" + section + "]");
      lines_.push_back(key + "=" + value);
      return;
    }
    size_t last = b;  // the line after the section's last non-blank line
    for (size_t i = b; i < e; ++i) {
      std::string k, v;
      if (KeyOf(lines_[i], k, v) && platform::EqualsNoCase(k, key)) {
        lines_[i] = lines_[i].substr(0, lines_[i].find('=') + 1) + value;
        return;
      }
      if (!platform::Trim(lines_[i]).empty()) last = i + 1;
    }
    if (value.empty()) return;
    lines_.insert(lines_.begin() + static_cast<long>(last), key + "=" + value);
  }

  // Removes the first key of that name in the section.
  void Remove(const std::string& section, const std::string& key) {
    size_t b, e;
    if (!Find(section, b, e)) return;
    for (size_t i = b; i < e; ++i) {
      std::string k, v;
      if (KeyOf(lines_[i], k, v) && platform::EqualsNoCase(k, key)) {
        lines_.erase(lines_.begin() + static_cast<long>(i));
        return;
      }
    }
  }

  std::string Text() const {
    std::string out;
    for (const std::string& l : lines_) out += l + "\r\n";
    return out;
  }

 private:
  static bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    std::string t = platform::Trim(line);
    size_t eq = t.find('=');
    if (t.empty() || t[0] == '[' || eq == std::string::npos) return false;
    key = platform::Trim(t.substr(0, eq));
    value = platform::Trim(t.substr(eq + 1));
    return true;
  }
  // Lines [b, e) of the first section of that name.
  bool Find(const std::string& section, size_t& b, size_t& e) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
      std::string name;
      if (!SectionOf(lines_[i], name) || !platform::EqualsNoCase(name, section)) continue;
      b = i + 1;
      e = b;
      while (e < lines_.size() && !SectionOf(lines_[e], name)) ++e;
      return true;
    }
    return false;
  }
  std::vector<std::string> lines_;
};

bool BadName(const std::string& n) {
  return platform::Trim(n).empty() || n.find_first_of("[]=\r\n", 0) != std::string::npos ||
         n.find('\0') != std::string::npos || platform::Trim(n) != n;
}
bool BadValue(const std::string& v) {
  return v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos;
}

// Sets a text key unless the file already holds that value.
void SetText(IniLines& ini, const std::string& section, const std::string& key,
             const std::string& value) {
  if (ini.Get(section, key) == platform::Trim(value)) return;
  ini.Set(section, key, value);
}

// Sets a measure unless the file's value reads as the same number.
void SetMeasure(IniLines& ini, const std::string& section, const std::string& key, double mm) {
  std::string old = ini.Get(section, key);
  if (!old.empty() && platform::IsNumericEs(old) && std::fabs(platform::CDblEs(old) - mm) < 0.005)
    return;
  ini.Set(section, key, MeasureText(mm));
}

}  // namespace

std::string MeasureText(double mm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", std::round(mm * 100) / 100);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

EditableTemplate ReadTemplateModel(const std::string& path, const std::vector<std::string>& ids) {
  EditableTemplate m;
  auto get = [&](const std::string& s, const std::string& k) {
    return platform::Trim(platform::GetProfileString(path, s, k));
  };
  m.pag_id1 = get("ID", "PAG_ID1");
  m.val_id1 = get("ID", "VAL_ID1");
  m.idioma = get("ID", "IDIOMA");
  auto number = [](const std::string& t) {
    return platform::IsNumericEs(t) ? platform::CDblEs(t) : 0;
  };
  for (int key = 1; key <= 100; ++key) {
    std::string name = get("AREAS", std::to_string(key));
    if (name.empty()) break;
    EditableArea a;
    a.name = name;
    for (const EditableAreaKey& k : kEditableAreaKeys) {
      if (k.text) {
        a.*k.text = get(name, k.key);
      } else {
        a.*k.measure = number(get(name, k.key));
      }
    }
    m.areas.push_back(a);
  }
  for (const std::string& id : ids) {
    EditableIndex t;
    t.id = id;
    for (const EditableIndexKey& k : kEditableIndexKeys) t.*k.field = get(id, k.key);
    m.indexes.push_back(t);
  }
  return m;
}

bool CheckTemplateText(const std::string& data, std::string& error) {
  if (data.size() > kMaxTemplateBytes) {
    error = Es("el archivo mide más de 1 MiB; no parece una plantilla");
    return false;
  }
  if (data.find('\0') != std::string::npos) {
    error = Es("el archivo tiene bytes nulos; no es un archivo de texto");
    return false;
  }
  int n = 0;
  for (const std::string& l : Lines(data)) {
    ++n;
    std::string t = platform::Trim(l);
    if (!t.empty() && t[0] == '[' && t.find(']') == std::string::npos) {
      error =
          Es("la línea ") + std::to_string(n) + Es(" abre una sección sin cerrarla con «]»: ") + t;
      return false;
    }
  }
  return true;
}

bool ComposeTemplate(const std::string& old, const EditableTemplate& m, std::string& out,
                     std::string& error) {
  for (const EditableArea& a : m.areas) {
    if (BadName(a.name)) {
      error =
          Es("El nombre de área «") + a.name +
          Es("» no vale: no puede estar vacío, empezar o acabar en blanco, ni tener «[», «]» o «=»");
      return false;
    }
    for (const EditableAreaKey& k : kEditableAreaKeys) {
      if (k.text && BadValue(a.*k.text)) {
        error = Es("Un valor del área ") + a.name + Es(" tiene un salto de línea");
        return false;
      }
    }
    if (a.mw <= 0 || a.mh <= 0) {
      error = Es("El área ") + a.name + Es(" no tiene anchura o altura");
      return false;
    }
  }
  for (const EditableIndex& t : m.indexes) {
    if (BadName(t.id)) {
      error = Es("El índice «") + t.id + Es("» no tiene un nombre válido");
      return false;
    }
    for (const EditableIndexKey& k : kEditableIndexKeys) {
      if (BadValue(t.*k.field)) {
        error = Es("Un valor del índice ") + t.id + Es(" tiene un salto de línea");
        return false;
      }
    }
  }
  for (const std::string* v : {&m.pag_id1, &m.val_id1, &m.idioma}) {
    if (BadValue(*v)) {
      error = Es("Un valor de [ID] tiene un salto de línea");
      return false;
    }
  }

  IniLines ini(old);
  SetText(ini, "ID", "PAG_ID1", m.pag_id1);
  SetText(ini, "ID", "VAL_ID1", m.val_id1);
  SetText(ini, "ID", "IDIOMA", m.idioma);
  for (size_t i = 0; i < m.areas.size(); ++i)
    SetText(ini, "AREAS", std::to_string(i + 1), m.areas[i].name);
  // Numbered keys past the last area would be read as areas.
  for (size_t k = m.areas.size() + 1; k <= 101; ++k) ini.Remove("AREAS", std::to_string(k));
  for (const EditableArea& a : m.areas) {
    for (const EditableAreaKey& k : kEditableAreaKeys) {
      if (k.text) {
        SetText(ini, a.name, k.key, a.*k.text);
      } else {
        SetMeasure(ini, a.name, k.key, a.*k.measure);
      }
    }
  }
  for (const EditableIndex& t : m.indexes) {
    for (const EditableIndexKey& k : kEditableIndexKeys) {
      std::string value = t.*k.field;
      // The reader drops trailing blanks of VANTES unless "~" closes them.
      if (k.field == &EditableIndex::vantes && !value.empty() &&
          (value.back() == ' ' || value.back() == '\t'))
        value += '~';
      SetText(ini, t.id, k.key, value);
    }
  }
  out = ini.Text();
  return true;
}

void SaveWithBackup(const std::string& path, const std::string& data) {
  auto& fs = *platform::Plat().fs;
  if (fs.FileExists(path)) fs.WriteAtomic(path + ".bak", fs.ReadAll(path));
  fs.WriteAtomic(path, data);
}
