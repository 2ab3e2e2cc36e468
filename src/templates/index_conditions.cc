#include "templates/index_conditions.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "platform/strings.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "templates/supplier_rules.h"
#include "templates/tokens.h"

namespace {

std::string TodayText(bool day_first) {
  platform::LocalTime t = platform::Plat().clock->Now();
  char buf[32];
  if (day_first) {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
  } else {
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.year, t.month, t.day);
  }
  return buf;
}

// "?FILTRO<n>": the n-th "#"-piece of the third "@"-piece of the index file's
// name; the upper-cased filter text when there is no such piece.
std::string FilterValue(const DocumentRecord& g, const std::string& value) {
  std::string v = platform::UCase(platform::Trim(value));
  const double n = platform::RoundHalfEven(
      platform::LeadingNumber(platform::Trim(v.substr(std::string("?FILTRO").size()))));
  if (n <= 0) return v;
  TokenList at;
  SplitTokens(g.index_name, "@", at);
  if (at.items.size() < 3) return v;
  const std::string& third = at.items[2];
  if (third.find('#') != std::string::npos) {
    TokenList hash;
    SplitTokens(third, "#", hash);
    if (n <= std::ssize(hash.items) - 1) return platform::Trim(hash.items[static_cast<int>(n)]);
    return v;
  }
  if (n == 1) return platform::Trim(third);
  return v;
}

}  // namespace

bool ApplyIndexCondition(DocumentRecord& record, int16_t I, std::string& caption,
                         std::string& value, std::string& condition) {
  constexpr char kLabel[] = "Error_FP810_INDICE_COND:";
  return RunReported(kLabel, false, [&] {
    IndexEntry& ind = IndexAt(record, I);
    caption.clear();
    value.clear();
    condition.clear();

    bool applies;
    if (!settings.supplier_plan_rules.empty() && record.doc_type_pos >= 0 &&
        DocumentTypeAt(record.doc_type_pos).template_folder == "FACTURAS" &&
        !platform::Trim(record.supplier_template).empty()) {
      applies = ApplySupplierPlanCondition(record, I, caption, value, condition);
    } else {
      applies = !(ind.mode == "&" || ind.mode == "B");
    }

    if (condition.empty() && !platform::Trim(ind.condition).empty()) {
      condition = platform::Trim(ind.condition);
    }
    if (condition == "{@DATE}" || condition == "@DATE") {
      condition = TodayText(ind.layout == "DD/MM/YYYY");
    } else if (!condition.empty() && platform::StartsWith(platform::Trim(condition), "@")) {
      condition.clear();
      if (!ind.value.empty() && platform::StartsWith(platform::Trim(ind.value), "@")) {
        ind.value.clear();
      }
    }

    if (!platform::Trim(condition).empty()) {
      size_t brace = condition.find('{');
      value = brace == std::string::npos ? condition : platform::Trim(condition.substr(0, brace));
    }
    if (platform::StartsWith(platform::UCase(platform::Trim(value)), "?FILTRO")) {
      value = FilterValue(record, value);
    }

    if (caption.empty()) caption = ind.caption;
    for (;;) {
      size_t open = caption.find('{');
      if (open == std::string::npos) break;
      size_t close = caption.find('}');
      if (close == std::string::npos || close < open) break;
      caption.erase(open, close - open + 1);
    }
    return applies;
  });
}
