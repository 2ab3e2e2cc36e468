#include "work_queue/exact_indexing.h"

#include <exception>

#include "database/connection.h"
#include "database/tcp_db.h"
#include "imaging/area_cut.h"
#include "imaging/indexing_run.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/index_file.h"
#include "templates/subdoc.h"
#include "templates/supplier_rules.h"
#include "work_queue/claims.h"
#include "work_queue/einvoice_pages.h"
#include "work_queue/queue.h"
#include "work_queue/tax_qr_values.h"

std::optional<recognition::ExactValues> DocumentExactValues(const DocumentRecord& record,
                                                            std::vector<PageQrCode>* qr_codes) {
  if (qr_codes) qr_codes->clear();
  const DocumentEInvoice einv = FindEInvoice(record);
  if (einv.found == DocumentEInvoice::Found::kRead) return EInvoiceExactValues(*einv.invoice);
  if (!TaxQrReadingOn()) return std::nullopt;
  std::string doc;
  AreaDocName(record.index_path, doc);
  std::vector<PageQrCode> codes = ReadDocumentQrCodes(record);
  std::optional<recognition::ExactValues> values = TaxQrValues(QrTextsOf(codes), doc);
  if (qr_codes) *qr_codes = std::move(codes);
  return values;
}

bool UseIssuerTemplate(DocumentRecord& g, const std::string& tax_id) {
  if (!platform::Trim(g.supplier_template).empty()) return false;
  const std::string code = SupplierTemplateCodeForTaxId(g, tax_id);
  if (code.empty()) return false;
  g.supplier_template = code;
  ReadTemplateRules(SupplierTemplatePath(g), g);
  return true;
}

bool IndexFromExactValues(DocumentRecord& g, const QueueDoc& doc, const char* from,
                          const recognition::ExactValues& values, const std::string& tax_id,
                          const char* label) {
  try {
    // The answer depends on the supplier's data and level: without the
    // configured central database the document waits.
    if (!platform::Trim(settings.db_server).empty()) {
      EnsureDatabaseConnection();
      if (!platform::Trim(settings.db_server).empty() && !CentralDatabase().IsConnected()) {
        ReportError(
            Es("Sin conexión con la base de datos central; el documento espera: ") + doc.index_path,
            kFailureStyle, label);
        return false;
      }
    }
    FillExactValues(g, values, doc.base);
    platform::FileSystem& fs = *platform::Plat().fs;
    const std::string content = IndexFileContent(g, fs.ReadAll(g.index_path));
    // With several servers, written only while this server holds it.
    if (!ClaimStillHeld(doc.base)) return false;
    fs.WriteAtomic(g.index_path, content);
    // Without a template, the supplier's first plan row gives the level.
    const std::string subdoc = platform::Trim(g.supplier_template);
    const std::string level = SupplierLevel(subdoc.empty() ? tax_id + "_1" : subdoc);
    AdvanceDocument(doc.base, from, level == "A" ? kStateYA3 : kStateYA2);
    return true;
  } catch (const std::exception& e) {
    ReportError(Es("Documento ") + doc.base + ": " + platform::ErrorText(e), kFailureStyle, label);
    return false;
  }
}
