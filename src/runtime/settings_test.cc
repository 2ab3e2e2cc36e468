// The settings table drives the reset, the start-up defaults and the masking
// of secrets: every row, whatever its type, without a list of its own.
#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/logs.h"
#include "testing/process_state.h"

namespace {

// Puts `n` into a setting's global in its type; a text gets a value unlike
// any other setting's.
void Put(const Setting& s, int n) {
  if (auto* text = std::get_if<std::string Settings::*>(&s.member))
    settings.*(*text) = "valor-" + std::string(s.key) + "-" + std::to_string(n);
  else if (auto* byte = std::get_if<uint8_t Settings::*>(&s.member))
    settings.*(*byte) = static_cast<uint8_t>(n);
  else if (auto* shrt = std::get_if<int16_t Settings::*>(&s.member))
    settings.*(*shrt) = static_cast<int16_t>(n);
  else if (auto* lng = std::get_if<int32_t Settings::*>(&s.member))
    settings.*(*lng) = n;
}

// The global as text; "" for a key that fills none.
std::string Shown(const Setting& s) {
  if (auto* text = std::get_if<std::string Settings::*>(&s.member)) return settings.*(*text);
  if (auto* byte = std::get_if<uint8_t Settings::*>(&s.member))
    return std::to_string(settings.*(*byte));
  if (auto* shrt = std::get_if<int16_t Settings::*>(&s.member))
    return std::to_string(settings.*(*shrt));
  if (auto* lng = std::get_if<int32_t Settings::*>(&s.member))
    return std::to_string(settings.*(*lng));
  return "";
}

class SettingsTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessState(); }
  void TearDown() override { ResetProcessState(); }
};

TEST_F(SettingsTableTest, ResetAndTheScopeGuardPutEveryRowBack) {
  std::vector<std::string> defaults;
  for (const Setting& s : SettingsTable()) defaults.push_back(Shown(s));
  {
    ScopedSettings guard;
    for (const Setting& s : SettingsTable()) Put(s, 5);
  }
  for (size_t i = 0; i < defaults.size(); ++i)
    EXPECT_EQ(Shown(SettingsTable()[i]), defaults[i]) << SettingsTable()[i].key;
  for (const Setting& s : SettingsTable()) Put(s, 7);
  ResetSettings();
  for (size_t i = 0; i < defaults.size(); ++i)
    EXPECT_EQ(Shown(SettingsTable()[i]), defaults[i]) << SettingsTable()[i].key;
  EXPECT_EQ(settings.child_wait_seconds, 600);
}

TEST_F(SettingsTableTest, StartDefaultsFillOnlyWhatIsEmpty) {
  ApplyStartDefaults();
  EXPECT_EQ(settings.engine_batch_size, 1);
  EXPECT_EQ(settings.engine_language, "SPANISH");
  EXPECT_EQ(settings.engine_window_title, "ABBYY FineReader 10 Corporate Edition");
  for (const Setting& s : SettingsTable()) Put(s, 3);
  ApplyStartDefaults();
  for (const Setting& s : SettingsTable()) {
    const std::string before = Shown(s);
    Put(s, 3);
    EXPECT_EQ(before, Shown(s)) << s.key;
  }
}

// Each key as a settings line and as "key=value": the values of the secret
// rows, and only those, are masked.
TEST_F(SettingsTableTest, TheSecretRowsAndOnlyThoseAreMasked) {
  for (const Setting& s : SettingsTable()) {
    const std::string value = "valor-" + std::string(s.key);
    for (const std::string& text :
         {std::string(s.key) + "  " + value + "\r\n", std::string(s.key) + "=" + value + ";"}) {
      const bool masked = MaskSecrets(text).find(value) == std::string::npos;
      EXPECT_EQ(masked, s.secret) << text;
    }
  }
  for (const char* key : {"TCP_PASS", "MOVE_PWD", "PGPASSWORD", "PGPASSFILE"}) {
    ASSERT_NE(FindSetting(key), nullptr) << key;
    EXPECT_TRUE(FindSetting(key)->secret) << key;
  }
}

}  // namespace
