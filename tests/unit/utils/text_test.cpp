/*
 * Checks the text helpers: cleaning names, translating French dates, trimming, optional values and
 * lists, and counting or cutting by code point. Fixed tables hold the typical and the malformed
 * inputs, and loops cover whole ranges of code points where a table would miss some. One rule runs
 * through the name, trim and counting tests: a byte that isn't part of valid UTF-8 stands for
 * itself and counts as one. Several tests also compare two helpers that have to agree, such as
 * Trim with TrimView.
 */
#include "utils/text.hpp"

#include "utils/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Holds std::string and not a pointer, so that an input such as "x\0y"s keeps the bytes after the
// zero.
struct TextCase {
  std::string input;
  std::string expected;
};

// Escapes the input, as many rows differ only in blanks or in bytes that can't be shown.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.input);
}

// Gives the UTF-8 form of one code point, so the loops below can work with numbers.
std::string encode(char32_t cp) {
  std::string out;
  utils::AppendRune(out, cp);
  return out;
}

class SanitizeTest : public testing::TestWithParam<TextCase> {};

TEST_P(SanitizeTest, GivesTheCleanName) {
  EXPECT_EQ(utils::Sanitize(GetParam().input), GetParam().expected);
}

// Each code point gives one character, and dashes are neither merged nor trimmed: "  AS Monaco "
// becomes "--as-monaco-". The accent table doesn't treat cases alike, as "ça" gives "ca" but "Ça"
// gives "-a". A malformed sequence gives one dash for each byte, so "\xE2\x82" gives two, while
// the valid three bytes of U+FFFD give one.
INSTANTIATE_TEST_SUITE_P(
    Names, SanitizeTest,
    testing::Values(TextCase{"", ""}, TextCase{"Paris Saint-Germain", "paris-saint-germain"},
                    TextCase{"  AS Monaco ", "--as-monaco-"}, TextCase{"a--b", "a--b"},
                    TextCase{"Équipe à domicile", "equipe-a-domicile"}, TextCase{"Ça", "-a"},
                    TextCase{"ça", "ca"}, TextCase{"l\u2019équipe", "l-equipe"}, TextCase{"Œuvre", "-uvre"},
                    TextCase{"Ãã Ññ Øø Õõ", "-a--n--o---"}, TextCase{"ýÿæœß", "-----"},
                    TextCase{"ÀÂÄÈÊËÎÏÔÖÙÛÜ", "aaaeeeiioouuu"},
                    TextCase{"Ligue 1 2023/24", "ligue-1-2023-24"},
                    TextCase{"www.example.fr", "www-example-fr"},
                    TextCase{"\xF0\x9F\x8F\x89 Rugby", "--rugby"}, TextCase{"Łódź", "-od-"},
                    TextCase{"ÉCOLE", "ecole"},
                    TextCase{"a\xFF"
                             "b",
                             "a-b"},
                    TextCase{"\xE2\x82", "--"}, TextCase{"\xC0\xAF", "--"}, TextCase{"\xED\xA0\x80", "---"},
                    TextCase{"x\0y"s, "x-y"}, TextCase{"\xEF\xBF\xBD", "-"}));

// Each code point gives one character, and only the 44 code points of the accent table give a
// letter other than their own ASCII one.
TEST(Sanitize, EveryCodePointGivesOneCharacter) {
  int accented = 0;
  // Starts above ASCII, where a letter in the result can only come from the accent table.
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;
    }
    const std::string clean = utils::Sanitize(encode(cp));
    // Stops at the first wrong length, before the result is counted.
    ASSERT_EQ(clean.size(), 1u) << std::hex << static_cast<unsigned>(cp);
    if (clean != "-") {
      ASSERT_TRUE(cp >= 0xC0 && cp <= 0xFF) << std::hex << static_cast<unsigned>(cp);
      ++accented;
    }
  }
  // The exact count catches an entry that is added as well as one that is lost.
  EXPECT_EQ(accented, 44);
}

