// The settings table drives the reset, the start-up defaults and the masking
// of secrets: every row, whatever its type, without a list of its own.
#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/logs.h"
#include "testing/process_state.h"

namespace {

// Puts `n` into a setting's global in its type; a text gets a value unlike
// any other setting's.
void Put(const Setting& s, int n) {
  if (auto* text = std::get_if<std::string*>(&s.global))
    **text = "valor-" + std::string(s.key) + "-" + std::to_string(n);
  else if (auto* byte = std::get_if<uint8_t*>(&s.global))
    **byte = static_cast<uint8_t>(n);
  else if (auto* shrt = std::get_if<int16_t*>(&s.global))
    **shrt = static_cast<int16_t>(n);
  else if (auto* lng = std::get_if<int32_t*>(&s.global))
    **lng = n;
}

// The global as text; "" for a key that fills none.
std::string Shown(const Setting& s) {
  if (auto* text = std::get_if<std::string*>(&s.global)) return **text;
  if (auto* byte = std::get_if<uint8_t*>(&s.global)) return std::to_string(**byte);
  if (auto* shrt = std::get_if<int16_t*>(&s.global)) return std::to_string(**shrt);
  if (auto* lng = std::get_if<int32_t*>(&s.global)) return std::to_string(**lng);
  return "";
}

bool IsText(const Setting& s) { return std::holds_alternative<std::string*>(s.global); }

class SettingsTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessState(); }
  void TearDown() override { ResetProcessState(); }
};

TEST_F(SettingsTableTest, ResetGivesEveryRowItsStartValue) {
  for (const Setting& s : SettingsTable()) Put(s, 7);
  ResetSettings();
  for (const Setting& s : SettingsTable()) {
    const bool stored = !std::holds_alternative<std::monostate>(s.global);
    EXPECT_EQ(Shown(s), s.start ? s.start : (IsText(s) || !stored ? "" : "0")) << s.key;
  }
  EXPECT_EQ(PBL_RUNWAIT_MAX, 600);
}

TEST_F(SettingsTableTest, StartDefaultsFillOnlyWhatIsEmpty) {
  ApplyStartDefaults();
  EXPECT_EQ(PBL_GS_OCRMAX, 1);
  EXPECT_EQ(PBL_OCRLANG, "SPANISH");
  EXPECT_EQ(PBL_OCRVER, "ABBYY FineReader 10 Corporate Edition");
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
