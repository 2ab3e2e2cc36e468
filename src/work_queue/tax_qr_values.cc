#include "work_queue/tax_qr_values.h"

#include <algorithm>
#include <cstdio>

#include "config/exchange_names.h"
#include "imaging/image_tools.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "tax_qr/qr_url.h"

namespace {

constexpr char kLabel[] = "QR";

std::string QrFile(const std::string& idx_name) {
  return Folder(settings.ocr_folder) + QrTextsFileName(idx_name);
}

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

}  // namespace

bool TaxQrReadingOn() { return platform::Trim(settings.read_tax_qr) != "0"; }

std::optional<recognition::ExactValues> TaxQrValues(const std::vector<PageQrText>& texts,
                                                    const std::string& doc) {
  for (const PageQrText& t : texts) {
    const tax_qr::ParsedQr parsed = tax_qr::ParseTaxQrUrl(t.text);
    if (!parsed.qr) {
      if (!parsed.reason.empty())
        AddTraceLine(kLabel, 1,
                     Es("Documento ") + doc + Es(", página ") + std::to_string(t.page) +
                         Es(": QR tributario ignorado: ") + parsed.reason);
      continue;
    }
    const tax_qr::TaxQr& q = *parsed.qr;
    recognition::ExactValues v;
    v.source = Es("el código QR tributario");
    v.detail = Es("página ") + std::to_string(t.page) + ": " + q.url;
    v.values = {
        {"nif_emisor", q.nif},
        {"numserie", q.series_number},
        {"fecha", TwoDigits(q.day) + "/" + TwoDigits(q.month) + "/" + std::to_string(q.year)},
        {"total", q.amount}};
    AddTraceLine(kLabel, 0,
                 Es("Documento ") + doc + Es(", página ") + std::to_string(t.page) +
                     Es(": QR tributario de ") + q.nif + ", " + q.series_number + ", " + q.date +
                     ", " + q.amount);
    return v;
  }
  return std::nullopt;
}

std::vector<PageQrText> QrTextsOf(const std::vector<PageQrCode>& codes) {
  std::vector<PageQrText> texts;
  for (const PageQrCode& c : codes)
    if (c.readable && !c.text.empty()) texts.push_back({c.page, c.text});
  return texts;
}

void AddPdfPageQrTexts(const DocumentRecord& g, const std::string& doc,
                       std::vector<PageQrText>& texts) {
  const std::vector<PageQrText> pdf = QrTextsOf(ReadDocumentQrCodes(g, /*pdf_only=*/true, doc));
  if (pdf.empty()) return;
  texts.insert(texts.end(), pdf.begin(), pdf.end());
  std::stable_sort(texts.begin(), texts.end(),
                   [](const PageQrText& a, const PageQrText& b) { return a.page < b.page; });
}

void SaveQrTexts(const std::string& idx_name, const std::vector<PageQrText>& texts) {
  auto& fs = *platform::Plat().fs;
  if (texts.empty()) {
    DeleteQrTexts(idx_name);
    return;
  }
  // One code a line: its page, a blank, its text with line ends escaped.
  std::string out;
  for (const PageQrText& t : texts) {
    out += std::to_string(t.page) + " ";
    for (char c : t.text) {
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else {
        out += c;
      }
    }
    out += "\n";
  }
  fs.WriteAtomic(QrFile(idx_name), out);
}

std::vector<PageQrText> LoadQrTexts(const std::string& idx_name) {
  std::vector<PageQrText> texts;
  auto& fs = *platform::Plat().fs;
  const std::string path = QrFile(idx_name);
  if (!fs.FileExists(path)) return texts;
  const std::string data = fs.ReadAll(path);
  size_t from = 0;
  while (from < data.size()) {
    size_t end = data.find('\n', from);
    if (end == std::string::npos) end = data.size();
    const std::string line = data.substr(from, end - from);
    from = end + 1;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    PageQrText t{std::atoi(line.substr(0, blank).c_str()), ""};
    for (size_t i = blank + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char n = line[++i];
        t.text += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
      } else {
        t.text += line[i];
      }
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

void DeleteQrTexts(const std::string& idx_name) {
  auto& fs = *platform::Plat().fs;
  const std::string path = QrFile(idx_name);
  if (fs.FileExists(path)) fs.Delete(path);
}