class EnglishDateStringTest : public testing::TestWithParam<TextCase> {};

TEST_P(EnglishDateStringTest, PutsEnglishNames) {
  EXPECT_EQ(utils::EnglishDateString(GetParam().input), GetParam().expected);
}

// The text is trimmed and lowered, then the names are put in, so "Hello World" comes out in small
// letters and blanks inside stay. Names are replaced inside words too: "maison" starts with "mai"
// and becomes "Mayson". A name is replaced wherever it stands, as in "mai mai", but a second,
// different month stays: "SEPTEMBRE novembre" gives "September novembre".
INSTANTIATE_TEST_SUITE_P(
    Dates, EnglishDateStringTest,
    testing::Values(TextCase{"  Dimanche 01 Mars 2020 ", "Sunday 01 March 2020"},
                    TextCase{"Samedi 12 Octobre 2019", "Saturday 12 October 2019"},
                    TextCase{"maison", "Mayson"}, TextCase{"Hello World", "hello world"}, TextCase{"", ""},
                    TextCase{"Février", "February"}, TextCase{"FÉVRIER", "February"},
                    TextCase{"lundi 3 AOÛT", "Monday 3 August"},
                    TextCase{"mardi 31 DÉCEMBRE", "Tuesday 31 December"},
                    TextCase{"\u00A0Mercredi 1 janvier\u3000", "Wednesday 1 January"},
                    TextCase{"\t jeudi  5  juin \n", "Thursday  5  June"}, TextCase{"mai mai", "May May"},
                    TextCase{"vendredi, vendredi", "Friday, Friday"}, TextCase{"21 juillet", "21 July"},
                    TextCase{"SEPTEMBRE novembre", "September novembre"}, TextCase{"avril", "April"},
                    TextCase{"12/10/2019 20:45", "12/10/2019 20:45"}));

// Every code point that Unicode counts as white space, then a few that look like it but are not.
const char32_t whiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                               0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                               0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
// Several are direct neighbours of white space, such as 0x84 beside 0x85, 0xA1 beside 0xA0 and
// 0x3001 beside 0x3000, so a range that is one too wide fails here.
const char32_t notWhiteSpace[] = {0x00, 0x1C, 0x1F, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x3001, 0x84, 0xA1};

