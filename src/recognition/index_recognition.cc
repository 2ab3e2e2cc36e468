#include "recognition/index_recognition.h"

#include "config/text_helpers.h"
#include "platform/messages.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "recognition/tax_id.h"
#include "recognition/value_formats.h"
#include "recognition/variants.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/format_codes.h"

namespace {

bool IsTaxId(const std::string& id) { return id == "REC_NIF" || id == "EMI_NIF"; }

std::string WithoutTaxIdMarks(const std::string& v) {
  std::string out;
  for (char c : v)
    if (c != ' ' && c != '.' && c != '_' && c != '-' && c != '/' && c != '\\' && c != '|') out += c;
  return out;
}

// A tax identifier read short because OCR put a blank before its check
// character («B5011122 8»): the read joined with the short word after it
// where that alone makes a valid identifier; else the read as it was.
std::string WithCheckCharacterAfterBlank(const std::string& read, const std::string& text) {
  const std::string id = recognition::NormalizedTaxId(read);
  if (id.empty() || recognition::TaxIdPasses(id)) return id;
  auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  for (size_t at = text.find(read); at != std::string::npos; at = text.find(read, at + 1)) {
    size_t from = at + read.size();
    if (from >= text.size() || text[from] != ' ') continue;
    while (from < text.size() && text[from] == ' ') ++from;
    size_t end = from;
    while (end < text.size() && alnum(text[end])) ++end;
    if (end == from || end - from > 2) continue;
    const std::string joined = recognition::NormalizedTaxId(read + text.substr(from, end - from));
    if (recognition::TaxIdPasses(joined)) return joined;
  }
  return id;
}

// Splits a file's text into lines: CR LF, a lone LF or a lone CR end a line.
template <typename F>
void ForEachLine(const std::string& data, F&& f) {
  size_t from = 0;
  while (from < data.size()) {
    size_t end = data.find_first_of("\r\n", from);
    if (end == std::string::npos) {
      f(std::string_view(data).substr(from));
      return;
    }
    f(std::string_view(data).substr(from, end - from));
    from = end + 1;
    if (data[end] == '\r' && from < data.size() && data[from] == '\n') ++from;
  }
}

}  // namespace

// The template is only read: the defaults below go into local copies, so the
// record is the same on every way out.
std::string RecognizeIndexValue(DocumentRecord& record, int16_t& I, std::string& text) {
  constexpr char kLabel[] = "Error_FG810_OCR_UN_INDICE:";
  return RunReported(kLabel, "", [&]() -> std::string {
    const IndexEntry& e = IndexAt(record, I);
    label_tries = 0;
    std::string minlen = e.min_length;
    if (IsTaxId(e.id) && platform::LeadingNumber(minlen) == 0) minlen.assign(1, '8');
    std::string result;
    const std::string labels = platform::Trim(e.labels);
    std::string ntoken = platform::Trim(e.token);
    const std::string format = platform::Trim(e.format);
    if (!labels.empty() || !ntoken.empty() || !format.empty()) {
      std::string fmt = e.format;
      std::string layout = e.layout;
      std::string value;
      bool ok = true;
      if (labels.empty() && ntoken.empty()) {
        ntoken.assign(1, '1');
        // A numeric date is at least its digits long: 8, or 6 with a short year.
        const ValueFormat* code = FindValueFormat(format);
        if (platform::LeadingNumber(minlen) == 0 && code && code->date == DateForm::kNumeric)
          minlen.assign(1, code->short_year ? '6' : '8');
        std::string none;
        ok = SearchLabelAlternatives(ntoken, minlen, fmt, layout, value, text, none);
      } else if (!text.empty()) {
        std::string vantes = e.labels;
        ok = SearchLabelAlternatives(ntoken, minlen, fmt, layout, value, text, vantes);
      }
      if (!ok) return "";
      result = value == kQorNull ? "" : value;
    }
    // A tax identifier is written as the identifier itself: no marks, no
    // country prefix, upper case.
    if (IsTaxId(e.id)) result = WithCheckCharacterAfterBlank(WithoutTaxIdMarks(result), text);
    return result;
  });
}

std::string ReadOcrTextFile(std::string& path) {
  constexpr char kLabel[] = "Error_FG888_LEE_FOCR:";
  std::string result;  // what was read so far, also after a failure
  RunReported(kLabel, [&] {
    auto& fs = *platform::Plat().fs;
    if (settings.engine_texts_not_utf8 == 0) {
      const std::string raw =
          OwnTempFolder() + kAppTitle + "_" + std::to_string(server_state.pid) + ".txt";
      if (fs.FileExists(raw)) fs.Delete(raw);
      fs.Rename(path, raw);
      ConvertUtf8File(raw, path);
    }
    if (fs.FileExists(path)) {
      const std::string data = fs.ReadAll(path);
      ForEachLine(data, [&](std::string_view line) {
        if (line.find_first_of(std::string_view("~_\0\t", 4)) == std::string_view::npos) {
          result.append(line);
        } else {
          for (char c : line) {
            if (c == '\0' || c == '\t') {
              result.append(5, ' ');
            } else if (c == '_' || c == '~') {
              result += ' ';
            } else {
              result += c;
            }
          }
        }
        result += " \r\n";
      });
    }
    result = platform::Trim(result) + " \r\n";
  });
  return result;
}
