#include "recognition/sensible_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/strings.h"
#include "recognition/cross_checks.h"  // EditDistance

namespace recognition {

namespace {

constexpr double kCent = 0.01;
constexpr int kYearsBack = 15, kYearsAhead = 1;

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Year, month and day of a stored date by its layout; nullopt when the
// value has not the layout's shape.
struct Ymd {
  std::string year, month, day;
};
std::optional<Ymd> DateParts(const std::string& value, const std::string& layout) {
  const std::string l = platform::UCase(platform::Trim(layout));
  if (l == "DDMMYYYY" || l == "YYYYMMDD") {
    if (value.size() != 8 || !AllDigits(value)) return std::nullopt;
    return l == "DDMMYYYY" ? Ymd{value.substr(4), value.substr(2, 2), value.substr(0, 2)}
                           : Ymd{value.substr(0, 4), value.substr(4, 2), value.substr(6, 2)};
  }
  const size_t a = value.find('/');
  const size_t b = a == std::string::npos ? a : value.find('/', a + 1);
  if (b == std::string::npos) return std::nullopt;
  const std::string p1 = value.substr(0, a), p2 = value.substr(a + 1, b - a - 1),
                    p3 = value.substr(b + 1);
  if (!AllDigits(p1) || !AllDigits(p2) || !AllDigits(p3)) return std::nullopt;
  if (l == "DD/MM/YYYY") return Ymd{p3, p2, p1};
  return Ymd{p1, p2, p3};  // YYYY/MM/DD and any other layout
}

// What is wrong with a stored date; "" when it is a real date in the window.
std::string DateProblem(const std::string& value, const std::string& layout, int year) {
  const std::optional<Ymd> d = DateParts(value, layout);
  if (!d) return Es("no tiene la forma de su disposición");
  if (d->year.size() != 4) return Es("el año no tiene cuatro cifras");
  const int y = std::atoi(d->year.c_str()), m = std::atoi(d->month.c_str()),
            dd = std::atoi(d->day.c_str());
  if (m < 1 || m > 12) return Es("el mes ") + d->month + Es(" no existe");
  if (!platform::IsValidDate(y, m, dd)) return Es("el día ") + d->day + Es(" no existe en su mes");
  if (y < year - kYearsBack || y > year + kYearsAhead)
    return Es("el año ") + d->year + Es(" está lejos de hoy");
  return "";
}

std::optional<double> Amount(const std::string& v) {
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  const double x = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || *end != '\0') return std::nullopt;
  return x;
}

// The amount with the decimal mark that OCR may have lost: "870" -> "8.70".
std::optional<std::string> WithLostMark(const std::string& v) {
  const std::string digits = !v.empty() && v[0] == '-' ? v.substr(1) : v;
  if (digits.size() < 3 || !AllDigits(digits)) return std::nullopt;
  std::string alt = v;
  alt.insert(alt.size() - 2, ".");
  return alt;
}

// The digits OCR takes for one another in printed amounts («1.930,73» and
// «1.330,73» for 1.530,73, «1109,27» for 7109,27, «913,11» for 513,71).
const char* DigitConfusions(char c) {
  switch (c) {
    case '0':
      return "869";
    case '1':
      return "74";
    case '2':
      return "7";
    case '3':
      return "589";
    case '4':
      return "1";
    case '5':
      return "369";
    case '6':
      return "580";
    case '7':
      return "12";
    case '8':
      return "3609";
    case '9':
      return "5380";
    default:
      return "";
  }
}

// An amount as printed: no leading zero, at most two decimals («513.711»
// agrees with 513.71 within a cent, yet is no reading of it).
bool PlainAmount(const std::string& v) {
  const size_t first = !v.empty() && v[0] == '-' ? 1 : 0;
  const size_t mark = v.find('.');
  return first < v.size() && IsDigitChar(v[first]) &&
         !(v[first] == '0' && first + 1 < v.size() && IsDigitChar(v[first + 1])) &&
         (mark == std::string::npos || v.size() - mark - 1 <= 2);
}

// Other readings of an amount as OCR misreads one: one or two of its digits
// taken for others (DigitConfusions), one digit read that is not printed, or
// its first digit lost.
std::vector<std::string> ConfusedReadings(const std::string& v) {
  std::vector<std::string> out;
  std::vector<size_t> digits;
  for (size_t i = 0; i < v.size(); ++i)
    if (IsDigitChar(v[i])) digits.push_back(i);
  if (digits.empty()) return out;
  auto add = [&](const std::string& alt) {
    if (alt != v && PlainAmount(alt)) out.push_back(alt);
  };
  for (size_t a = 0; a < digits.size(); ++a) {
    std::string one = v;
    for (const char* r = DigitConfusions(v[digits[a]]); *r; ++r) {
      one[digits[a]] = *r;
      add(one);
      for (size_t b = a + 1; b < digits.size(); ++b) {
        std::string two = one;
        for (const char* q = DigitConfusions(v[digits[b]]); *q; ++q) {
          two[digits[b]] = *q;
          add(two);
        }
      }
    }
    add(v.substr(0, digits[a]) + v.substr(digits[a] + 1));
  }
  for (char d = '1'; d <= '9'; ++d) {
    const std::string longer = v.substr(0, digits[0]) + d + v.substr(digits[0]);
    add(longer);
    // The first digit lost and another taken for one («330.73» for 1530.73).
    for (size_t a : digits) {
      std::string one = longer;
      for (const char* r = DigitConfusions(v[a]); *r; ++r) {
        one[a + 1] = *r;
        add(one);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The VAT rates in force, and the readings of one as OCR leaves it: the
// rate with its «%» read as digits («214», «2196» for 21 %), or one edit
// away («2» for 21).
std::vector<std::string> RateReadings(const std::string& v) {
  std::vector<std::string> out;
  if (v.empty()) return out;
  for (const char* rate : {"4", "5", "10", "21"}) {
    const std::string r = rate;
    if (r == v) continue;
    const bool with_mark =
        v.size() > r.size() && v.compare(0, r.size(), r) == 0 && v.find('.') == std::string::npos;
    if (with_mark || EditDistance(v, r, 1) <= 1) out.push_back(r);
  }
  return out;
}

struct Roles {
  std::map<std::string, IndexEntry*> by_role;  // value name -> index
  IndexEntry* Get(const std::string& role) const {
    auto it = by_role.find(role);
    return it == by_role.end() ? nullptr : it->second;
  }
};

// Line `n` of the VAT breakdown: its indexes and the amounts they hold.
struct VatLine {
  const IndexEntry *base = nullptr, *rate = nullptr, *cuota = nullptr;
  std::optional<double> b, t, c;
};
VatLine LineOf(const Roles& r, int n) {
  VatLine l;
  l.base = r.Get("base" + std::to_string(n));
  l.rate = r.Get("tipo" + std::to_string(n));
  l.cuota = r.Get("cuota" + std::to_string(n));
  l.b = l.base ? Amount(l.base->value) : std::nullopt;
  l.t = l.rate ? Amount(l.rate->value) : std::nullopt;
  l.c = l.cuota ? Amount(l.cuota->value) : std::nullopt;
  return l;
}

// The checks of the amounts that can be made; "" when they all hold.
std::string AmountProblems(const Roles& r) {
  std::string problems;
  double bases = 0, vat = 0;
  bool any_base = false;
  for (int n = 1; n <= 9; ++n) {
    const VatLine l = LineOf(r, n);
    if (l.b) {
      bases += *l.b;
      any_base = true;
    }
    if (l.c) vat += *l.c;
    if (l.b && l.t && l.c && std::fabs(*l.b * *l.t / 100 - *l.c) > kCent + 1e-9)
      problems += Es("; la cuota ") + l.cuota->id + Es(" no es la base ") + l.base->id +
                  Es(" por su tipo ") + l.rate->id;
  }
  const IndexEntry* total = r.Get("total");
  const auto tot = total ? Amount(total->value) : std::nullopt;
  const IndexEntry* withheld = r.Get("retencion1");
  const auto ret = withheld ? Amount(withheld->value) : std::nullopt;
  if (tot && any_base && std::fabs(bases + vat - ret.value_or(0) - *tot) > kCent + 1e-9)
    problems += Es("; las bases y cuotas") + (ret ? Es(" menos la retención") : "") +
                Es(" no suman el total ") + total->id;
  return problems.empty() ? problems : problems.substr(2);
}

// A reading agrees when every check holds and, where a line's rate was not
// read, its VAT amount is its base at one of the rates in force (so that a
// misread VAT amount cannot be «corrected» into one at 460 %).
bool ReadingAgrees(const Roles& r) {
  if (!AmountProblems(r).empty()) return false;
  for (int n = 1; n <= 9; ++n) {
    const VatLine l = LineOf(r, n);
    if (!l.b || !l.c || l.t) continue;
    bool any = false;
    for (double in_force : {0.0, 4.0, 5.0, 10.0, 21.0})
      any = any || std::fabs(*l.b * in_force / 100 - *l.c) <= kCent + 1e-9;
    if (!any) return false;
  }
  return true;
}

}  // namespace

std::vector<SenseNote> MakeValuesSensible(
    DocumentRecord& g, const std::vector<std::pair<std::string, std::string>>& map, int year) {
  std::vector<SenseNote> notes;
  for (IndexEntry& ind : g.indexes) {
    if (ind.mark < 0 || ind.value.empty() || platform::UCase(ind.type) != "F") continue;
    const std::string problem = DateProblem(ind.value, ind.layout, year);
    if (!problem.empty())
      notes.push_back(
          {ind.id, ind.id + Es(" «") + ind.value + Es("» no es una fecha: ") + problem});
  }

  Roles roles;
  for (const auto& [role, id] : map) {
    for (IndexEntry& ind : g.indexes)
      if (ind.mark >= 0 && platform::UCase(platform::Trim(ind.id)) == platform::UCase(id))
        roles.by_role[role] = &ind;
  }
  const std::string problems = AmountProblems(roles);
  if (problems.empty()) return notes;
  // One amount read without its decimal mark may be what breaks them.
  IndexEntry* fixed = nullptr;
  std::string fixed_value;
  int agreeing = 0;
  for (const auto& [role, ind] : roles.by_role) {
    if (role.rfind("tipo", 0) == 0) continue;  // rates are whole numbers as a rule
    const std::optional<std::string> alt = WithLostMark(ind->value);
    if (!alt) continue;
    const std::string read = ind->value;
    ind->value = *alt;
    if (AmountProblems(roles).empty()) {
      ++agreeing;
      fixed = ind;
      fixed_value = *alt;
    }
    ind->value = read;
  }
  const char* why = "» (con la marca decimal que el OCR perdió, los importes cuadran)";
  if (agreeing == 0) {
    // Then the readings of one amount that OCR's confusions of its digits
    // allow: written only when a single one makes every check hold.
    for (const auto& [role, ind] : roles.by_role) {
      const bool rate = role.rfind("tipo", 0) == 0;
      const std::string read = ind->value;
      for (const std::string& alt : rate ? RateReadings(read) : ConfusedReadings(read)) {
        ind->value = alt;
        if (ReadingAgrees(roles)) {
          ++agreeing;
          fixed = ind;
          fixed_value = alt;
        }
      }
      ind->value = read;
    }
    why =
        "» (la única lectura de sus cifras, con las confusiones del OCR, con la que los "
        "importes cuadran)";
  }
  if (agreeing == 0) {
    // A rate and one amount misread together: the single pair of readings
    // that makes every check hold.
    IndexEntry *rate_index = nullptr, *amount_index = nullptr;
    std::string rate_value, amount_value;
    int pairs = 0;
    for (const auto& [rate_role, rate] : roles.by_role) {
      if (rate_role.rfind("tipo", 0) != 0) continue;
      const std::string rate_read = rate->value;
      for (const std::string& rate_alt : RateReadings(rate_read)) {
        rate->value = rate_alt;
        for (const auto& [role, ind] : roles.by_role) {
          if (role.rfind("tipo", 0) == 0) continue;
          const std::string read = ind->value;
          for (const std::string& alt : ConfusedReadings(read)) {
            ind->value = alt;
            if (ReadingAgrees(roles)) {
              ++pairs;
              rate_index = rate;
              rate_value = rate_alt;
              amount_index = ind;
              amount_value = alt;
            }
          }
          ind->value = read;
        }
      }
      rate->value = rate_read;
    }
    if (pairs == 1) {
      for (auto [ind, value] : {std::pair{rate_index, rate_value}, {amount_index, amount_value}}) {
        notes.push_back({ind->id,
                         ind->id + Es(" leído «") + ind->value + Es("», escrito «") + value +
                             Es("» (con el otro importe corregido, la única lectura de sus "
                                "cifras con la que los importes cuadran)"),
                         true});
        ind->value = value;
      }
      return notes;
    }
  }
  if (agreeing == 1) {
    notes.push_back(
        {fixed->id,
         fixed->id + Es(" leído «") + fixed->value + Es("», escrito «") + fixed_value + Es(why),
         true});
    fixed->value = fixed_value;
    return notes;
  }
  notes.push_back({"", Es("los importes no cuadran: ") + problems});
  return notes;
}

}  // namespace recognition
