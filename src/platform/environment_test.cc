#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/strings.h"

namespace platform {
namespace {

// Restores an environment variable at the end of a test.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name), had_(HasEnv(name)), value_(GetEnv(name)) {}
  ~SavedEnv() {
    if (had_)
      SetEnv(name_, value_);
    else
      UnsetEnv(name_);
  }

 private:
  std::string name_;
  bool had_;
  std::string value_;
};

TEST(EnvironmentTest, TempFolderFallsBackInOrder) {
  SavedEnv temp("TEMP"), tmpdir("TMPDIR");
  struct Case {
    const char* temp;    // nullptr = unset
    const char* tmpdir;  // nullptr = unset
    const char* folder;
  } cases[] = {
      {"/srv/t", "/x", "/srv/t/"},        {"/srv/t/", nullptr, "/srv/t/"},
      {nullptr, "/var/tmp", "/var/tmp/"}, {"", "/var/tmp", "/var/tmp/"},
      {nullptr, nullptr, "/tmp/"},
  };
  for (const Case& c : cases) {
    if (c.temp)
      SetEnv("TEMP", c.temp);
    else
      UnsetEnv("TEMP");
    if (c.tmpdir)
      SetEnv("TMPDIR", c.tmpdir);
    else
      UnsetEnv("TMPDIR");
    EXPECT_EQ(TempFolder(), c.folder)
        << (c.temp ? c.temp : "-") << " " << (c.tmpdir ? c.tmpdir : "-");
  }
}

TEST(EnvironmentTest, SetGetAndIdentity) {
  SavedEnv v("QS_ENV_TEST");
  EXPECT_TRUE(SetEnv("QS_ENV_TEST", "  con blancos "));
  EXPECT_EQ(GetEnv("QS_ENV_TEST"), "  con blancos ");
  EXPECT_FALSE(SetEnv("", "x"));
  EXPECT_FALSE(SetEnv("GS_OCRDIR=", "c:\\ocr"));
  UnsetEnv("QS_ENV_TEST");
  EXPECT_FALSE(HasEnv("QS_ENV_TEST"));
  EXPECT_EQ(GetEnv("QS_ENV_TEST"), "");

  EXPECT_TRUE(EndsWith(ExePath(), "/platform_test"));
  EXPECT_EQ(ProgramFolder() + "platform_test", ExePath());
  EXPECT_GT(CurrentPid(), 0);
}

// A variable given to children replaces the server's own value in their
// environment only; kept variables stay out.
TEST(EnvironmentTest, ChildrenGetTheGivenValues) {
  SavedEnv given("QS_ENV_GIVEN"), kept("QS_ENV_KEPT");
  SetEnv("QS_ENV_GIVEN", "del servidor");
  SetEnv("QS_ENV_KEPT", "secreto");
  KeepFromChildren("QS_ENV_KEPT");
  GiveToChildren("QS_ENV_GIVEN", "primero");
  GiveToChildren("QS_ENV_GIVEN", "para los hijos");
  int given_entries = 0;
  for (const std::string& e : ChildEnvironment()) {
    EXPECT_FALSE(e.starts_with("QS_ENV_KEPT=")) << e;
    if (e.starts_with("QS_ENV_GIVEN=")) {
      ++given_entries;
      EXPECT_EQ(e, "QS_ENV_GIVEN=para los hijos");
    }
  }
  EXPECT_EQ(given_entries, 1);
  EXPECT_EQ(GetEnv("QS_ENV_GIVEN"), "del servidor");
}

}  // namespace
}  // namespace platform
