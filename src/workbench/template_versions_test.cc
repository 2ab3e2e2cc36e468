#include "workbench/template_versions.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/test_util.h"

using namespace testing_util;

namespace {

// Every save is kept outside the type's folder, a hand-made template before
// its first change, and saves within one second do not overwrite each other.
TEST(TemplateVersionsTest, EverySaveIsKeptBesideTheTypeFolder) {
  TempDir dir;
  mkdir((dir / "IND").c_str(), 0755);
  mkdir((dir / "IND/FACTURAS").c_str(), 0755);
  const std::string path = dir / "IND/FACTURAS/A46123456_1.INI";
  EXPECT_EQ(VersionsFolder(path), dir / "IND/FACTURAS.versiones/A46123456_1/");
  WriteFile(path, "[ID]\r\n; a mano\r\n");
  const platform::LocalTime t{2027, 1, 3, 15, 30, 5};
  const std::string v1 = SaveTemplateVersioned(path, "[ID]\r\nVAL_ID1=A\r\n", t);
  const std::string v2 = SaveTemplateVersioned(path, "[ID]\r\nVAL_ID1=B\r\n", t);
  EXPECT_EQ(v1, "20270103-153005-02.INI");  // -01 is the hand-made one
  EXPECT_EQ(v2, "20270103-153005-03.INI");
  const std::vector<TemplateVersion> kept = ListVersions(path);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].name, v2);
  EXPECT_EQ(kept[0].time.minute, 30);
  EXPECT_EQ(ReadVersion(path, kept[2].name), "[ID]\r\n; a mano\r\n");
  EXPECT_EQ(ReadFile(path), "[ID]\r\nVAL_ID1=B\r\n");
  EXPECT_EQ(ReadFile(path + ".bak"), "[ID]\r\nVAL_ID1=A\r\n");
  // Nothing else in the type's folder, where the server looks templates up.
  struct stat st;
  EXPECT_NE(stat((dir / "IND/FACTURAS/20270103-153005-01.INI").c_str(), &st), 0);
  EXPECT_THROW(ReadVersion(path, "../A46123456_1.INI"), std::exception);
}

TEST(TemplateVersionsTest, VersionNames) {
  for (const char* good : {"20270103-153005-01.INI", "19991231-235959-99.INI"})
    EXPECT_TRUE(IsVersionName(good)) << good;
  for (const char* bad : {"", "20270103-153005.INI", "../20270103-1530-01.INI",
                          "20270103-153005-01.INI.bak", "2027010x-153005-01.INI"})
    EXPECT_FALSE(IsVersionName(bad)) << bad;
}

TEST(TemplateVersionsTest, LineDifferences) {
  struct Case {
    const char *from, *to, *want;  // want: kind and text of each line, "|" between
  } cases[] = {
      {"a\r\nb\r\nc\r\n", "a\r\nx\r\nc\r\n", " a|-b|+x| c"},
      {"", "a\r\n", "+a"},
      {"a\nb\n", "a\nb\n", " a| b"},
      {"a\r\nb\r\n", "b\r\n", "-a| b"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const DiffLine& l : DiffLines(c.from, c.to))
      got += (got.empty() ? "" : "|") + std::string(1, l.kind) + l.text;
    EXPECT_EQ(got, c.want) << c.from << " -> " << c.to;
  }
}

}  // namespace
