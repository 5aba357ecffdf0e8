#include "utils/ascii.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

namespace ascii = utils::ascii;

// Every byte against the C library's own classes in the "C" locale, which are ASCII only.
TEST(Ascii, ClassesAndCaseAgreeWithTheCLocaleForEveryByte) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(ascii::Lower(c), static_cast<char>(std::tolower(b))) << "byte " << b;
    EXPECT_EQ(ascii::Upper(c), static_cast<char>(std::toupper(b))) << "byte " << b;
    EXPECT_EQ(ascii::IsCSpace(c), std::isspace(b) != 0) << "byte " << b;
    EXPECT_EQ(ascii::IsDigit(c), std::isdigit(b) != 0) << "byte " << b;
    EXPECT_EQ(ascii::IsLetter(c), std::isalpha(b) != 0) << "byte " << b;
    EXPECT_EQ(ascii::IsLetterOrDigit(c), std::isalnum(b) != 0) << "byte " << b;
    EXPECT_EQ(ascii::IsHexDigit(c), std::isxdigit(b) != 0) << "byte " << b;
    const char digit[] = {c, '\0'};
    EXPECT_EQ(ascii::HexValue(c),
              std::isxdigit(b) != 0 ? static_cast<int>(std::strtol(digit, nullptr, 16)) : -1)
        << "byte " << b;
  }
}

// The classes are nested: HTML adds the form feed to the XML set, and the C set adds the vertical
// tab to that.
TEST(Ascii, TheThreeWhiteSpaceClassesDifferInFormFeedAndVerticalTab) {
  struct Case {
    char c;
    bool xml;
    bool html;
    bool cSpace;
  };
  const Case cases[] = {
      {' ', true, true, true},       {'\t', true, true, true},   {'\n', true, true, true},
      {'\r', true, true, true},      {'\f', false, true, true},  {'\v', false, false, true},
      {'\0', false, false, false},   {'a', false, false, false}, {'\xA0', false, false, false},
      {'\x85', false, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ascii::IsXmlSpace(k.c), k.xml) << static_cast<int>(k.c);
    EXPECT_EQ(ascii::IsHtmlSpace(k.c), k.html) << static_cast<int>(k.c);
    EXPECT_EQ(ascii::IsCSpace(k.c), k.cSpace) << static_cast<int>(k.c);
  }
}

TEST(Ascii, ComparisonsFoldOnlyAsciiLetters) {
  struct Case {
    std::string_view text;
    std::string_view other;
    bool equal;
    // Whether text begins with other. An empty other is a prefix of any text, so "x" starts with
    // it without being equal to it.
    bool startsWith;
  };
  const Case cases[] = {
      {"Location: /x", "location:", false, true},
      {"NULL", "null", true, true},
      {"nulL", "NULL", true, true},
      {"nul", "null", false, false},
      {"", "", true, true},
      {"x", "", false, true},
      // "@" and "`" sit next to the letters: folding by a bit flip would mix them up.
      {"@", "`", false, false},
      {"[", "{", false, false},
      // Non-ASCII bytes and letters are compared as they are.
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, false},
      {"\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9", true, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ascii::EqualsIgnoringCase(k.text, k.other), k.equal) << k.text << " / " << k.other;
    // Equality must not depend on the order of the arguments; the prefix test has a direction and
    // is run one way.
    EXPECT_EQ(ascii::EqualsIgnoringCase(k.other, k.text), k.equal) << k.other << " / " << k.text;
    EXPECT_EQ(ascii::StartsWithIgnoringCase(k.text, k.other), k.startsWith) << k.text << " / " << k.other;
  }
}

TEST(Ascii, LoweredAndUpperedKeepEveryOtherByte) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the literal, so the zero byte and the "!" after it are
  // compared too.
  EXPECT_EQ(ascii::Lowered("UTF-8 \xC3\x89T\xC3\x89 Z@[`{\0!"sv), "utf-8 \xC3\x89t\xC3\x89 z@[`{\0!"sv);
  EXPECT_EQ(ascii::Uppered("utf-8 \xC3\xA9t\xC3\xA9 z@[`{\0!"sv), "UTF-8 \xC3\xA9T\xC3\xA9 Z@[`{\0!"sv);
}

}  // namespace
