#include "recognition/token_selection.h"

#include <vector>

#include "platform/numbers.h"
#include "platform/strings.h"
#include "recognition/char_classes.h"
#include "recognition/dates.h"
#include "runtime/logs.h"
#include "templates/format_codes.h"
#include "templates/tokens.h"

using recognition::IsDigit;

namespace {

bool IsDateSeparator(unsigned char c) {
  return c == '/' || c == '\\' || c == '-' || c == '_' || c == '.';
}

// Step 2 of the token choice on one token: false when the token is rejected,
// else the token is cut and repaired in place.
bool AcceptToken(std::string& tok, const std::string& f) {
  tok = platform::Trim(tok);
  if (tok.empty()) return false;
  const ValueFormat* code = FindValueFormat(f);
  const bool amount = code && code->kind == FormatKind::kNumber;
  const bool nif = code && code->kind == FormatKind::kNif;
  const bool digitsOnly = amount && code->decimal_mark == 0;
  const bool marks = amount && code->decimal_mark != 0;
  const bool date = code && code->date == DateForm::kNumeric;
  int digits = 0, letters = 0, others = 0;
  bool dateSep = false;
  size_t failAt = tok.size();
  for (size_t k = 0; k < tok.size(); ++k) {
    if (amount && (tok[k] == 'o' || tok[k] == 'O')) tok[k] = '0';
    const unsigned char c = tok[k];
    if (IsDigit(c)) {
      ++digits;
    } else if (recognition::IsLetterEs(c)) {
      ++letters;
    } else if (!(c == '-' && nif)) {
      ++others;
    }
    bool fails = false;
    if (digitsOnly) {
      fails = !IsDigit(c);
    } else if (marks) {
      fails = !(IsDigit(c) || c == '-' || c == '+' || c == code->decimal_mark ||
                c == code->thousands_mark || c == recognition::kEuro || c == '$');
    } else if (date) {
      if (IsDateSeparator(c)) {
        tok[k] = '/';
        dateSep = true;
      } else {
        fails = !IsDigit(c);
      }
    }
    if (fails) {
      failAt = k;
      break;
    }
  }
  if (failAt == 0) return false;
  if (failAt < tok.size()) tok.resize(failAt);
  if (date && (!dateSep || !recognition::IsValidDateToken(tok))) return false;
  if (nif && (others > 0 || digits < 7 || letters == 0)) return false;
  if (digitsOnly && (digits == 0 || others > 0)) return false;
  if (amount && digits == 0) return false;
  return true;
}

bool Has(const std::string& s, char c) { return s.find(c) != std::string::npos; }

// One mark rule of the joining of split amounts: `cur` is the text read at the
// start of the step; true when `next` is to be appended to it.
bool MarkJoins(const std::string& cur, const std::string& next, char mark, const std::string& f) {
  if (!Has(cur, mark)) return !next.empty() && next[0] == mark && FitsFormatCharacters(next, f);
  return !cur.empty() && cur.back() == mark && !Has(next, mark) && FitsFormatCharacters(next, f);
}

void JoinSplitAmounts(std::vector<std::string>& cand, size_t& n, const std::string& f) {
  const ValueFormat* code = FindValueFormat(f);
  if (!code || code->kind != FormatKind::kNumber || code->decimal_mark == 0) return;
  // Two rules (mark, only when the current text lacks `unless`): the decimal
  // mark always, the thousands mark while no decimal mark has been read. A
  // comma's rule goes first, then a point's, then an apostrophe's.
  const char dec = code->decimal_mark, thou = code->thousands_mark;
  auto order = [](char c) { return c == ',' ? 0 : c == '.' ? 1 : 2; };
  char mark1 = dec, unless1 = 0, mark2 = thou, unless2 = dec;
  if (order(thou) < order(dec)) mark1 = thou, unless1 = dec, mark2 = dec, unless2 = 0;
  auto remove = [&](size_t at) {
    for (size_t k = at; k + 1 < n; ++k) cand[k].swap(cand[k + 1]);
    --n;
  };
  // Each rule looks at the current candidate as it stands, so that a join by
  // the first rule is kept when the second joins the next piece ("1 ,234 .50").
  size_t i = 0;
  while (i + 1 < n) {
    bool joined = false;
    if ((unless1 == 0 || !Has(cand[i], unless1)) && MarkJoins(cand[i], cand[i + 1], mark1, f)) {
      cand[i] += cand[i + 1];
      remove(i + 1);
      joined = true;
    }
    if (i + 1 < n && (unless2 == 0 || !Has(cand[i], unless2)) &&
        MarkJoins(cand[i], cand[i + 1], mark2, f)) {
      cand[i] += cand[i + 1];
      remove(i + 1);
      joined = true;
    }
    if (!joined) ++i;
  }
}

}  // namespace

bool FitsFormatCharacters(const std::string& text, const std::string& f) {
  constexpr char kLabel[] = "Error_QOR_IsNumeric:";
  return RunReported(kLabel, false, [&] {
    const ValueFormat* code = FindValueFormat(f);
    const bool number = code && code->kind == FormatKind::kNumber;
    const bool marks = number && code->decimal_mark != 0;
    const bool date = code && code->date == DateForm::kNumeric;
    if (!number && !date) return true;
    for (unsigned char c : text) {
      bool ok = IsDigit(c);
      if (!ok && marks)
        ok = c == '-' || c == '+' || c == code->decimal_mark || c == code->thousands_mark;
      if (!ok && date) ok = IsDateSeparator(c);
      if (!ok) return false;
    }
    return true;
  });
}

std::string SelectToken(const std::string& ntoken, const std::string& minlen,
                        const std::string& format, const std::string& /*layout*/, std::string& text,
                        const std::string& /*label*/) {
  constexpr char kLabel[] = "Error_FG850_OCR_UN_STR_FORMAT_9:";
  return RunReported(kLabel, "", [&]() -> std::string {
    // Reused from call to call: the search may run this a million times.
    thread_local TokenList tokens;
    thread_local std::vector<std::string> cand(kMaxTokens + 1);
    SplitTokens(text, " ", tokens);
    size_t n = 0;
    for (int k = 0; k < std::ssize(tokens.items); ++k) {
      std::string& tok = tokens.items[k];
      if (AcceptToken(tok, format)) cand[n++].swap(tok);
    }
    JoinSplitAmounts(cand, n, format);
    const double minLen = platform::LeadingNumber(minlen);
    size_t c = 0;  // selected candidates are moved to the front, in order
    for (size_t k = 0; k < n; ++k)
      if (static_cast<double>(cand[k].size()) >= minLen) {
        if (c != k) cand[c].swap(cand[k]);
        ++c;
      }
    const std::string* chosen = nullptr;
    if (platform::IsNumericEs(ntoken)) {
      const double v = platform::RoundHalfEven(platform::CDblEs(ntoken));
      if (v > static_cast<double>(c)) {
        chosen = nullptr;
      } else if (v > 0) {
        chosen = &cand[static_cast<size_t>(v) - 1];
      } else if (v == 0) {
        if (c > 0) chosen = &cand[0];
      } else if (-v <= static_cast<double>(c)) {
        chosen = &cand[c - static_cast<size_t>(-v)];
      }
    } else if (c > 0) {
      chosen = &cand[0];
    }
    return chosen ? platform::Trim(*chosen) : std::string();
  });
}