TEST(Trim, RemovesEveryWhiteSpaceCodePointAtBothEnds) {
  for (const char32_t cp : whiteSpace) {
    const std::string ws = encode(cp);
    // Two in front show that trimming goes on after the first one, and the one in the middle has
    // to stay.
    EXPECT_EQ(utils::Trim(ws + ws + "a" + ws + "b" + ws), "a" + ws + "b")
        << std::hex << static_cast<unsigned>(cp);
    // A text of white space alone must come out empty, with the two ends not crossing.
    EXPECT_EQ(utils::Trim(ws), "") << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Trim, KeepsOtherCodePoints) {
  for (const char32_t cp : notWhiteSpace) {
    const std::string other = encode(cp);
    EXPECT_EQ(utils::Trim(other + "a" + other), other + "a" + other) << std::hex << static_cast<unsigned>(cp);
  }
}

class TrimTest : public testing::TestWithParam<TextCase> {};

// Trimming from the end has to find whole code points: in "\xC2\xC2\xA0" the last two bytes are a
// no-break space and go, and the lone first byte stays. In "x\xE2\x80" nothing goes, as the
// sequence is cut short.
TEST_P(TrimTest, TrimsOnlyWhiteSpace) {
  EXPECT_EQ(utils::Trim(GetParam().input), GetParam().expected);
  EXPECT_EQ(utils::TrimView(GetParam().input), GetParam().expected);
}

// Bytes that merely end like a white-space code point are not one.
INSTANTIATE_TEST_SUITE_P(Texts, TrimTest,
                         testing::Values(TextCase{"", ""}, TextCase{"   ", ""}, TextCase{" a b ", "a b"},
                                         TextCase{"\xA0x\xA0", "\xA0x\xA0"},
                                         TextCase{"x\x80\x80", "x\x80\x80"}, TextCase{"x\xC2", "x\xC2"},
                                         TextCase{"\xC2\xC2\xA0", "\xC2"}, TextCase{"x\xE2\x80", "x\xE2\x80"},
                                         TextCase{"\xFF\xE3\x80\x80", "\xFF"},
                                         TextCase{"\xE2\x80\xA0 ", "\xE2\x80\xA0"},
                                         TextCase{"\xF0\xE2\x80\x80", "\xF0"}));

// Absence is decided on the text as given, before trimming. Three blanks are therefore present as
// an empty text, and only a text without any bytes is absent.
TEST(StringPointer, IsAbsentOnlyForTheEmptyText) {
  EXPECT_EQ(utils::StringPointer(""), std::nullopt);
  EXPECT_EQ(utils::StringPointer("   "), std::optional<std::string>(""));
  EXPECT_EQ(utils::StringPointer(" a b "), std::optional<std::string>("a b"));
  EXPECT_EQ(utils::StringPointer("\u00A0Lyon\n"), std::optional<std::string>("Lyon"));
}

// Zero stands for "no value" here, so a real zero can't be told from a missing one; negative
// numbers are kept.
TEST(IntPointer, IsAbsentOnlyForZero) {
  EXPECT_EQ(utils::IntPointer(0), std::nullopt);
  EXPECT_EQ(utils::IntPointer(-1), std::optional<std::int64_t>(-1));
  EXPECT_EQ(utils::IntPointer(INT64_MIN), std::optional<std::int64_t>(INT64_MIN));
}

// An absent list starts a new one with the trimmed value. Blanks trim to an empty element that is
// still added, and duplicates are kept.
TEST(ArrayPointerAppend, TrimsAndNeverChangesTheListPassedIn) {
  EXPECT_EQ(utils::ArrayPointerAppend(std::nullopt, "  x "), std::vector<std::string>{"x"});
  const utils::OptionalList one = std::vector<std::string>{"a"};
  EXPECT_EQ(utils::ArrayPointerAppend(one, " "), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(utils::ArrayPointerAppend(one, "a"), (std::vector<std::string>{"a", "a"}));
  // The list is still as it was after two appends, so a caller can go on using it.
  EXPECT_EQ(one, std::optional(std::vector<std::string>{"a"}));
  EXPECT_EQ(utils::ArrayPointerAppend(std::vector<std::string>{}, "b"), std::vector<std::string>{"b"});
}

// An absent or empty list doesn't even contain the empty text; that takes an empty element. The
// searched value isn't trimmed, so " a" doesn't find "a".
TEST(ArrayPointerContains, ComparesBytesExactly) {
  EXPECT_FALSE(utils::ArrayPointerContains(std::nullopt, ""));
  EXPECT_FALSE(utils::ArrayPointerContains(std::vector<std::string>{}, ""));
  const utils::OptionalList list = std::vector<std::string>{"a", "", "Foot"};
  EXPECT_TRUE(utils::ArrayPointerContains(list, "a"));
  EXPECT_TRUE(utils::ArrayPointerContains(list, ""));
  EXPECT_TRUE(utils::ArrayPointerContains(list, "Foot"));
  EXPECT_FALSE(utils::ArrayPointerContains(list, " a"));
  EXPECT_FALSE(utils::ArrayPointerContains(list, "foot"));
}

// The separator stands between elements even when one is empty, so "a", "" and "b" give "a--b". An
// absent list and an empty one both give an empty text.
TEST(ArrayPointerJoin, KeepsEmptyElements) {
  EXPECT_EQ(utils::ArrayPointerJoin(std::nullopt, "-"), "");
  EXPECT_EQ(utils::ArrayPointerJoin(std::vector<std::string>{}, "-"), "");
  EXPECT_EQ(utils::ArrayPointerJoin(std::vector<std::string>{"a", "", "b"}, "-"), "a--b");
  EXPECT_EQ(utils::ArrayPointerJoin(std::vector<std::string>{"solo"}, ", "), "solo");
  EXPECT_EQ(utils::ArrayPointerJoin(std::vector<std::string>{"x", "y"}, ""), "xy");
}

// No element is quoted, so an empty list and a list of one empty text look the same. Two empty
// texts show only the blank between them.
TEST(ListForm, SeparatesBySingleBlanks) {
  EXPECT_EQ(utils::ListForm({}), "[]");
  EXPECT_EQ(utils::ListForm({""}), "[]");
  EXPECT_EQ(utils::ListForm({"news", "schedule"}), "[news schedule]");
  EXPECT_EQ(utils::ListForm({"news", "-v"}), "[news -v]");
  EXPECT_EQ(utils::ListForm({"", ""}), "[ ]");
}

struct PrefixCase {
  std::string input;
  // The number of code points to keep; a number beyond the length gives the whole text.
  std::size_t n;
  std::string expected;
};

// A cut must not split a valid character, so one code point of the third-last kind of input can be
// four bytes long. In "\xE2\x82" followed by "ab" the two stray bytes count one each, so three
// code points end after the "a".
TEST(FirstCodePoints, CountsCodePointsNotBytes) {
  const PrefixCase cases[] = {
      {"", 3, ""},
      {"abc", 0, ""},
      {"abc", 5, "abc"},
      {"héllo", 2, "hé"},
      {"\xF0\x9F\x8F\x89x", 1, "\xF0\x9F\x8F\x89"},
      {"\xFF\xFEz", 2, "\xFF\xFE"},
      {"\xE2\x82"
       "ab",
       3,
       "\xE2\x82"
       "a"},
      {"€€€", 3, "€€€"},
  };
  for (const PrefixCase& c : cases) {
    EXPECT_EQ(utils::FirstCodePoints(c.input, c.n), c.expected)
        << testing::PrintToString(c.input) << " " << c.n;
  }
}

// Ties the count to the cut: taking that many code points gives the whole text back, and taking
// one fewer must lose something. Together they show that the count is the smallest number that
// reaches the end.
TEST(CodePointCount, CountsAsTheCutDoes) {
  const struct {
    std::string input;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"héllo", 5},
      {"\xF0\x9F\x8F\x89x", 2},
      {"\x80\x80"
       "a",
       3},  // stray continuation bytes count one each, as everywhere in the text helpers
      {"\xE2\x82"
       "ab",
       4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::CodePointCount(c.input), c.count) << testing::PrintToString(c.input);
    EXPECT_EQ(utils::FirstCodePoints(c.input, c.count), c.input) << testing::PrintToString(c.input);
    // The count is unsigned, so subtracting one from zero would wrap to a huge number and give the
    // whole text.
    if (c.count > 0) {
      EXPECT_NE(utils::FirstCodePoints(c.input, c.count - 1), c.input) << testing::PrintToString(c.input);
    }
  }
}

// There is one part more than there are separators, so "/a/b/" gives four, the first and last
// empty, and an empty input gives one empty part.
TEST(SplitAt, KeepsEveryPartEmptyOnesIncluded) {
  struct SplitCase {
    std::string_view input;
    std::vector<std::string_view> parts;
  };
  const SplitCase cases[] = {
      {"", {""}},
      {"abc", {"abc"}},
      {"/a/b/", {"", "a", "b", ""}},
      {"a//b", {"a", "", "b"}},
      {"2021-01", {"2021", "01"}},
  };
  for (const SplitCase& c : cases) {
    // The separator isn't a column of the table: a row with a dash in its input is split at the
    // dash, the others at the slash. A new row that holds both would be split at the dash.
    EXPECT_EQ(utils::SplitAt(c.input, c.input.find('-') != std::string_view::npos ? '-' : '/'), c.parts)
        << c.input;
  }
}

}  // namespace
