// Electronic invoices through the queue as clients hand them in: the page OCR
// request writes the invoice's rendering as the document text without the
// engine, template selection indexes it from its XML (supplier, level and
// index conditions from the central database as for a scan), and pages that
// are not what they claim wait with a trace line while the next document is
// done.
#include "work_queue/einvoice_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "einvoice/einvoice_samples.h"
#include "platform/desktop_fake.h"
#include "platform/messages.h"
#include "runtime/globals.h"
#include "testing/queue_installation.h"
#include "testing/test_db.h"
#include "testing/test_env.h"
#include "testing/test_invoices.h"
#include "work_queue/stages.h"

namespace {

using test_invoices::Value;

using namespace einvoice_samples;
using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;

struct Installation : test_env::QueueInstallation {
  Installation() : QueueInstallation({{"B12345674", "Suministros Valles", "A"}}) {
    (void)std::system(("mkdir -p " + platform::ShellQuote(app + "IND/FACTURAS")).c_str());
    WriteFile(app + "IND/FE.INI",
              "[GENERAL]\r\nDOC_CAPTION=Facturas\r\nSUBDOC_TIPO=FACTURAS\r\n"
              "[INDICES]\r\n"
              "1=|FECHA|Fecha de la factura|F|10|YYYY/MM/DD||\r\n"
              "2=|EMI_NIF|CIF del emisor|X|9|||\r\n"
              "3=|NUMFAC|Factura|X|20|||\r\n"
              "4=|BASE1|Base 21|N|12|2||\r\n"
              "5=|IVA1|Cuota 21|N|12|2||\r\n"
              "6=|BASE2|Base 10|N|12|2||\r\n"
              "7=|TOTAL|Total factura|N|12|2||\r\n"
              "8=|MONEDA|Moneda|X|3|||\r\n"
              "[VALORES]\r\nnif_emisor=EMI_NIF\r\nfecha=FECHA\r\nnumserie=NUMFAC\r\n"
              "base1=BASE1\r\ncuota1=IVA1\r\nbase2=BASE2\r\ntotal=TOTAL\r\nmoneda=MONEDA\r\n");
  }

