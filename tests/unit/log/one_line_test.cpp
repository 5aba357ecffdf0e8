#include "log/logger.hpp"
#include "utils/utf8.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct OneLineCase {
  std::string text;
  std::string written;
};

class OneLineTest : public testing::TestWithParam<OneLineCase> {};

TEST_P(OneLineTest, EscapesWhatCouldStartOrRewriteALine) {
  EXPECT_EQ(logging::OneLine(GetParam().text), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OneLineTest,
    testing::Values(
        OneLineCase{"", ""}, OneLineCase{"Paris SG", "Paris SG"}, OneLineCase{"tab\tstays", "tab\tstays"},
        OneLineCase{"back\\slash n", "back\\slash n"},
        OneLineCase{"\xC3\x89quipe \xE2\x80\xA6 \xC2\xA0\xF0\x9F\x8F\x89",
                    "\xC3\x89quipe \xE2\x80\xA6 \xC2\xA0\xF0\x9F\x8F\x89"},
        OneLineCase{"a\nb", "a\\nb"}, OneLineCase{"a\r\nb\n", "a\\r\\nb\\n"},
        OneLineCase{"forged\rline", "forged\\rline"},
        OneLineCase{"404 \x1b[31mNot Found", "404 \\x1b[31mNot Found"}, OneLineCase{"bell\a", "bell\\x07"},
        OneLineCase{std::string("nul\0!", 5), "nul\\x00!"}, OneLineCase{"del\x7f", "del\\x7f"},
        // C1 controls as characters: U+009B is CSI, U+0085 the next-line control.
        OneLineCase{std::string("\xC2\x9B") + "2J", "\\u009b2J"}, OneLineCase{"a\xC2\x85-b", "a\\u0085-b"},
        OneLineCase{"sep\xE2\x80\xA8-par\xE2\x80\xA9", "sep\\u2028-par\\u2029"},
        // NOLINTNEXTLINE(misc-misleading-bidirectional): the direction control is the text under test
        OneLineCase{"\xE2\x80\xAEtxt.exe", "\\u202etxt.exe"},
        OneLineCase{"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
        // Bytes outside valid UTF-8, each on its own: lone, stray continuation, cut short,
        // overlong, surrogate, above U+10FFFF.
        OneLineCase{"caf\xE9", "caf\\xe9"}, OneLineCase{std::string("\x9B") + "2J", "\\x9b2J"},
        OneLineCase{"\xE2\x80 x", "\\xe2\\x80 x"}, OneLineCase{"\xC0\xAF", "\\xc0\\xaf"},
        OneLineCase{"\xED\xA0\x80", "\\xed\\xa0\\x80"},
        OneLineCase{"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, OneLineCase{"\xFF\xFE", "\\xff\\xfe"}));

// Every code point of the ranges that may rewrite a terminal line is escaped as \uHHHH (or as
// the C0 forms), and the code points just beside them are written as they are.
struct Range {
  char32_t first;
  char32_t last;
  bool escaped;
};

TEST(OneLine, EscapesEachControlOfTheRangesAndNothingBesideThem) {
  const Range ranges[] = {
      {0x20, 0x7e, false},     {0xa0, 0xa1, false},     {0x80, 0x9f, true},      {0x2027, 0x2027, false},
      {0x2028, 0x202e, true},  {0x202f, 0x202f, false}, {0x2065, 0x2065, false}, {0x2066, 0x2069, true},
      {0x206a, 0x206a, false}, {0x200e, 0x200f, false}, {0xfeff, 0xfeff, false},
  };
  for (const Range& r : ranges) {
    for (char32_t c = r.first; c <= r.last; ++c) {
      std::string text;
      utils::AppendRune(text, c);
      const std::string expected = r.escaped ? fmt::format("\\u{:04x}", static_cast<unsigned>(c)) : text;
      EXPECT_EQ(logging::OneLine(text), expected) << fmt::format("U+{:04X}", static_cast<unsigned>(c));
    }
  }
  for (int c = 0; c < 0x20; ++c) {
    const std::string expected = c == '\t'   ? "\t"
                                 : c == '\n' ? "\\n"
                                 : c == '\r' ? "\\r"
                                             : fmt::format("\\x{:02x}", c);
    EXPECT_EQ(logging::OneLine(std::string(1, static_cast<char>(c))), expected) << c;
  }
}

}  // namespace
