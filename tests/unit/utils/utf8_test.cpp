/*
 * Checks utils::RepairUtf8 in two ways: a table of named inputs with exact expected outputs, and a
 * loop over random byte strings that checks properties instead. The loop judges results with
 * wellFormed, a small validator defined here that shares no code with the function under test.
 * Both expect NUL bytes to vanish, bad bytes to become U+FFFD and valid text to pass through
 * unchanged.
 */
#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace std::string_literals;

const std::string fffd = "\xEF\xBF\xBD";

// Well-formed UTF-8 by the byte-range table of RFC 3629, written independently of the decoder.
bool wellFormed(const std::string& s) {
  struct Form {
    // Both ranges are inclusive. The narrowed second-byte ranges exclude overlong forms after E0
    // and F0, surrogates after ED and values above U+10FFFF after F4.
    unsigned char lead[2];
    unsigned char second[2];
    int length;
  };
  // Lead ranges do not overlap, so at most one row matches. Bytes 80 to C1 and F5 to FF match none
  // and make the string ill-formed.
  static constexpr Form forms[] = {
      {{0x00, 0x7F}, {0, 0}, 1},       {{0xC2, 0xDF}, {0x80, 0xBF}, 2}, {{0xE0, 0xE0}, {0xA0, 0xBF}, 3},
      {{0xE1, 0xEC}, {0x80, 0xBF}, 3}, {{0xED, 0xED}, {0x80, 0x9F}, 3}, {{0xEE, 0xEF}, {0x80, 0xBF}, 3},
      {{0xF0, 0xF0}, {0x90, 0xBF}, 4}, {{0xF1, 0xF3}, {0x80, 0xBF}, 4}, {{0xF4, 0xF4}, {0x80, 0x8F}, 4},
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const Form* form = nullptr;
    for (const Form& f : forms) {
      if (b >= f.lead[0] && b <= f.lead[1]) {
        form = &f;
      }
    }
    // The length test must precede the loop below, which reads s[i + k] unchecked. For F0 9F 98, 0
    // + 4 > 3 rejects the truncated sequence.
    if (form == nullptr || i + form->length > s.size()) {
      return false;
    }
    for (int k = 1; k < form->length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      const unsigned char lo = k == 1 ? form->second[0] : 0x80;
      const unsigned char hi = k == 1 ? form->second[1] : 0xBF;
      if (c < lo || c > hi) {
        return false;
      }
    }
    i += form->length;
  }
  return true;
}

struct RepairCase {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RepairCase.
void PrintTo(const RepairCase& c, std::ostream* os) {
  *os << c.name;
}

class RepairUtf8Test : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairUtf8Test, RepairsEachBadByte) {
  EXPECT_EQ(utils::RepairUtf8(GetParam().input), GetParam().expected);
}

const std::string longAscii = "abcdefghijklmnopqrstuvwxyz";

// Inputs containing NUL need the s suffix, because conversion from a plain literal stops at the
// first NUL. "Truncated" splits its literal since \x82b would be read as one hex escape. In
// "NulAndBadByteTogether", dropping the NUL must not join C3 and A9 into a valid character, so two
// replacements are expected. Names become test name suffixes and must be unique and alphanumeric
// or underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairUtf8Test,
    testing::Values(RepairCase{"Empty", "", ""}, RepairCase{"Ascii", longAscii, longAscii},
                    RepairCase{"MultiByte", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x90\x8D\x88",
                               "h\xC3\xA9llo \xE2\x82\xAC \xF0\x90\x8D\x88"},
                    RepairCase{"RealReplacementStays", fffd, fffd}, RepairCase{"NulRemoved", "a\0b"s, "ab"},
                    RepairCase{"OnlyNuls", "\0\0\0"s, ""},
                    RepairCase{"NulInsideAsciiRun", "abcdefgh\0ijklmnopq"s, "abcdefghijklmnopq"},
                    RepairCase{"InvalidAfterAsciiRun", longAscii + "\xFF" + longAscii,
                               longAscii + fffd + longAscii},
                    RepairCase{"StrayContinuation", "\x80", fffd}, RepairCase{"ByteFF", "\xFF", fffd},
                    RepairCase{"ByteF5", "\xF5\x80\x80\x80", fffd + fffd + fffd + fffd},
                    RepairCase{"Truncated",
                               "a\xE2\x82"
                               "b",
                               "a" + fffd + fffd + "b"},
                    RepairCase{"TruncatedAtEnd", "\xF0\x9F\x98", fffd + fffd + fffd},
                    RepairCase{"OverlongTwoBytes", "\xC0\xAF", fffd + fffd},
                    RepairCase{"OverlongThreeBytes", "\xE0\x80\xAF", fffd + fffd + fffd},
                    RepairCase{"OverlongFourBytes", "\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},
                    RepairCase{"Surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
                    RepairCase{"AboveMaximum", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
                    RepairCase{"LargestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    RepairCase{"NulAndBadByteTogether", "\xC3\0\xA9"s, fffd + fffd},
                    RepairCase{"Latin1Text", "caf\xE9 cr\xE8me", "caf" + fffd + " cr" + fffd + "me"}),
    [](const testing::TestParamInfo<RepairCase>& c) { return c.param.name; });

TEST(RepairUtf8, RandomBytesComeOutWellFormedAndStable) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> length(0, 64);
  // Mostly bytes that start or continue sequences, so that near-valid input is common.
  const unsigned char alphabet[] = {0x00, 'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                    0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  // The upper bound is inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string input(length(random), '\0');
    for (char& c : input) {
      c = static_cast<char>(alphabet[pick(random)]);
    }
    const std::string repaired = utils::RepairUtf8(input);
    ASSERT_TRUE(wellFormed(repaired)) << testing::PrintToString(input);
    // Needs its own check because wellFormed accepts 0x00 as a one-byte character.
    ASSERT_EQ(repaired.find('\0'), std::string::npos);
    ASSERT_EQ(utils::RepairUtf8(repaired), repaired);
    // Input with a NUL is excluded, as it is well-formed yet still changed by the repair.
    if (wellFormed(input) && input.find('\0') == std::string::npos) {
      ASSERT_EQ(repaired, input);
    }
  }
}

}  // namespace
