#include "templates/doc_type.h"

#include "platform/desktop_fake.h"
#include "platform/platform.h"
#include "testing/template_fixture.h"

namespace {

using DocTypeTest = TemplateTest;

TEST_F(DocTypeTest, ReadsGeneralSectionTrimmedWithTheArgumentUnchanged) {
  Put("app/ind/FAC.INI",
      "[general]\r\nAPP_ID=GI\r\nDOC_TIPO = FR \r\nDOC_CAPTION=\"Facturas recibidas\"\r\n"
      "SUBDOC_TIPO= FACTURAS \r\nSUBDOC_CAPTION=Proveedores\r\nSUBDOC_FILE=f\r\n"
      "SUBDOC_FILE_DIR=d\r\nSUBDOC_FILE_INDICE=fi\r\nSUBDOC_INDICE=si\r\n"
      "[INDICES]\r\n1=|APP_ID|no\r\n");
  platform::ScopedPlatform keep;
  platform::FakeDesktop desktop;
  desktop.pointer = 5;
  platform::Plat().desktop = &desktop;

  IDOCU_DEF d = FP100_CARGAR_UN_IDOCU("fac");
  EXPECT_EQ(d.IDOCU, "fac");
  EXPECT_EQ(d.APP_ID, "GI");
  EXPECT_EQ(d.DOC_TIPO, "FR");
  EXPECT_EQ(d.DOC_CAPTION, "Facturas recibidas");
  EXPECT_EQ(d.SUBDOC_TIPO, "FACTURAS");
  EXPECT_EQ(d.SUBDOC_CAPTION, "Proveedores");
  EXPECT_EQ(d.SUBDOC_FILE, "f");
  EXPECT_EQ(d.SUBDOC_FILE_DIR, "d");
  EXPECT_EQ(d.SUBDOC_FILE_INDICE, "fi");
  EXPECT_EQ(d.SUBDOC_INDICE, "si");
  // The hourglass while reading, then the pointer it found.
  ASSERT_FALSE(desktop.pointer_history.empty());
  EXPECT_EQ(desktop.pointer_history.front(), platform::kPointerHourglass);
  EXPECT_EQ(desktop.pointer, 5);
}

TEST_F(DocTypeTest, MissingFileSectionOrUnsafeCodeGiveOnlyTheCode) {
  Put("app/IND/SINGEN.INI", "[INDICES]\r\n1=|FECHA|x\r\n");
  Put("app/fuera.INI", "[GENERAL]\r\nAPP_ID=FUERA\r\n");
  for (const char* code : {"NOEXISTE", "SINGEN", "../fuera", "..\\fuera"}) {
    SCOPED_TRACE(code);
    IDOCU_DEF d = FP100_CARGAR_UN_IDOCU(code);
    EXPECT_EQ(d.IDOCU, code);
    EXPECT_EQ(d.APP_ID, "");
    EXPECT_EQ(d.SUBDOC_TIPO, "");
  }
}

}  // namespace
