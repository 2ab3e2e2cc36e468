// One reading path: the server (template selection, the engine, area
// indexing), `qorscan-probe --comprobar` (and the workbench's «Comprobar»,
// which runs the same check) and the workbench's «Leer» (a reading with the
// template being edited) write the same value for every field of the same
// documents, in both area modes; the templates' words, made by
// `qorscan-probe --palabras` from two invoices of each supplier, register
// the pages in all three.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imaging/registration.h"
#include "platform/process.h"
#include "probe/check.h"
#include "probe/in_process.h"
#include "runtime/settings.h"
#include "testing/qr_pages.h"
#include "testing/queue_installation.h"
#include "testing/test_invoices.h"
#include "testing/test_util.h"
#include "work_queue/stages.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

struct Sample {
  std::string base;
  test_invoices::Invoice invoice;
  double down_mm;
  int dpi;
};

// Pages of two suppliers: clean, shifted, at 200 and 150 ppi (blurred and
// noisy, as office scans are: read as they came, without the engine's
// scaling, they lost values), and one whose total is printed without its
// decimal mark (the amounts' check reads it again).
std::vector<Sample> Samples() {
  const test_invoices::Invoice sur{
      "Papeleria Sur S.A.", "A 87654321", "03/02/2026", "250,50", "52,61", "303,11"};
  // Printed without its decimal mark: the amounts' check reads it as 10,53.
  const test_invoices::Invoice small{
      "Papeleria Sur S.A.", "A 87654321", "14/05/2026", "8,70", "1,83", "1053"};
  return {{"limpia", {}, 0, 300},
          {"movida", sur, 3.5, 300},
          {"ppp200", {}, 2, 200},
          {"ppp150", {}, 1, 150},
          {"pequena", small, 0, 200}};
}

std::string Subdoc(const Sample& s) {
  return s.invoice.cif_printed == "A 87654321" ? "A87654321_1" : "B12345678_1";
}

const std::vector<std::string> kFields = {"FECHA", "EMI_NIF", "BASE", "IVA", "TOTAL", "MONEDA"};

void ReadTheSameEverywhere(const char* nomerge) {
  const std::string engine = testing_util::BuildDir() + "qorscan-ocr";
  if (!Exists(engine)) GTEST_SKIP() << "build/qorscan-ocr is not built";
  test_env::QueueInstallation in(
      {{"B12345678", "Suministros Levante", "A"}, {"A87654321", "Papeleria Sur", "B"}});
  settings.one_image_per_area = nomerge;
  test_invoices::WriteInvoiceType(in.app);
  // The amounts' roles, for the check that they agree.
  WriteFile(in.app + "IND/FAC.INI", ReadFile(in.app + "IND/FAC.INI") +
                                        "[VALORES]\r\nbase1=BASE\r\ncuota1=IVA\r\ntotal=TOTAL\r\n");
  test_invoices::WriteSupplierTemplate(in.app, "B12345678_1");
  test_invoices::WriteSupplierTemplate(in.app, "A87654321_1");
  const std::string samples = in.root / "muestras/";
  test_invoices::MkDirs(samples);
  // Each template's words, from two clean invoices of its supplier.
  const std::string makers = in.root / "plantillas/";
  test_invoices::MkDirs(makers);
  for (const auto& [subdoc, cif] :
       {std::pair{"B12345678_1", "B-12.345.678"}, std::pair{"A87654321_1", "A 87654321"}}) {
    std::vector<std::string> made;
    for (const char* total : {"1.210,00", "96,80"}) {
      test_invoices::Invoice inv;
      inv.cif_printed = cif;
      inv.total = total;
      const std::string base = makers + subdoc + "-" + std::to_string(made.size());
      ASSERT_TRUE(test_invoices::WriteInvoicePage(base + "_p1.jpg", inv));
      test_invoices::WriteIndexFile(base + ".idx", {base.substr(makers.size()) + "_p1.jpg"}, "FAC",
                                    subdoc);
      made.push_back(base + ".idx");
    }
    int count = 0;
    std::string error;
    const std::string ini = in.app + "IND/FACTURAS/" + subdoc + ".INI";
    ASSERT_TRUE(MakeTemplateWords(ini, made, count, error)) << error;
    const std::string words = ReadFile(TemplateWordsPath(ini));
    EXPECT_GE(count, 8) << words;
    for (const char* changes : {"1.210,00", "96,80", "17/12/2026"})
      EXPECT_EQ(words.find(changes), std::string::npos) << words;
  }
  for (const Sample& s : Samples()) {
    const std::string subdoc = Subdoc(s);
    for (const std::string& folder : {in.wq, samples}) {
      const std::string page = folder + s.base + "_p1.jpg";
      ASSERT_TRUE(test_invoices::WriteInvoicePage(page, s.invoice, s.down_mm, s.dpi));
      // Below 300 ppi, as an office scanner writes it: a little blur and noise.
      if (s.dpi < 300) {
        const std::string q = platform::ShellQuote(page);
        ASSERT_EQ(
            std::system(("/usr/bin/convert " + q +
                         " -blur 0x0.7 -seed 7 -attenuate 0.6 +noise Gaussian -quality 50 " + q)
                            .c_str()),
            0);
      }
      test_invoices::WriteIndexFile(folder + s.base + ".idx", {s.base + "_p1.jpg"}, "FAC", subdoc);
    }
    std::string expected;
    for (const std::string& id : kFields) expected += id + "=?\r\n";
    WriteFile(samples + s.base + ".esperado", expected);
    WriteFile(in.wq + s.base + ".YAu", "");
  }

  // The probe's check, and the workbench's reading with the template file.
  std::map<std::string, std::map<std::string, std::string>> checked, read;
  const CheckReport report = CheckFolder(samples);
  for (const CheckDocument& d : report.docs) {
    EXPECT_EQ(d.error, "") << d.name;
    for (const CheckField& f : d.fields) checked[d.name][f.id] = f.got;
  }
  for (const Sample& s : Samples()) {
    ProbeReport r;
    std::string error;
    const std::string subdoc = Subdoc(s);
    // The workbench reads with a copy of the template being edited, and
    // the words of the template itself.
    const std::string ini = in.app + "IND/FACTURAS/" + subdoc + ".INI";
    const std::string scratch = in.temp + "plantilla-en-edicion.INI";
    WriteFile(scratch, ReadFile(ini));
    ASSERT_TRUE(ReadInProcess({samples + s.base + ".idx", scratch, subdoc, ini}, r, error))
        << error;
    for (const ProbeIndex& p : r.indexes) read[s.base + ".idx"][p.id] = p.written_value;
  }

  // The server.
  RunTemplateSelectionStage();
  const std::string cmd = platform::ShellQuote(engine) + " --dir " + platform::ShellQuote(in.ocr) +
                          " --once >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  RunAreaIndexingStage();

  for (const Sample& s : Samples()) {
    const std::string idx = ReadFile(in.wq + s.base + ".idx");
    for (const std::string& id : kFields) {
      const std::string server = test_invoices::Value(idx, id);
      EXPECT_EQ(checked[s.base + ".idx"][id], server) << s.base << " " << id << "\n" << in.Log();
      EXPECT_EQ(read[s.base + ".idx"][id], server) << s.base << " " << id;
    }
  }
}

