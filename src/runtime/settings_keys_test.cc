// The keys of ENTORNO.INI are a contract with the tools that write the file:
// this table pins every key with its conversion, the type it is stored in,
// its value before the file is read and its after-reading rules, in the
// loader's order. A change here is a change that other tools see.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "runtime/settings.h"
#include "testing/process_state.h"

namespace {

enum class Stored { kNotStored, kString, kUint8, kInt16, kInt32 };

struct PinnedKey {
  const char* key;
  SettingConv conv;
  Stored stored;
  const char* reset;  // the stored value after a reset, as text; nullptr = not stored
  const char* if_empty;
  const char* at_start;
  bool folder;
  const char* copy_from;
  bool secret;
};

using enum SettingConv;
using enum Stored;

// clang-format off
const PinnedKey kPinned[] = {
    {"TEST", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"FINE_END", kTrimmed, kString, "", "600", nullptr, false, nullptr, false},
    {"OCR_!UTF8", kByte, kUint8, "0", nullptr, nullptr, false, nullptr, false},
    {"OCRSESION", kNumberText, kString, "", "1", nullptr, false, nullptr, false},
    {"QORP", kByte, kUint8, "0", nullptr, nullptr, false, nullptr, false},
    {"OCRVER", kTrimmed, kString, "", nullptr, "ABBYY FineReader 10 Corporate Edition", false, nullptr, false},
    {"OCRLANG", kTrimmed, kString, "", nullptr, "SPANISH", false, nullptr, false},
    {"OCRMODO", kByte, kUint8, "0", nullptr, nullptr, false, nullptr, false},
    {"OCRNOMERGE", kNumberText, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GS_OCRMAX", kShort, kInt16, "0", nullptr, "1", false, nullptr, false},
    {"GS_OCRDIR", kTrimmed, kString, "", nullptr, nullptr, true, nullptr, false},
    {"GS_OCRF", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"DSCAN2PDF", kAsWritten, kString, "", nullptr, nullptr, true, nullptr, false},
    {"DSCAN2BD", kAsWritten, kString, "", nullptr, nullptr, true, nullptr, false},
    {"PLAFAC", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"XW_LISIND", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GI_DOCU", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"WEB", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"EMPRESA", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"TCP_SERV", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"TCP_PORT", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"TCP_USU", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"TCP_PASS", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, true},
    {"MOVE_SVR", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"MOVE_ID", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"RUNWAITMAX", kSeconds, kInt32, "600", nullptr, nullptr, false, nullptr, false},
    {"MULTISERVIDOR", kByte, kUint8, "0", nullptr, nullptr, false, nullptr, false},
    {"ARRIENDO", kSeconds, kInt32, "60", nullptr, nullptr, false, nullptr, false},
    {"OCRALINEA", kNumberText, kString, "1", "1", nullptr, false, nullptr, false},
    {"OCRCORRIGE", kNumberText, kString, "1", "1", nullptr, false, nullptr, false},
    {"LEERQR", kNumberText, kString, "1", "1", nullptr, false, nullptr, false},
    {"OCRPALABRA", kNumberText, kString, "1", "1", nullptr, false, nullptr, false},
    {"FTPWEB", kTrimmed, kString, "", nullptr, nullptr, true, nullptr, false},
    {"QORPLENK", kTrimmed, kString, "", nullptr, nullptr, false, nullptr, false},
    {"OCR2SVR", kTrimmed, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GS_DIMP", kTrimmed, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GESTORIA", kTrimmed, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GDECIMAL", kTrimmed, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GOPCINI", kTrimmed, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GS_OCRNV", kTrimmed, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GS_OCRL", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GS_LSDINI", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GS_LANG", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GS_BASE", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"MOVE_USR", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"MOVE_PWD", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, true},
    {"DEFPLAFAC", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"TRAYD_PRO", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"TRAYD_OK", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"TRAYD_ERR", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"TRAYD_DEL", kAsWritten, kString, "", nullptr, nullptr, false, nullptr, false},
    {"GRID_DOCU", kAsWritten, kString, "", "M_FACTURAS_RECIBIDAS", nullptr, false, nullptr, false},
    {"WEB_DIRID", kAsWritten, kString, "", nullptr, nullptr, true, nullptr, false},
    {"API_DIRID", kAsWritten, kString, "", nullptr, nullptr, true, "WEB_DIRID", false},
    {"DSCANTRAYS", kAsWritten, kString, "", nullptr, nullptr, true, nullptr, false},
    {"GS_LOCAL", kShort, kInt16, "0", nullptr, nullptr, false, nullptr, false},
    {"GS_GRID", kShortLocale, kInt16, "0", nullptr, nullptr, false, nullptr, false},
    {"OCR_ACTIVO", kShortLocale, kInt16, "0", nullptr, nullptr, false, nullptr, false},
    {"PGPASSWORD", kAsWritten, kNotStored, nullptr, nullptr, nullptr, false, nullptr, true},
    {"PGPASSFILE", kAsWritten, kNotStored, nullptr, nullptr, nullptr, false, nullptr, true},
};
// clang-format on

std::string Text(const std::string& s) { return s; }
template <typename T>
std::string Text(T n) {
  return std::to_string(n);
}

Stored StoredAs(const Setting& s) {
  return std::visit(
      [](auto target) {
        using T = decltype(target);
        if constexpr (std::is_same_v<T, std::string Settings::*>) return kString;
        if constexpr (std::is_same_v<T, uint8_t Settings::*>) return kUint8;
        if constexpr (std::is_same_v<T, int16_t Settings::*>) return kInt16;
        if constexpr (std::is_same_v<T, int32_t Settings::*>) return kInt32;
        return kNotStored;
      },
      s.member);
}

std::string ResetValue(const Setting& s) {
  return std::visit(
      [](auto target) -> std::string {
        if constexpr (std::is_member_object_pointer_v<decltype(target)>)
          return Text(settings.*target);
        else
          return "";
      },
      s.member);
}

std::string Or(const char* text) { return text ? text : "(ninguno)"; }

TEST(SettingsKeys, EveryKeyKeepsItsConversionTypeAndDefaults) {
  ResetProcessState();
  const auto table = SettingsTable();
  ASSERT_EQ(table.size(), std::size(kPinned));
  for (size_t i = 0; i < table.size(); ++i) {
    const Setting& s = table[i];
    const PinnedKey& p = kPinned[i];
    SCOPED_TRACE(p.key);
    EXPECT_STREQ(s.key, p.key);
    EXPECT_EQ(s.conv, p.conv);
    EXPECT_EQ(StoredAs(s), p.stored);
    if (p.reset) {
      EXPECT_EQ(ResetValue(s), p.reset);
    }
    EXPECT_EQ(Or(s.if_empty), Or(p.if_empty));
    EXPECT_EQ(Or(s.at_start), Or(p.at_start));
    EXPECT_EQ(s.folder, p.folder);
    EXPECT_EQ(Or(s.copy_from), Or(p.copy_from));
    EXPECT_EQ(s.secret, p.secret);
  }
}

}  // namespace
