// The environment file ENTORNO.INI: fixed columns, key in characters 1 to 10,
// value from character 11. Every key the server knows is one row of the
// settings table (runtime/settings.cc), walked by the loader; the rules
// applied after the whole file is read (defaults, folders) are columns of the
// same rows.
#include "config/entorno.h"

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"

namespace {

const char* const kLabel = "Cargar_ENTORNO";
// Each line read, as a notice, when TEST is 999 or more.
constexpr char kLineNoticeLabel[] = " : FPBL0010_CARGAR_ENTORNO";

// Keys that libpq reads from the environment: the server keeps them in its
// own environment (a secret one too) for libpq.
bool IsLibpqKey(const std::string& upper_key) { return upper_key.rfind("PG", 0) == 0; }

// A key longer than the ten key columns (MULTISERVIDOR) is written whole at
// the start of its line, followed by a blank and its value.
const Setting* LongKeyAt(const std::string& line) {
  for (const Setting& s : SettingsTable()) {
    const size_t n = std::char_traits<char>::length(s.key);
    if (n <= 10 || line.size() < n || platform::UCase(line.substr(0, n)) != s.key) continue;
    if (line.size() == n || line[n] == ' ' || line[n] == '\t') return &s;
  }
  return nullptr;
}

// Converts and stores one value; throws RuntimeError when it does not fit.
void Store(const Setting& s, const std::string& value) {
  if (std::holds_alternative<std::monostate>(s.member)) return;  // passed on, not stored
  switch (s.conv) {
    case SettingConv::kAsWritten:
      settings.*std::get<std::string Settings::*>(s.member) = value;
      break;
    case SettingConv::kTrimmed:
      settings.*std::get<std::string Settings::*>(s.member) = platform::Trim(value);
      break;
    case SettingConv::kNumberText:
      settings.*std::get<std::string Settings::*>(s.member) =
          platform::NumberText(platform::Val(value));
      break;
    case SettingConv::kByte:
      settings.*std::get<uint8_t Settings::*>(s.member) = platform::ToByte(platform::Val(value));
      break;
    case SettingConv::kShort:
      settings.*std::get<int16_t Settings::*>(s.member) = platform::ToInt16(platform::Val(value));
      break;
    case SettingConv::kShortLocale:
      settings.*std::get<int16_t Settings::*>(s.member) =
          platform::ToInt16(platform::CDblEs(value));
      break;
    case SettingConv::kSeconds: {
      double v = platform::RoundHalfEven(platform::Val(value));
      const auto member = std::get<int32_t Settings::*>(s.member);
      int32_t& g = settings.*member;
      if (v >= 1)
        g = v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(v);
      else
        g = Settings{}.*member;
      break;
    }
  }
}

std::string* TextOf(const Setting& s) {
  auto p = std::get_if<std::string Settings::*>(&s.member);
  return p ? &(settings.**p) : nullptr;
}

void ApplyAfterReading() {
  for (const Setting& s : SettingsTable()) {
    std::string* text = TextOf(s);
    if (text && s.if_empty && platform::Trim(*text).empty()) *text = s.if_empty;
  }
  for (const Setting& s : SettingsTable()) {
    std::string* text = TextOf(s);
    if (!text) continue;
    if (s.folder && !text->empty()) {
      // A value of blanks stays as it is: only a non-empty trimmed value is a folder.
      std::string t = platform::Trim(*text);
      *text = t.empty() ? t : platform::WithTrailingSep(t);
    } else if (s.copy_from && text->empty()) {
      if (const Setting* from = FindSetting(s.copy_from)) *text = *TextOf(*from);
    }
  }
}

}  // namespace

bool LoadEnvironmentFile() {
  constexpr char kFailureLabel[] = "Error_FPBL0010_CARGAR_ENTORNO_INI:";
  return RunReported(kFailureLabel, false, [&] {
    // Whether from this file or the service's environment, the secrets
    // never reach a child.
    for (const Setting& s : SettingsTable())
      if (s.secret) platform::KeepFromChildren(s.key);
    std::string data = platform::Plat().fs->ReadAll(server_state.program_folder + "ENTORNO.INI");
    size_t i = 0;
    while (i < data.size()) {
      size_t e = data.find_first_of("\r\n", i);
      if (e == std::string::npos) e = data.size();
      std::string line = data.substr(i, e - i);
      i = e + 1;
      if (e < data.size() && data[e] == '\r' && i < data.size() && data[i] == '\n') ++i;

      if (line.size() < 2 || line[0] == '#') continue;
      std::string key, value;
      if (line.size() <= 10) {
        key = platform::Trim(line);
      } else {
        key = platform::Trim(line.substr(0, 10));
        value = line.substr(10);
      }
      if (const Setting* long_key = LongKeyAt(line)) {
        key = long_key->key;
        value = line.substr(key.size());
      }
      std::string upper = platform::UCase(key);
      const Setting* setting = FindSetting(upper);
      bool secret = setting && setting->secret;
      std::string shown_value = secret ? "****" : value;
      std::string shown_line = secret && line.size() > 10 ? line.substr(0, 10) + "****" : line;
      std::string text = "W_Var(" + key + "), W_Val(" + shown_value + ")Linea->" + shown_line;
      AddTraceLine(kLabel, 0, text);
      if (platform::Val(settings.trace_all) >= 999)
        ReportError(text, kNoticeStyle, kLineNoticeLabel);

      // Child processes inherit the settings, but never the passwords; the
      // server keeps libpq's for libpq.
      if (!secret || IsLibpqKey(upper)) platform::SetEnv(IsLibpqKey(upper) ? upper : key, value);

      if (setting) Store(*setting, value);
    }
    ApplyAfterReading();
    AddTraceLine(kLabel, 1, "PBL_MOVE_SVR(" + settings.move_server + ")");
    AddTraceLine(kLabel, 1, "PBL_MOVE_ID(" + settings.move_id + ")");
    AddTraceLine(kLabel, 1, "PBL_PATH_SCAN2PDF(" + settings.work_queue_folder + ")");
    AddTraceLine(kLabel, 1, "PBL_PATH_SCAN2BD(" + settings.connection_log_folder + ")");
    return true;
  });
}
