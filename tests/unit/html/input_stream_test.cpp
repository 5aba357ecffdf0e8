#include "html/input_stream.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct RepairCase {
  std::string in;
  std::string out;
};

void PrintTo(const RepairCase& c, std::ostream* os) {
  constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char b : c.in) {
    if (b >= 0x20 && b < 0x7F) {
      *os << static_cast<char>(b);
    } else {
      *os << "\\x" << hex[b >> 4] << hex[b & 0xF];
    }
  }
}

class Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Repair, ReplacesWhatTheTreeBuilderMustNotSee) {
  const RepairCase& c = GetParam();
  std::optional<std::string> repaired = html::repairInputStream(c.in);
  ASSERT_TRUE(repaired.has_value());
  EXPECT_EQ(*repaired, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Repair,
    testing::Values(
        // Bytes that begin no sequence: one U+FFFD each.
        RepairCase{"a\xFF"
                   "b",
                   "a" + fffd + "b"},
        RepairCase{"\x80\xBF", fffd + fffd}, RepairCase{"\xC0\xAF", fffd + fffd},
        RepairCase{"\xF5\x80", fffd + fffd},
        // A sequence cut short is one U+FFFD for the bytes it took, the next byte read again.
        RepairCase{"\xE2\x82 end", fffd + " end"}, RepairCase{"\xF0\x9F\x98x", fffd + "x"},
        RepairCase{"\xE2\x82\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},
        RepairCase{"end\xF0\x9F\x98", "end" + fffd}, RepairCase{"\xC3", fffd},
        // Overlong forms, surrogates and values past U+10FFFF fail at their second byte.
        RepairCase{"\xE0\x80\x80", fffd + fffd + fffd}, RepairCase{"\xED\xA0\x80", fffd + fffd + fffd},
        RepairCase{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        // Controls other than white space, C1 controls and non-characters.
        RepairCase{"a\x01"
                   "b\x0B"
                   "c\x7F",
                   "a" + fffd + "b" + fffd + "c" + fffd},
        RepairCase{"\xC2\x80\xC2\x9F\xC2\xA0", fffd + fffd + "\xC2\xA0"},
        RepairCase{"\xEF\xB7\x90\xEF\xB7\xAF", fffd + fffd},
        RepairCase{"\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd},
        RepairCase{"\xF0\x9F\xBF\xBF\xF4\x8F\xBF\xBE", fffd + fffd},
        // The problem sits past the eight-byte steps of plain text, and at their edges.
        RepairCase{"0123456789abcdef\xFF", "0123456789abcdef" + fffd},
        RepairCase{"0123456\x01"
                   "89",
                   "0123456" + fffd + "89"},
        RepairCase{"01234567\x7F", "01234567" + fffd}));

TEST(RepairInputStream, LeavesCleanTextAlone) {
  for (const std::string& clean :
       {std::string(""), std::string("<p class=x>Plain text, long enough for several words.</p>"),
        std::string("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xB7\xB0 \xF4\x8F\xBF\xBD"),
        std::string("tab\tline\ncr\rff\f"), std::string("a\0b", 3)}) {
    EXPECT_EQ(html::repairInputStream(clean), std::nullopt) << clean;
  }
}

TEST(RepairInputStream, KeepsNulForTheTreeBuilder) {
  const std::string nul(1, '\0');
  EXPECT_EQ(html::repairInputStream(nul + "\xFF" + nul), nul + fffd + nul);
}

TEST(RepairInputStream, GivesValidUtf8ForEveryByte) {
  std::string all;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) {
      all += static_cast<char>(b);
      all += static_cast<char>(255 - b);
    }
  }
  std::optional<std::string> repaired = html::repairInputStream(all);
  ASSERT_TRUE(repaired.has_value());
  // Repairing again changes nothing: nothing invalid is left.
  EXPECT_EQ(html::repairInputStream(*repaired), std::nullopt);
}

}  // namespace
