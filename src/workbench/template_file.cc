#include "workbench/template_file.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <unordered_map>
#include <utility>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/strings.h"

namespace {

// The section name of a line, as the profile reader takes it; false for a
// line that is no section header.
bool SectionOf(const std::string& line, std::string& name) {
  std::string t = platform::Trim(line);
  if (t.empty() || t[0] != '[') return false;
  // The name starts at position 1, so its length is close - 1: "[ID]" has close 3 and gives two
  // characters. Without a "]" the rest of the line is the name.
  size_t close = t.find(']');
  name = platform::Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The file as lines, edited key by key where the profile reader would find
// the key: the first section of the name, the first key of the name in it.
// The lines are a linked list and the sections and keys are indexed once,
// so a line is added or removed without moving the others, and a rewrite
// costs the size of the file and of the model, not their product.
class IniLines {
 public:
  explicit IniLines(const std::string& data) {
    nodes_.push_back({"", 0, 0});  // the list's head and end
    size_t* section_end = nullptr;
    std::string section;
    for (const std::string& line : TemplateLines(data)) {
      const size_t n = InsertAfter(nodes_[0].prev, line);
      std::string name, k, v;
      if (SectionOf(line, name)) {
        // A later section of a name the reader already found is not read.
        section = platform::UCase(name);
        auto [it, fresh] = sections_.try_emplace(section, n);
        section_end = fresh ? &it->second : nullptr;
      } else if (section_end != nullptr && !platform::Trim(line).empty()) {
        *section_end = n;
        if (KeyOf(line, k, v)) keys_[KeyId(section, k)].push_back(n);
      }
    }
  }

  std::string Get(const std::string& section, const std::string& key) const {
    auto k = keys_.find(KeyId(platform::UCase(section), key));
    if (k == keys_.end() || k->second.empty()) return "";
    std::string name, value;
    KeyOf(nodes_[k->second.front()].text, name, value);
    return value;
  }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    const std::string s = platform::UCase(section);
    std::vector<size_t>& lines = keys_[KeyId(s, key)];
    if (!lines.empty()) {
      std::string& line = nodes_[lines.front()].text;
      line = line.substr(0, line.find('=') + 1) + value;
      return;
    }
    if (value.empty()) return;
    auto it = sections_.find(s);
    if (it == sections_.end())  // a new section at the end of the file
      it = sections_.emplace(s, InsertAfter(nodes_[0].prev, "[" + section + "]")).first;
    // After the section's last non-blank line, which it then is.
    it->second = InsertAfter(it->second, key + "=" + value);
    lines.push_back(it->second);
  }

  // Removes the first key of that name in the section.
  void Remove(const std::string& section, const std::string& key) {
    const std::string s = platform::UCase(section);
    auto k = keys_.find(KeyId(s, key));
    if (k == keys_.end() || k->second.empty()) return;
    const size_t n = k->second.front();
    k->second.erase(k->second.begin());
    size_t& end = sections_.at(s);
    if (end == n) {  // the section now ends at its previous non-blank line (or its header)
      end = nodes_[n].prev;
      while (platform::Trim(nodes_[end].text).empty()) end = nodes_[end].prev;
    }
    nodes_[nodes_[n].prev].next = nodes_[n].next;
    nodes_[nodes_[n].next].prev = nodes_[n].prev;
  }

  std::string Text() const {
    std::string out;
    for (size_t i = nodes_[0].next; i != 0; i = nodes_[i].next) out += nodes_[i].text + "\r\n";
    return out;
  }

 private:
  struct Node {
    std::string text;
    size_t prev, next;
  };

  static bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    std::string t = platform::Trim(line);
    size_t eq = t.find('=');
    if (t.empty() || t[0] == '[' || eq == std::string::npos) return false;
    key = platform::Trim(t.substr(0, eq));
    value = platform::Trim(t.substr(eq + 1));
    return true;
  }
  // A key within its section (names hold no line end).
  static std::string KeyId(const std::string& upper_section, const std::string& key) {
    return upper_section + '\n' + platform::UCase(key);
  }
  size_t InsertAfter(size_t at, const std::string& text) {
    const size_t n = nodes_.size(), next = nodes_[at].next;
    nodes_.push_back({text, at, next});
    nodes_[at].next = n;
    nodes_[next].prev = n;
    return n;
  }

  std::vector<Node> nodes_;
  // Each section read (the first of its name) and its last non-blank line
  // (its header when it has none): where its new keys go.
  std::unordered_map<std::string, size_t> sections_;
  std::unordered_map<std::string, std::vector<size_t>> keys_;  // the lines of each key, in order
};

// A name is used both as a section header and as a value in [AREAS]. Outer blanks are refused
// because reading trims them and the name would come back different.
bool BadName(const std::string& n) {
  return platform::Trim(n).empty() || n.find_first_of("[]=\r\n", 0) != std::string::npos ||
         n.find('\0') != std::string::npos || platform::Trim(n) != n;
}
// A line end inside a value would start a new line and could add a key of its own. A NUL would
// make CheckTemplateText refuse the file the next time.
bool BadValue(const std::string& v) {
  return v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos;
}

// Sets a text key unless the file already holds that value.
void SetText(IniLines& ini, const std::string& section, const std::string& key,
             const std::string& value) {
  // Get returns trimmed text, so the new value is trimmed for the comparison too: "Total " against
  // a stored "Total" leaves the line alone.
  if (ini.Get(section, key) == platform::Trim(value)) return;
  ini.Set(section, key, value);
}

// Sets a measure unless the file's value reads as the same number.
void SetMeasure(IniLines& ini, const std::string& section, const std::string& key, double mm) {
  // The tolerance is half of the last decimal MeasureText writes. A stored "15,50" stays as
  // written for 15.5 but is replaced for 15.51. A missing or non-numeric value is replaced as
  // well.
  std::string old = ini.Get(section, key);
  if (!old.empty() && platform::IsNumericEs(old) && std::fabs(platform::CDblEs(old) - mm) < 0.005)
    return;
  ini.Set(section, key, MeasureText(mm));
}

}  // namespace

std::string MeasureText(double mm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", std::round(mm * 100) / 100);
  // The decimal point stops the removal of zeros, so 30 goes from "30.00" to "30." and then "30"
  // without losing its own zero.
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // -0.001 rounds to negative zero, which prints as "-0.00" and would otherwise be stored as "-0".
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
  std::string text = ini.Text();
  // The workbench would not open it again.
  if (text.size() > kMaxTemplateBytes) {
    error = Es("La plantilla guardada mediría más de 1 MiB; no se guarda");
    return false;
  }
  out = std::move(text);
  return true;
}

void SaveWithBackup(const std::string& path, const std::string& data) {
  auto& fs = *platform::Plat().fs;
  // The copy is made before the file is replaced, so a failure here leaves the original in place.
  // Only one earlier version is kept, and a new file gets no copy.
  if (fs.FileExists(path)) fs.WriteAtomic(path + ".bak", fs.ReadAll(path));
  fs.WriteAtomic(path, data);
}
