#include "workbench/template_file.h"

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "templates/index_file.h"
#include "testing/test_util.h"

using namespace testing_util;

namespace {

// A plain area: its name, page and measures (no ALIGN, OCR or anchor keys).
EditableArea Area(const std::string& name, const std::string& pag, double mx, double my, double mw,
                  double mh) {
  EditableArea a;
  a.name = name;
  a.pag = pag;
  a.mx = mx;
  a.my = my;
  a.mw = mw;
  a.mh = mh;
  return a;
}

// A supplier template as a person writes it: notes, an unknown key, keys in
// an order of their own, lower-case spelling, an accented label.
const char kOld[] =
    "; plantilla de Suministros Levante, revisada en octubre\r\n"
    "[ID]\r\nVAL_ID1=A46123456\r\nPAG_ID1=1\r\n"
    "[AREAS]\r\n1=CABECERA\r\n2=TOTALES\r\n3=VIEJA\r\n"
    "[CABECERA]\r\nmy=14\r\nMX=15,5\r\nMW=120\r\nMH=30\r\nPAG=1\r\nCOLOR=azul\r\n"
    "[TOTALES]\r\nPAG=-1\r\nMX=105\r\nMY=212\r\nMW=100\r\nMH=30\r\n"
    "[TOTAL]\r\nAREA=TOTALES\r\nVANTES=Total factura\r\nFORMATO=9.999,9\r\n"
    "[NUMFAC]\r\nAREA=CABECERA\r\nVANTES=N\xBA Factura:\r\n";

EditableTemplate OldModel() {
  EditableTemplate m;
  m.pag_id1 = "1";
  m.val_id1 = "A46123456";
  m.areas = {Area("CABECERA", "1", 15.5, 14, 120, 30), Area("TOTALES", "-1", 105, 212, 100, 30)};
  m.indexes = {{"TOTAL", "TOTALES", "Total factura", "9.999,9", "", "", ""},
               {"NUMFAC", "CABECERA", "N\xBA Factura:", "", "", "", ""}};
  return m;
}

TEST(TemplateFile, RewriteChangesOnlyTheChangedKeysAndKeepsTheRest) {
  EditableTemplate m = OldModel();
  m.areas[1].my = 180.25;                  // moved
  m.indexes[0].ntoken = "2";               // a key the file did not have
  m.indexes[1].vantes = "Factura n\xBA ";  // trailing blank: kept with "~"
  std::string out, error;
  ASSERT_TRUE(ComposeTemplate(kOld, m, out, error)) << error;
  EXPECT_EQ(out,
            "; plantilla de Suministros Levante, revisada en octubre\r\n"
            "[ID]\r\nVAL_ID1=A46123456\r\nPAG_ID1=1\r\n"
            "[AREAS]\r\n1=CABECERA\r\n2=TOTALES\r\n"
            "[CABECERA]\r\nmy=14\r\nMX=15,5\r\nMW=120\r\nMH=30\r\nPAG=1\r\nCOLOR=azul\r\n"
            "[TOTALES]\r\nPAG=-1\r\nMX=105\r\nMY=180,25\r\nMW=100\r\nMH=30\r\n"
            "[TOTAL]\r\nAREA=TOTALES\r\nVANTES=Total factura\r\nFORMATO=9.999,9\r\nNTOKEN=2\r\n"
            "[NUMFAC]\r\nAREA=CABECERA\r\nVANTES=Factura n\xBA ~\r\n");
  std::string same;
  ASSERT_TRUE(ComposeTemplate(kOld, OldModel(), same, error));
  EXPECT_EQ(same.find("3=VIEJA"), std::string::npos);  // the dropped area leaves [AREAS]
}

// Where the profile reader looks is where a key is changed: the first
// section of a name (any case), the first key of a name in it; a new key
// goes after its section's last non-blank line, a new section at the end.
TEST(TemplateFile, TheKeyTheReaderFindsIsTheOneChanged) {
  EditableTemplate m;
  m.pag_id1 = "2";
  m.areas = {Area("NUEVA", "1", 1, 2, 3, 4)};
  m.indexes = {{"TOTAL", "TOTALES", "Total", "", "", "", ""},
               {"FECHA", "DATOS", "", "F", "", "", ""},
               {"NUMFAC", "DATOS", "", "", "", "", ""}};
  std::string out, error;
  ASSERT_TRUE(
      ComposeTemplate("PAG_ID1=9\r\n"  // before any section: not the reader's
                      "[id]\r\npag_id1 = 1\r\nPAG_ID1=7\r\n"
                      "[total]\r\n; nota\r\nAREA=X\r\n\r\n\r\n"
                      "[ID]\r\nPAG_ID1=8\r\n"
                      "[TOTAL]\r\nAREA=Y\r\n"
                      "[FECHA]\r\nAREA=X",
                      m, out, error))
      << error;
  EXPECT_EQ(out,
            "PAG_ID1=9\r\n"
            "[id]\r\npag_id1 =2\r\nPAG_ID1=7\r\n"
            "[total]\r\n; nota\r\nAREA=TOTALES\r\nVANTES=Total\r\n\r\n\r\n"
            "[ID]\r\nPAG_ID1=8\r\n"
            "[TOTAL]\r\nAREA=Y\r\n"
            "[FECHA]\r\nAREA=DATOS\r\nFORMATO=F\r\n"
            "[AREAS]\r\n1=NUEVA\r\n"
            "[NUEVA]\r\nPAG=1\r\nMX=1\r\nMY=2\r\nMW=3\r\nMH=4\r\n"
            "[NUMFAC]\r\nAREA=DATOS\r\n");
}

// A template with very many index sections is rewritten whole: every section
// changed, the keys it lacked added after its own lines.
TEST(TemplateFile, SixteenThousandIndexesAreAllRewritten) {
  constexpr int kCount = 16000;
  std::string old = "[ID]\r\nVAL_ID1=A46123456\r\n", want = old;
  EditableTemplate m;
  m.val_id1 = "A46123456";
  for (int i = 0; i < kCount; ++i) {
    const std::string id = "I" + std::to_string(i);
    old += "[" + id + "]\r\nAREA=VIEJA\r\n";
    const std::string area = i % 2 ? "VIEJA" : "NUEVA";
    want += "[" + id + "]\r\nAREA=" + area + "\r\n" + (i % 3 ? "" : "FORMATO=X\r\n");
    m.indexes.push_back({id, area, "", i % 3 ? "" : "X", "", "", ""});
  }
  for (int i = 0; i < kCount; ++i) {  // sections the file did not have
    const std::string id = "N" + std::to_string(i);
    want += "[" + id + "]\r\nAREA=A\r\n";
    m.indexes.push_back({id, "A", "", "", "", "", ""});
  }
  std::string out, error;
  ASSERT_TRUE(ComposeTemplate(old, m, out, error)) << error;
  EXPECT_TRUE(out == want) << "the rewrite differs from the expected text";
}

TEST(TemplateFile, NewTemplateReadsBackAsTheModel) {
  TempDir dir;
  EditableTemplate m;
  m.pag_id1 = "1";
  m.val_id1 = "B12345678";
  m.areas = {Area("CABECERA", "1", 12.5, 20, 80.75, 15)};
  m.indexes = {{"EMI_NIF", "CABECERA", "CIF:", "NIF", "", "", ""}};
  std::string out, error;
  ASSERT_TRUE(ComposeTemplate("", m, out, error)) << error;
  const std::string path = dir.path() + "B12345678_1.INI";
  WriteFile(path, out);
  platform::ClearProfileCache();
  EditableTemplate back = ReadTemplateModel(path, {"EMI_NIF"});
  EXPECT_EQ(back.val_id1, "B12345678");
  ASSERT_EQ(back.areas.size(), 1u);
  EXPECT_EQ(back.areas[0].mx, 12.5);
  EXPECT_EQ(back.areas[0].mw, 80.75);
  EXPECT_EQ(back.indexes[0].vantes, "CIF:");
  EXPECT_NE(out.find("MX=12,5\r\n"), std::string::npos);
}

// The keys of an area found from its label go to the file as written and
// read back as the server reads them.
TEST(TemplateFile, AnchorKeysAreWrittenAsTheServerReadsThem) {
  TempDir dir;
  EditableTemplate m;
  m.areas = {Area("TOTALES", "-1", 92, 100, 106, 40)};
  EditableArea& a = m.areas[0];
  a.ancla = "Base imponible | Base";
  a.ancla_mx = "90";
  a.ancla_my = "30";
  a.ancla_mw = "20,5";
  a.ancla_dx = "-8";
  a.ancla_dy = "-7,5";
  a.ancla_n = "-1";
  a.hasta = "Forma de pago";
  std::string out, error;
  ASSERT_TRUE(ComposeTemplate("", m, out, error)) << error;
  EXPECT_TRUE(CheckTemplateText(out, error)) << error;
  EXPECT_NE(out.find("ANCLA=Base imponible | Base\r\nANCLA_MX=90\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ANCLA_MH"), std::string::npos) << out;  // no key for an empty value
  const std::string path = dir.path() + "A08111221_1.INI";
  WriteFile(path, out);
  platform::ClearProfileCache();
  EditableTemplate back = ReadTemplateModel(path, {});
  ASSERT_EQ(back.areas.size(), 1u);
  EXPECT_EQ(back.areas[0].ancla_dy, "-7,5");
  EXPECT_EQ(back.areas[0].hasta, "Forma de pago");
  DocumentRecord g;
  ReadTemplateRules(path, g);
  ASSERT_EQ(g.areas.size(), 1u);
  const AreaAnchor& an = g.areas[0].anchor;
  EXPECT_EQ(an.label, "Base imponible | Base");
  EXPECT_EQ(an.zone_left, 90);
  EXPECT_EQ(an.zone_width, 20.5);
  EXPECT_EQ(an.zone_height, 0);
  EXPECT_EQ(an.dx, -8);
  EXPECT_EQ(an.dy, -7.5);
  EXPECT_EQ(an.occurrence, -1);
  EXPECT_EQ(an.until, "Forma de pago");
  EXPECT_FALSE(an.to_page_end);
  // A plain area has none of them.
  DocumentRecord plain;
  WriteFile(path, kOld);
  platform::ClearProfileCache();
  ReadTemplateRules(path, plain);
  ASSERT_FALSE(plain.areas.empty());
  EXPECT_TRUE(plain.areas[0].anchor.label.empty());
  EXPECT_EQ(plain.areas[0].anchor.occurrence, 1);
}

TEST(TemplateFile, NamesAndValuesTheFileCannotHoldAreRefused) {
  struct Case {
    const char* what;
    EditableTemplate m;
  };
  EditableTemplate bracket = OldModel(), line_end = OldModel(), empty = OldModel(),
                   flat = OldModel(), index = OldModel();
  bracket.areas[0].name = "CAB]ECERA";
  line_end.indexes[0].vantes = "Total\r\nPAG=9";
  empty.areas[0].name = "";
  flat.areas[0].mh = 0;
  index.indexes[0].id = "TO=TAL";
  EditableTemplate huge = OldModel();
  huge.indexes[0].vantes = std::string(1 << 20, 'x');  // more than the workbench opens
  for (const Case& c : {Case{"bracket", bracket}, Case{"line end", line_end}, Case{"empty", empty},
                        Case{"no height", flat}, Case{"index name", index}, Case{"huge", huge}}) {
    std::string out = "untouched", error;
    EXPECT_FALSE(ComposeTemplate(kOld, c.m, out, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(out, "untouched") << c.what;
  }
}

TEST(TemplateFile, MalformedFilesAreNamed) {
  std::string error;
  EXPECT_TRUE(CheckTemplateText(kOld, error));
  EXPECT_FALSE(CheckTemplateText("[ID]\r\n[AREAS\r\n1=X\r\n", error));
  EXPECT_NE(error.find("2"), std::string::npos);  // the line
  // The length is given because the text contains a NUL; without it the string would end after
  // "[ID]" and pass the check.
  EXPECT_FALSE(CheckTemplateText(std::string("[ID]\0x", 6), error));
}

TEST(TemplateFile, MeasuresUseTheDecimalComma) {
  // The cases cover trailing zeros, rounding up at the third decimal, negative zero, and a carry
  // into the whole part: 105.999 becomes 10600 hundredths and so "106".
  const std::pair<double, const char*> cases[] = {{12.5, "12,5"}, {30, "30"},    {12.345, "12,35"},
                                                  {0.1, "0,1"},   {-0.001, "0"}, {105.999, "106"}};
  for (const auto& [mm, text] : cases) EXPECT_EQ(MeasureText(mm), text) << mm;
}

TEST(TemplateFile, SavingKeepsThePreviousVersion) {
  TempDir dir;
  const std::string path = dir.path() + "T.INI";
  SaveWithBackup(path, "[ID]\r\nVAL_ID1=1\r\n");
  EXPECT_FALSE(Exists(path + ".bak"));  // nothing to keep the first time
  SaveWithBackup(path, "[ID]\r\nVAL_ID1=2\r\n");
  EXPECT_EQ(ReadFile(path), "[ID]\r\nVAL_ID1=2\r\n");
  EXPECT_EQ(ReadFile(path + ".bak"), "[ID]\r\nVAL_ID1=1\r\n");
}

}  // namespace
