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

  DocumentType d = LoadDocumentType("fac");
  EXPECT_EQ(d.code, "fac");
  EXPECT_EQ(d.app_id, "GI");
  EXPECT_EQ(d.doc_kind, "FR");
  EXPECT_EQ(d.caption, "Facturas recibidas");
  EXPECT_EQ(d.template_folder, "FACTURAS");
  EXPECT_EQ(d.template_caption, "Proveedores");
  EXPECT_EQ(d.template_file, "f");
  EXPECT_EQ(d.template_file_folder, "d");
  EXPECT_EQ(d.template_file_index, "fi");
  EXPECT_EQ(d.template_index, "si");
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
    DocumentType d = LoadDocumentType(code);
    EXPECT_EQ(d.code, code);
    EXPECT_EQ(d.app_id, "");
    EXPECT_EQ(d.template_folder, "");
  }
}

}  // namespace