// A document whose index file names no template is read with the template
// of its tax QR's issuer by the probe as by the server.
TEST(OneReadingPath, WithoutSubdocTheQrsIssuerTemplateReadsAlikeInProbeAndServer) {
  const std::string engine = testing_util::BuildDir() + "qorscan-ocr";
  if (!Exists(engine)) GTEST_SKIP() << "build/qorscan-ocr is not built";
  test_env::QueueInstallation in({{"B12345674", "Suministros Valles", "A"}});
  test_invoices::WriteInvoiceType(in.app);
  test_invoices::WriteSupplierTemplate(in.app, "B12345674_1");
  qr_pages::Page page;
  page.codes = {
      {"https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345674&"
       "numserie=F-77&fecha=17-12-2026&importe=1210.00",
       20, 240}};
  page.texts = {{20, 22, "Suministros Valles S.L.", 16}, {20, 40, "CIF: B-12.345.674"},
                {20, 60, "Fecha factura: 17/12/2026"},   {20, 90, "Concepto: material de oficina"},
                {20, 120, "Base imponible 1.000,00"},    {20, 135, "IVA 21% 210,00"},
                {20, 150, "Total factura 1.210,00"}};
  ASSERT_TRUE(qr_pages::MakePage(in.wq + "sinsubdoc_p1.jpg", in.root / "", page));
  test_invoices::WriteIndexFile(in.wq + "sinsubdoc.idx", {"sinsubdoc_p1.jpg"}, "FAC", "");

  ProbeReport r;
  std::string error;
  ASSERT_TRUE(ReadInProcess({in.wq + "sinsubdoc.idx", "", "", ""}, r, error)) << error;
  EXPECT_EQ(r.subdoc, "B12345674_1");
  std::map<std::string, std::string> probed;
  for (const ProbeIndex& p : r.indexes) probed[p.id] = p.written_value;
  EXPECT_EQ(probed["BASE"], "1000.00");  // an area of the issuer's template

  WriteFile(in.wq + "sinsubdoc.YAu", "");
  RunTemplateSelectionStage();
  const std::string cmd = platform::ShellQuote(engine) + " --dir " + platform::ShellQuote(in.ocr) +
                          " --once >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  RunAreaIndexingStage();
  ASSERT_TRUE(Exists(in.wq + "sinsubdoc.YA3")) << in.Log();
  const std::string idx = ReadFile(in.wq + "sinsubdoc.idx");
  for (const std::string& id : kFields)
    EXPECT_EQ(probed[id], test_invoices::Value(idx, id)) << id << "\n" << idx;
}

TEST(OneReadingPath, MosaicsReadAlikeByServerProbeAndWorkbench) { ReadTheSameEverywhere("0"); }
TEST(OneReadingPath, AreaImagesReadAlikeByServerProbeAndWorkbench) { ReadTheSameEverywhere("1"); }

}  // namespace
