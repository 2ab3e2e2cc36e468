#include "recognition/tax_id.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_pages.h"
#include "testing/test_util.h"

namespace recognition {
namespace {

TEST(TaxId, CheckCharacterOfEveryKind) {
  struct Case {
    const char* id;
    bool passes;
  } cases[] = {
      // DNI: 8 digits and the letter of their remainder by 23.
      {"24356781B", true},
      {"00000000T", true},
      {"24356781C", false},
      {"2435681B", false},
      {"2435678IB", false},
      // K, L, M: the DNI letter of their seven digits (not an entity control).
      {"K1234567L", true},
      {"L1234567L", true},
      {"M1234567L", true},
      {"K0867756N", true},
      {"K1234567D", false},
      {"M12345674", false},
      // NIE: X, Y, Z stand for 0, 1, 2 before the seven digits.
      {"X1234567L", true},
      {"Y1234567X", true},
      {"Z1234567R", true},
      {"Z9332057L", true},
      {"X1234567A", false},
      {"X12345678", false},
      // Companies and other Spanish entities: a control digit, never a letter.
      {"B18345678", true},
      {"A46103834", true},
      {"A07727886", true},
      {"J12345674", true},
      {"U12345674", true},
      {"V12345674", true},
      {"G12345674", true},
      {"B1834567H", false},
      {"A4610383D", false},
      {"B18345679", false},
      {"A46123456", false},
      // Public and religious bodies, foreign entities, permanent
      // establishments: a control letter, never a digit.
      {"P2807900B", true},
      {"Q2826000H", true},
      {"R2800617I", true},
      {"S2833002E", true},
      {"N0032484H", true},
      {"W0184081H", true},
      {"P28079002", false},
      {"Q28260008", false},
      {"Q2826000J", false},
      // No such first letter, or not the identifier alone.
      {"I18345678", false},
      {"T1234567L", false},
      {"B1834S678", false},
      {"b18345678", false},
      {"B-18345678", false},
      {"ESB18345678", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TaxIdPasses(c.id), c.passes) << c.id;
}

TEST(TaxId, WrittenValueBecomesTheIdentifier) {
  struct Case {
    const char* written;
    const char* id;
  } cases[] = {
      {"B18345678", "B18345678"},     // a valid identifier is left as it is
      {"b-18.345.678", "B18345678"},  // case and marks
      {" (B 18/345,678); ", "B18345678"},
      {"24.356.781-b", "24356781B"},
      {"x-1234567-l", "X1234567L"},
      {"ES B18345678", "B18345678"},  // the country prefix of a VAT number
      {"ESB18345678", "B18345678"},
      {"es-24356781-b", "24356781B"},
      {"ESX1234567L", "X1234567L"},
      {"ESE12345674", "E12345674"},
      {"ESB1834567X", "B1834567X"},      // shaped like one: the prefix goes, the check fails
      {"ES12345678", "ES12345678"},      // too short to be ES + an identifier
      {"Espa\xF1\x61", "ESPA\xD1\x41"},  // «España», no identifier after ES: upper case only
      {"ES:I18345678", "ESI18345678"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizedTaxId(c.written), c.id) << c.written;
}

// The first characters of every kind; '0' stands for a DNI (a digit).
constexpr std::string_view kKinds = "0KLMXYZABCDEFGHJNPQRSUVW";
constexpr std::string_view kCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// python3-stdnum's verdict, one "1" or "0" a line, for every identifier in
// `ids` (one a line), by the module of its kind.
std::vector<bool> StdnumVerdicts(const std::vector<std::string>& ids) {
  testing_util::TempDir dir;
  std::string list;
  for (const std::string& id : ids) list += id + "\n";
  testing_util::WriteFile(dir / "ids.txt", list);
  testing_util::WriteFile(dir / "check.py",
                          "import sys\n"
                          "from stdnum.es import cif, dni, nie, nif\n"
                          "out = []\n"
                          "for line in open(sys.argv[1]):\n"
                          "    n = line.strip()\n"
                          "    if n[:1].isdigit():\n"
                          "        ok = dni.is_valid(n)\n"
                          "    elif n[:1] in 'XYZ':\n"
                          "        ok = nie.is_valid(n)\n"
                          "    elif n[:1] in 'KLM':\n"
                          "        ok = nif.is_valid(n)\n"
                          "    else:\n"
                          "        ok = cif.is_valid(n)\n"
                          "    out.append('1' if ok else '0')\n"
                          "print('\\n'.join(out))\n");
  // Debian's own interpreter: python3-stdnum is installed for it.
  const std::string out =
      test_pages::Capture("/usr/bin/python3 " + platform::ShellQuote(dir / "check.py") + " " +
                          platform::ShellQuote(dir / "ids.txt") + " 2>&1");
  std::vector<bool> verdicts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line != "1" && line != "0") {
      ADD_FAILURE() << "python3-stdnum no responde como se espera: " << out.substr(0, 2000);
      return {};
    }
    verdicts.push_back(line == "1");
  }
  return verdicts;
}

// Where the agency's rule is stricter than python3-stdnum: stdnum takes
// either control form for every entity letter, the agency only one.
bool AgencyRejectsWhatStdnumTakes(std::string_view id) {
  const bool letter_control = id[8] >= 'A' && id[8] <= 'Z';
  if (std::string_view("ABCDEFGHJUV").find(id[0]) != std::string_view::npos) return letter_control;
  if (std::string_view("NPQRSW").find(id[0]) != std::string_view::npos) return !letter_control;
  return false;
}

TEST(TaxId, AgreesWithPythonStdnumOnGeneratedIdentifiers) {
  // For every kind: random numbers with each of the 36 last characters (the
  // valid ones and every wrong check character), and the valid ones with one
  // other character changed.
  constexpr int kNumbersPerKind = 250;
  std::mt19937 random(20240917);
  auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
  std::vector<std::string> ids;
  for (char kind : kKinds) {
    for (int n = 0; n < kNumbersPerKind; ++n) {
      std::string body(1, kind == '0' ? pick("0123456789") : kind);
      while (body.size() < 8) body += pick("0123456789");
      std::vector<std::string> valid;
      for (char last : kCharacters) {
        ids.push_back(body + last);
        if (TaxIdPasses(ids.back())) valid.push_back(ids.back());
      }
      // The valid ones with one character before the last changed.
      for (int m = 0; m < 4; ++m) {
        std::string changed = valid.empty() ? ids[ids.size() - 1 - m] : valid[m % valid.size()];
        const size_t at = random() % 8;
        char c;
        do c = pick(kCharacters);
        while (c == changed[at]);
        changed[at] = c;
        ids.push_back(changed);
      }
    }
  }
  // Lengths off by one.
  ids.push_back("2435678B");
  ids.push_back("243567812B");
  ids.push_back("B183456780");
  ids.push_back("X123456L");

  const std::vector<bool> stdnum = StdnumVerdicts(ids);
  ASSERT_EQ(stdnum.size(), ids.size());
  int differences = 0, passed = 0, agency_stricter = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    bool expected = stdnum[i];
    if (expected && AgencyRejectsWhatStdnumTakes(id)) {
      expected = false;
      ++agency_stricter;
    }
    const bool passes = TaxIdPasses(id);
    passed += passes;
    if (passes != expected && ++differences <= 20) {
      ADD_FAILURE() << id << ": TaxIdPasses " << passes << ", python3-stdnum " << stdnum[i];
    }
    if (passes) {
      EXPECT_EQ(NormalizedTaxId(id), id) << "un identificador válido no cambia";
    }
  }
  EXPECT_EQ(differences, 0);
  // Every kind had valid identifiers in the set, and the agency's stricter
  // entity rule was met on the way.
  EXPECT_GT(passed, static_cast<int>(kKinds.size()) * kNumbersPerKind);
  EXPECT_GT(agency_stricter, 0);
}

}  // namespace
}  // namespace recognition
