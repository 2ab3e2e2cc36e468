#include "config/text_helpers.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "testing/config_fixture.h"

namespace {

using testing_util::ReadFile;
using testing_util::WriteFile;

TEST(TextHelpersTest, PathFileExt) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {
      {"c:\\dir\\file.txt", "c:\\dir\\", "file", "txt"},
      {"c:\\dir\\a.b.YAo", "c:\\dir\\", "a", "b.YAo"},  // split at the first "."
      {"file.txt", "", "file", "txt"},
      {"c:\\dir\\noext", "c:\\dir\\", "noext", ""},
      {"c:\\dir\\.cfg", "c:\\dir\\", ".cfg", "cfg"},
      {"c:\\dir\\file.", "c:\\dir\\", "file", ""},
      {"c:\\dir.x\\file", "c:\\dir.x\\", "file", ""},
      {"", "", "", ""},
      {"/srv/cola/doc_01.YAo", "/srv/cola/", "doc_01", "YAo"},
      {"/srv\\mixto/a.jpg", "/srv\\mixto/", "a", "jpg"},  // the last separator of either kind
      {"/srv/cola/", "/srv/cola/", "", ""},
  };
  for (const Case& c : cases) {
    std::string folder = "x", name = "x", ext = "x";
    EXPECT_TRUE(SplitPath(c.path, folder, name, ext)) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

using TextFileTest = ConfigTest;

TEST_F(TextFileTest, Utf8FileToText) {
  struct Case {
    std::string utf8, text;
  } cases[] = {
      {"", "\r\n"},
      {"a\xC3\xB1o 5\xE2\x82\xAC", "a\xF1o 5\x80\r\n"},
      {"\xEF\xBB\xBFl\xC3\xADnea 1\r\nl\xC3\xADnea 2\n", "?l\xEDnea 1\r\nl\xEDnea 2\n\r\n"},
      {"\xE6\x97\xA5 \xFF", "? ?\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(tmp_ / "p.txt", c.utf8);
    ConvertUtf8File(tmp_ / "P.TXT", tmp_ / "p.ansi");
    EXPECT_EQ(ReadFile(tmp_ / "p.ansi"), c.text) << c.utf8;
  }
  EXPECT_EQ(Utf8ToText("\xC3\xB1\xE2\x82\xAC"), "\xF1\x80");
  EXPECT_EQ(Utf8ToText(""), "");
  // Failures pass to the caller.
  EXPECT_THROW(ConvertUtf8File(tmp_ / "falta.txt", tmp_ / "x.ansi"), platform::RuntimeError);
  EXPECT_THROW(ConvertUtf8File(tmp_ / "p.txt", tmp_ / "no_existe/x.ansi"), platform::RuntimeError);
}

}  // namespace
