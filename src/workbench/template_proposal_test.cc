/*
 * Feeds hand-placed page words to the template proposal and checks what it makes of them. W and
 * Index build the input, ProposeTemplate turns it into a proposal, and the checks compare the
 * findings for each index with the areas and keys of the editable model. The indexes expected to
 * be found come first in the list, because the checks address findings, model and areas by
 * position.
 */
#include "workbench/template_proposal.h"

#include <gtest/gtest.h>

namespace {

// The height is fixed at 40 pixels, so a word at y 770 ends at 810, the edge that the area check
// relies on.
PageWord W(double x, double y, double w, int line, const char* text) {
  return PageWord{x, y, w, 40, line, text};
}

ProposalIndex Index(const char* id, const char* type, const char* caption,
                    std::vector<std::string> labels, std::vector<std::string> formats) {
  ProposalIndex p;
  p.entry.id = id;
  p.entry.type = type;
  p.entry.caption = caption;
  p.entry.layout = std::string(type) == "N" ? "2" : "";
  p.labels = std::move(labels);
  p.formats = std::move(formats);
  return p;
}

// A page of 300 ppi: the supplier's identifier after its label, a number
// below its label, the VAT rate and amount on one line.
TEST(TemplateProposalTest, LabelsValuesFormatsAndTheTaxIdentifier) {
  ProposalPage page;
  page.width = 2480;
  page.height = 3508;
  page.words = {W(236, 400, 80, 0, "CIF:"),        W(330, 400, 300, 0, "A-28.512.341"),
                W(1300, 700, 60, 1, "N\xBA"),      W(1370, 700, 50, 1, "de"),
                W(1430, 700, 160, 1, "factura"),   W(1300, 770, 280, 2, "S-2026-0311"),
                W(1300, 2680, 90, 3, "IVA"),       W(1400, 2680, 90, 3, "21%"),
                W(1520, 2680, 160, 3, "259,26"),   W(236, 1000, 200, 4, "Cliente:"),
                W(450, 1000, 300, 4, "B99999997"), W(236, 300, 250, 5, "Proveedor"),
                W(500, 300, 200, 5, "Nuevo"),      W(236, 600, 80, 6, "Data"),
                W(330, 600, 150, 6, "factura:"),   W(500, 600, 30, 6, "3"),
                W(540, 600, 40, 6, "de"),          W(590, 600, 80, 6, "marg"),
                W(680, 600, 40, 6, "de"),          W(730, 600, 90, 6, "2026")};
  // "Factura:" differs from the page's "factura" in case and colon, "IVA 21%" spans two words so
  // that the amount and not the rate follows it, and only the second label of FECHA is on the
  // page. FECHA brings no formats, so its FORMATO must come from the value.
  const std::vector<ProposalIndex> indexes = {
      Index("EMI_NIF", "X", "CIF del emisor", {"CIF:"}, {"NIF"}),
      Index("NUMFAC", "X", "N\xFAmero de factura", {"Factura:"}, {"X"}),
      Index("PORIVA1", "N", "Tipo de IVA", {"IVA"}, {"99999"}),
      Index("CUOIVA1", "N", "Cuota de IVA", {"IVA 21%"}, {"9.999,9"}),
      Index("FECHA", "F", "Fecha de la factura", {"Fecha factura:", "Data factura:"}, {}),
      Index("TOTAL", "N", "Total", {"Total factura"}, {"9.999,9"}),
      Index("EMI_RSOCIAL", "X", "Proveedor", {}, {})};
  const TemplateProposal t = ProposeTemplate({page}, indexes);
  struct Want {
    const char *id, *value, *vantes, *formato;
  } want[] = {{"EMI_NIF", "A-28.512.341", "CIF:", "NIF"},
              {"NUMFAC", "S-2026-0311", "factura", "X"},
              {"PORIVA1", "21%", "IVA", "99999"},
              {"CUOIVA1", "259,26", "IVA 21%", "9.999,9"},
              {"FECHA", "3 de marg de 2026", "Data factura:", "DD de mmm de YYYY"}};
  // Ends the test on a wrong count, since the lines below index this vector up to 6.
  ASSERT_EQ(t.indexes.size(), 7u);
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_TRUE(t.indexes[i].found) << t.indexes[i].reason;
    EXPECT_EQ(t.indexes[i].value, want[i].value);
    EXPECT_EQ(t.model.indexes[i].vantes, want[i].vantes);
    EXPECT_EQ(t.model.indexes[i].formato, want[i].formato);
    EXPECT_EQ(t.model.indexes[i].area, want[i].id);
    EXPECT_NE(t.indexes[i].reason.find(std::string("FORMATO ") + want[i].formato),
              std::string::npos)
        << t.indexes[i].reason;
  }
  // Why 99999 for «21%»: as an amount it would be too short.
  EXPECT_NE(t.indexes[2].reason.find("demasiado corto"), std::string::npos);
  EXPECT_FALSE(t.indexes[5].found);
  EXPECT_NE(t.indexes[5].reason.find("\xABTotal factura\xBB"), std::string::npos);
  // What no other template reads from the paper is not taken from a word
  // that happens to match its prompt.
  EXPECT_FALSE(t.indexes[6].found);
  EXPECT_NE(t.indexes[6].reason.find("ninguna otra plantilla"), std::string::npos);
  // One area per index found, around label and value, named after it.
  ASSERT_EQ(t.model.areas.size(), 5u);
  EXPECT_EQ(t.model.areas[1].name, "NUMFAC");
  EXPECT_LT(t.model.areas[1].my, 700 * 25.4 / 300);
  // The value ends at pixel 810, or 68.6 mm at 300 dpi, so an area that held only the label would
  // fail here.
  EXPECT_GT(t.model.areas[1].my + t.model.areas[1].mh, 810 * 25.4 / 300);
  // The supplier's identifier (after its label), not the customer's.
  EXPECT_EQ(t.tax_id, "A28512341");
  // A28512341 and B99999997 both have a correct control digit, so validity alone cannot pick the
  // supplier. The model takes the identifier without hyphen and dots, while EMI_NIF keeps the
  // page's spelling.
  EXPECT_EQ(t.model.val_id1, "A28512341");
}

TEST(TemplateProposalTest, NoValidTaxIdentifierSaysSo) {
  ProposalPage page;
  // The control digit for A2851234 is 1: the even places give 8+1+3=12, the doubled odd ones
  // 4+1+4+8=17, and 29 needs 1 to reach 30. The final 2 is therefore invalid.
  page.words = {W(236, 400, 80, 0, "CIF:"), W(330, 400, 300, 0, "A-28.512.342")};
  const TemplateProposal t =
      ProposeTemplate({page}, {Index("EMI_NIF", "X", "", {"CIF:"}, {"NIF"})});
  EXPECT_EQ(t.tax_id, "");
  EXPECT_FALSE(t.indexes[0].found);
  EXPECT_NE(t.tax_id_reason.find("VAL_ID1"), std::string::npos);
}

}  // namespace
