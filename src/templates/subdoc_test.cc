#include "templates/subdoc.h"

#include <memory>

#include "database/tcp_db.h"
#include "testing/template_fixture.h"
#include "testing/test_db.h"

namespace {

class SubdocTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    CentralDatabase().Close();
    document_types.resize(2);
    document_types[0].code = "OTRA";
    document_types[0].template_folder = "OTRAS";
    document_types[1].code = "FAC";
    document_types[1].template_folder = " FACTURAS ";
    g = std::make_unique<DocumentRecord>();
    g->doc_type = "FAC";
    g->doc_type_pos = 1;
  }
  void TearDown() override {
    CentralDatabase().Close();
    TemplateTest::TearDown();
  }
  // A central database on SQLite holding template files, set in the settings.
  void CentralWith(const std::string& name, const std::string& content) {
    if (!db) {
      db = std::make_unique<dbtest::TestDb>(dbtest::Backend::kSqlite, tmp.path());
      db->Configure();
    }
    db->PutTemplate(name, content);
  }
  std::string Fetch(const std::string& subdoc) {
    g->supplier_template = subdoc;
    return SupplierTemplatePath(*g);
  }
  std::unique_ptr<DocumentRecord> g;
  std::unique_ptr<dbtest::TestDb> db;
};

TEST_F(SubdocTest, LocalTemplateIsUsedWithoutConnecting) {
  Put("app/ind/FACTURAS/S_1.INI", "[ID]\r\nIDIOMA=LOCAL\r\n");
  CentralWith("S_1.INI", "[ID]\r\nIDIOMA=SERVIDOR\r\n");
  EXPECT_EQ(Fetch("S_1"), app + "ind/FACTURAS/S_1.INI");
  EXPECT_FALSE(CentralDatabase().IsConnected());
  EXPECT_EQ(testing_util::ReadFile(app + "ind/FACTURAS/S_1.INI"), "[ID]\r\nIDIOMA=LOCAL\r\n");
}

TEST_F(SubdocTest, MissingTemplateIsFetchedByEitherServerName) {
  CentralWith("S_1.INI", "uno");
  CentralWith("\\plantillas\\S_2.INI", "dos");
  EXPECT_EQ(Fetch("S_1"), app + "ind/FACTURAS/S_1.INI");
  EXPECT_EQ(testing_util::ReadFile(app + "ind/FACTURAS/S_1.INI"), "uno");
  EXPECT_EQ(Fetch("S_2"), app + "ind/FACTURAS/S_2.INI");
  EXPECT_EQ(testing_util::ReadFile(app + "ind/FACTURAS/S_2.INI"), "dos");
  // Neither on the server: the local path all the same, no file.
  EXPECT_EQ(Fetch("S_3"), app + "ind/FACTURAS/S_3.INI");
  EXPECT_FALSE(testing_util::Exists(app + "ind/FACTURAS/S_3.INI"));
  EXPECT_NE(Reports().find("No se encuentra la plantilla " + app + "ind/FACTURAS/S_3.INI"),
            std::string::npos);
  EXPECT_EQ(Reports().find("S_1.INI"), std::string::npos);  // fetched ones are not reported
}

TEST_F(SubdocTest, WithoutServerTheLocalPathIsReturned) {
  EXPECT_EQ(Fetch("S_1"), app + "ind/FACTURAS/S_1.INI");
  EXPECT_FALSE(CentralDatabase().IsConnected());
  EXPECT_NE(Reports().find("Error_FP960_SUBDOC_OBTEN_INI::No se encuentra la plantilla"),
            std::string::npos);
}

TEST_F(SubdocTest, TypePositionIsCheckedAndSearchedAgain) {
  struct Case {
    const char* idocu;
    int16_t pos_before;
    int16_t pos_after;
    const char* folder;
  };
  const Case cases[] = {
      {"fac ", 0, 1, "ind/FACTURAS/"},  // points at another type: searched again
      {"FAC", -1, 1, "ind/FACTURAS/"},
      {"FAC", 9, 1, "ind/FACTURAS/"},  // beyond the table
      {"OTRA", 0, 0, "ind/OTRAS/"},
      {"NINGUNA", 1, -1, "ind/"},  // not in the table: directly in ind/
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idocu);
    g->doc_type = c.idocu;
    g->doc_type_pos = c.pos_before;
    ResetLogs();
    const size_t before = Reports().size();
    EXPECT_EQ(Fetch("S_1"), app + c.folder + "S_1.INI");
    EXPECT_EQ(g->doc_type_pos, c.pos_after);
    // Missing everywhere; reported only where the type's folder is known.
    EXPECT_EQ(Reports().find("No se encuentra la plantilla", before) != std::string::npos,
              c.pos_after >= 0);
  }
}

TEST_F(SubdocTest, CodeWithPathNamesNothingAndFetchesNothing) {
  CentralWith("../S_1.INI", "fuera");
  for (const char* code : {"../S_1", "a/b", "a\\b", ".."}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Fetch(code), "");
  }
  EXPECT_FALSE(CentralDatabase().IsConnected());
}

}  // namespace
