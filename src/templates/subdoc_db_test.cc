// The sub-document template lookup fetching missing templates through the
// database component, against real databases.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/tcp_db.h"
#include "templates/genidx.h"
#include "templates/subdoc.h"
#include "testing/test_db.h"

namespace {

using dbtest::Backend;
using dbtest::DbTest;
using testing_util::ReadFile;
using testing_util::WriteFile;

// The sub-document template lookup fetching through the component.
class TemplateFetchTest : public DbTest {};

TEST_P(TemplateFetchTest, MissingTemplatesComeFromTheDatabase) {
  document_types.resize(1);
  document_types[0] = DocumentType{};
  document_types[0].code = "FAC";
  document_types[0].template_folder = "FACTURAS";
  db->PutTemplate("B00000000_1.INI", "[ID]\r\nIDIOMA=ES\r\n");
  db->PutTemplate("\\plantillas\\B11111111_1.INI", "[ID]\r\nIDIOMA=CA\r\n");
  struct Case {
    const char* subdoc;
    int64_t fetches;
    const char* content;  // nullptr: no file afterwards
  } cases[] = {
      {"B00000000_1", 1, "[ID]\r\nIDIOMA=ES\r\n"},  // first server name
      {"B11111111_1", 2, "[ID]\r\nIDIOMA=CA\r\n"},  // "\plantillas\" name
      {"B22222222_1", 2, nullptr},                  // on neither
      {"B00000000_1", 0, "[ID]\r\nIDIOMA=ES\r\n"},  // now present locally
  };
  for (const Case& c : cases) {
    DocumentRecord g;
    g.doc_type = "fac ";
    g.supplier_template = c.subdoc;
    const int64_t before = TcpDbQueryCount();
    const std::string path = SupplierTemplatePath(g);
    EXPECT_EQ(TcpDbQueryCount() - before, c.fetches) << c.subdoc;
    EXPECT_EQ(g.doc_type_pos, 0);
    EXPECT_EQ(path, tmp.path() + "ind/FACTURAS/" + c.subdoc + ".INI");
    if (c.content)
      EXPECT_EQ(ReadFile(path), c.content) << c.subdoc;
    else
      EXPECT_FALSE(testing_util::Exists(path)) << c.subdoc;
  }
}

TEST_P(TemplateFetchTest, LocalTemplateNeedsNoServer) {
  std::filesystem::create_directories(tmp.path() + "ind");
  WriteFile(tmp / "ind/B00000000_1.INI", "[ID]\r\n");
  DocumentRecord g;
  g.doc_type = "FAC";
  g.supplier_template = "B00000000_1";
  EXPECT_EQ(SupplierTemplatePath(g), tmp.path() + "ind/B00000000_1.INI");
  EXPECT_FALSE(CentralDatabase().IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Back, TemplateFetchTest,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         dbtest::BackendName);

}  // namespace
