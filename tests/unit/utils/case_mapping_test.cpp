/*
 * Checks that utils::ToLower and utils::ToUpper map a text one code point at a time and leave the
 * other bytes alone. A table covers chosen scripts, one-way mappings and malformed UTF-8, and a
 * sweep then compares the rest of Unicode with the C library. The sweep changes the process-wide
 * locale and puts it back at the end.
 */
#include "utils/text.hpp"
#include "utils/utf8.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

namespace {

std::string encode(char32_t cp) {
  std::string out;
  utils::AppendRune(out, cp);
  return out;
}

struct CaseCase {
  std::string mixed;
  std::string lower;
  std::string upper;
};

void PrintTo(const CaseCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.mixed);
}

class CaseMappingTest : public testing::TestWithParam<CaseCase> {};

TEST_P(CaseMappingTest, MapsEachCodePoint) {
  EXPECT_EQ(utils::ToLower(GetParam().mixed), GetParam().lower);
  EXPECT_EQ(utils::ToUpper(GetParam().mixed), GetParam().upper);
}

// Mapping is one to one, so "ß" stays as it is instead of growing to "SS". It need not be
// reversible: U+212A lowers to "k", but raising it leaves it unchanged. Stray bytes and an encoded
// surrogate pass through while the letters beside them are still mapped.
INSTANTIATE_TEST_SUITE_P(
    Texts, CaseMappingTest,
    testing::Values(CaseCase{"", "", ""}, CaseCase{"Paris SG 1970", "paris sg 1970", "PARIS SG 1970"},
                    CaseCase{"ÀÉÎõü", "àéîõü", "ÀÉÎÕÜ"}, CaseCase{"Ÿÿ", "ÿÿ", "ŸŸ"},
                    CaseCase{"Łódź Ąą", "łódź ąą", "ŁÓDŹ ĄĄ"}, CaseCase{"Œuvre", "œuvre", "ŒUVRE"},
                    CaseCase{"ǄǅǆƏ", "ǆǆǆə", "ǄǄǄƏ"}, CaseCase{"İı", "iı", "İI"}, CaseCase{"ßſ", "ßſ", "ßS"},
                    CaseCase{"\u212A\u2126", "kω", "\u212A\u2126"}, CaseCase{"ΣσςΆ", "σσςά", "ΣΣΣΆ"},
                    CaseCase{"ПРИВЕТ Ёё", "привет ёё", "ПРИВЕТ ЁЁ"}, CaseCase{"Ֆֆ", "ֆֆ", "ՖՖ"},
                    CaseCase{"Ｚｚ", "ｚｚ", "ＺＺ"},
                    CaseCase{"\U00010400\U00010428", "\U00010428\U00010428", "\U00010400\U00010400"},
                    CaseCase{"A\xFF"
                             "b\xC3",
                             "a\xFF"
                             "b\xC3",
                             "A\xFF"
                             "B\xC3"},
                    CaseCase{"\xED\xA0\x80Z", "\xED\xA0\x80z", "\xED\xA0\x80Z"}));

// The C library's wide-character mappings of the C.UTF-8 locale follow the same Unicode data, so
// they check every code point, not only the ones listed above.
TEST(CaseMapping, AgreesWithTheCLibraryOnEveryCodePoint) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  int mismatches = 0;
  // Stops after ten mismatches, so a broad fault doesn't flood the output.
  for (char32_t cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;
    }
    const std::string text = encode(cp);
    const auto lower = static_cast<char32_t>(std::towlower(static_cast<std::wint_t>(cp)));
    const auto upper = static_cast<char32_t>(std::towupper(static_cast<std::wint_t>(cp)));
    if (utils::ToLower(text) != encode(lower) || utils::ToUpper(text) != encode(upper)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
      ++mismatches;
    }
  }
  // Later tests in this process get the locale they started with.
  std::setlocale(LC_CTYPE, previous.c_str());
}

}  // namespace
