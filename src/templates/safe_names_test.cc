/*
 * Runs tables of accepted and refused names through both checks; neither needs files or a fixture,
 * and a failure prints the name concerned.
 */
#include "templates/safe_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SafeNames, TemplateCodes) {
  struct Case {
    std::string code;
    bool safe;
  };
  const Case cases[] = {
      {"B12345678_1", true},
      {"", true},
      {"FAC.V2", true},
      {"a b", true},
      {"../x", false},
      {"..", false},
      {"a..b", false},
      {"a/b", false},
      {"a\\b", false},
      {"/etc", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeTemplateCode(c.code), c.safe) << c.code;
}

// "..p.jpg" passes because its dots are part of a name. "sub/.." is refused although it only
// returns to the starting folder: components are compared one by one, and depth is not counted.
TEST(SafeNames, PageLines) {
  struct Case {
    std::string rel;
    bool inside;
  };
  const Case cases[] = {
      {"p1.jpg", true},
      {"sub/p1.jpg", true},
      {"sub\\p1.jpg", true},
      {"..p.jpg", true},
      {"p..jpg", true},
      {"./p.jpg", true},
      {"/etc/passwd", false},
      {"\\\\srv\\p.jpg", false},
      {"C:\\scan\\p1.jpg", false},
      {"c:p1.jpg", false},
      {"../p.jpg", false},
      {"sub\\..\\..\\p.jpg", false},
      {"sub/..", false},
      {std::string("p\0.jpg", 6), false},
  };
  for (const Case& c : cases) EXPECT_EQ(PageLineStaysInFolder(c.rel), c.inside) << c.rel;
}

}  // namespace