  void Doc(const std::string& base, const std::string& page, const std::string& bytes,
           const char* state) {
    WriteFile(wq + page, bytes);
    WriteFile(wq + base + ".idx", ">" + page + "\r\nIDOCU=FE\r\nCLIENTE=X\r\n");
    WriteFile(wq + base + state, "");
  }
};

TEST(EInvoiceQueue, TheTextIsTheInvoicesRenderingWithoutTheEngine) {
  Installation in;
  Sample s = StandardInvoice();
  in.Doc("fe1", "fe1.xml", FacturaeXml(s, "3.2.2", true), ".YAo");
  RunPageOcrRequestStage();
  ASSERT_TRUE(Exists(in.wq + "fe1.YA1")) << in.Log();
  EXPECT_TRUE(platform::Plat().fs->List(in.ocr + "*").empty());  // nothing for the engine
  const std::string text = ReadFile(in.wq + "fe1.txt");
  EXPECT_NE(text.find("FV"), std::string::npos) << text;
  EXPECT_NE(text.find("2024/0457"), std::string::npos) << text;
  EXPECT_NE(text.find("15/01/2024"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  EXPECT_NE(in.Log().find(Es("factura electrónica Facturae 3.2.2, firmada (la firma no se "
                             "verifica)")),
            std::string::npos)
      << in.Log();
}

TEST(EInvoiceQueue, EveryFormatIsIndexedFromItsXmlAndAnsweredByTheSuppliersLevel) {
  Installation in;
  const Sample s = WithoutWithholding(StandardInvoice());
  Sample foreign = s;
  foreign.issuer_nif = "ESA58818501";  // no supplier of the company
  struct Case {
    const char* base;
    const char* page;
    std::string bytes;
    const char* answer;
    const char* total;
  } cases[] = {
      {"fa", "fa.xml", FacturaeXml(s, "3.2", false), ".YA3", s.total.c_str()},
      {"ubl", "ubl.xml", UblXml(s, false), ".YA3", s.total.c_str()},
      {"cii", "cii.pdf", PdfWithAttachments({{"factur-x.xml", CiiXml(s, "380")}}), ".YA3",
       s.total.c_str()},
      {"abono", "abono.xml", UblXml(foreign, true), ".YA2", nullptr},
  };
  for (const Case& c : cases) in.Doc(c.base, c.page, c.bytes, ".YAu");
  RunTemplateSelectionStage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    ASSERT_TRUE(Exists(in.wq + c.base + c.answer)) << in.Log();
    const std::string idx = ReadFile(in.wq + c.base + ".idx");
    EXPECT_EQ(idx.rfind("IDOCU=FE\r\nSUBDOC=\r\n", 0), 0u) << idx;
    EXPECT_EQ(Value(idx, "FECHA"), "2024/01/15") << idx;
    EXPECT_EQ(Value(idx, "NUMFAC"), "FV2024/0457") << idx;
    EXPECT_EQ(Value(idx, "MONEDA"), "EUR") << idx;
    if (c.total) {
      EXPECT_EQ(Value(idx, "EMI_NIF"), "B12345674") << idx;
      EXPECT_EQ(Value(idx, "TOTAL"), c.total) << idx;
      EXPECT_EQ(Value(idx, "BASE1"), s.taxes[0].base) << idx;
      EXPECT_EQ(Value(idx, "IVA1"), s.taxes[0].amount) << idx;
      EXPECT_EQ(Value(idx, "BASE2"), s.taxes[1].base) << idx;
    } else {  // a credit note: its amounts are credits
      EXPECT_EQ(Value(idx, "EMI_NIF"), "A58818501") << idx;
      EXPECT_EQ(Value(idx, "TOTAL"), "-" + s.total) << idx;
    }
  }
}

// The same invoice scanned and as an e-invoice gives the same values: the
// scan read by the engine through its supplier's template, the e-invoice
// through the template that its issuer's tax identifier finds.
TEST(EInvoiceQueue, TheSameInvoiceScannedGivesTheSameValues) {
  if (!Exists(testing_util::BuildDir() + "qorscan-ocr")) GTEST_SKIP() << "qorscan-ocr not built";
  Installation in;
  // Only this supplier: a misread identifier would otherwise be settled as
  // the other one's.
  in.db->Exec(
      "delete from M_PROVEEDORES; delete from M_PROVEEDORES_PLAN;"
      "insert into M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE) values "
      "('W1','E1','B12345678','Suministros Levante');"
      "insert into M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) values "
      "('W1','E1','Suministros Levante',1,'A');");
  test_invoices::WriteInvoiceType(in.app);
  WriteFile(in.app + "IND/FAC.INI", ReadFile(in.app + "IND/FAC.INI") +
                                        "[VALORES]\r\nnif_emisor=EMI_NIF\r\nfecha=FECHA\r\n"
                                        "base1=BASE\r\ncuota1=IVA\r\ntotal=TOTAL\r\n");
  test_invoices::WriteSupplierTemplate(in.app, "B12345678_1");
  const test_invoices::Invoice printed;  // B-12.345.678, 17/12/2026, 1.000,00 + 210,00
  Sample s;
  s.issuer_nif = "ESB12345678";
  s.date = "2026-12-17";
  s.lines = {{"Material de oficina", "1", "1000.00", "1000.00", "21.00"}};
  Complete(s);
  ASSERT_TRUE(test_invoices::WriteInvoicePage(in.wq + "papel_p1.jpg", printed));
  test_invoices::WriteIndexFile(in.wq + "papel.idx", {"papel_p1.jpg"}, "FAC", "B12345678_1");
  WriteFile(in.wq + "papel.YAu", "");
  WriteFile(in.wq + "xml.xml", UblXml(s, false));
  test_invoices::WriteIndexFile(in.wq + "xml.idx", {"xml.xml"}, "FAC", "");
  WriteFile(in.wq + "xml.YAu", "");

  RunTemplateSelectionStage();
  ASSERT_TRUE(Exists(in.wq + "papel.YAv")) << in.Log();
  const std::string engine = platform::ShellQuote(testing_util::BuildDir() + "qorscan-ocr") +
                             " --dir " + platform::ShellQuote(in.ocr) + " --once >/dev/null 2>&1";
  ASSERT_EQ(std::system(engine.c_str()), 0);
  RunAreaIndexingStage();
  ASSERT_TRUE(Exists(in.wq + "papel.YA3")) << in.Log();
  ASSERT_TRUE(Exists(in.wq + "xml.YA3")) << in.Log();
  const std::string scan = ReadFile(in.wq + "papel.idx");
  const std::string xml = ReadFile(in.wq + "xml.idx");
  EXPECT_EQ(xml.rfind("IDOCU=FAC\r\nSUBDOC=B12345678_1\r\n", 0), 0u) << xml;
  for (const char* id : {"FECHA", "EMI_NIF", "BASE", "IVA", "TOTAL", "MONEDA"})
    EXPECT_EQ(Value(xml, id), Value(scan, id)) << id << "\n" << xml << "\n" << scan;
  EXPECT_EQ(Value(xml, "TOTAL"), "1210.00");
}

TEST(EInvoiceQueue, HostileOrBrokenXmlWaitsWithItsReasonAndTheNextDocumentIsDone) {
  Installation in;
  WriteFile(in.root / "secreto.txt", "SECRETO-4711");
  const std::string ubl = UblXml(WithoutWithholding(StandardInvoice()), false);
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol1 "
      "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>\n<lolz>&lol1;</lolz>";
  const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE i [<!ENTITY x SYSTEM \"file://" +
                               (in.root / "secreto.txt") + "\">]>\n" +
                               ubl.substr(ubl.find("<Invoice")).insert(0, "");
  struct Case {
    const char* base;
    std::string bytes;
  } bad[] = {
      {"roto", ubl.substr(0, ubl.size() / 2)},
      {"raiz", "<?xml version=\"1.0\"?><Pedido><Numero>1</Numero></Pedido>"},
      {"risas", laughs},
      {"externa", external},
  };
  for (const Case& c : bad) in.Doc(c.base, std::string(c.base) + ".xml", c.bytes, ".YAu");
  // 100 MB: refused by its size, never read into memory.
  {
    WriteFile(in.wq + "enorme.xml", "<?xml version=\"1.0\"?><Invoice>");
    ASSERT_EQ(truncate((in.wq + "enorme.xml").c_str(), 100LL * 1024 * 1024), 0);
    WriteFile(in.wq + "enorme.idx", ">enorme.xml\r\nIDOCU=FE\r\n");
    WriteFile(in.wq + "enorme.YAu", "");
  }
  in.Doc("buena", "buena.xml", ubl, ".YAu");
  RunTemplateSelectionStage();
  RunTemplateSelectionStage();
  EXPECT_TRUE(Exists(in.wq + "buena.YA3")) << in.Log();
  const std::string log = in.Log();
  for (const char* base : {"roto", "raiz", "risas", "externa", "enorme"}) {
    SCOPED_TRACE(base);
    EXPECT_TRUE(Exists(in.wq + base + ".YAu"));
    EXPECT_NE(log.find(Es("Documento ") + base), std::string::npos) << log;
    EXPECT_EQ(ReadFile(in.wq + base + ".idx").find("SECRETO"), std::string::npos);
  }
  EXPECT_EQ(log.find("SECRETO-4711"), std::string::npos);
  // Said once, not on every pass.
  const std::string line = Es("risas.xml» no es una factura electrónica");
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

}  // namespace
