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
        // A sequence cut short is one U+FFFD for each of its bytes, the next byte read again.
        RepairCase{"Ly\xE2\x80on", "Ly" + fffd + fffd + "on"},
        RepairCase{"\xE2\x82 end", fffd + fffd + " end"},
        RepairCase{"\xF0\x9F\x98x", fffd + fffd + fffd + "x"},
        RepairCase{"\xE2\x82\xE2\x82\xAC", fffd + fffd + "\xE2\x82\xAC"},
        RepairCase{"end\xF0\x9F\x98", "end" + fffd + fffd + fffd}, RepairCase{"\xC3", fffd},
        // Overlong forms, surrogates and values past U+10FFFF fail at their second byte.
        RepairCase{"\xE0\x80\x80", fffd + fffd + fffd}, RepairCase{"\xED\xA0\x80", fffd + fffd + fffd},
        RepairCase{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        // Beside characters that stay, controls and non-characters among them.
        RepairCase{"\x01\xFF\xC2\x85\xC2\xEF\xBF\xBE", "\x01" + fffd + "\xC2\x85" + fffd + "\xEF\xBF\xBE"},
        // The problem sits past the eight-byte steps of plain text, and at their edges.
        RepairCase{"0123456789abcdef\xFF", "0123456789abcdef" + fffd},
        RepairCase{"0123456\xFF"
                   "89",
                   "0123456" + fffd + "89"},
        RepairCase{"01234567\xE2\x82", "01234567" + fffd + fffd}));

TEST(RepairInputStream, LeavesValidTextAlone) {
  for (const std::string& clean :
       {std::string(""), std::string("<p class=x>Plain text, long enough for several words.</p>"),
        std::string("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xB7\xB0 \xF4\x8F\xBF\xBD"),
        std::string("tab\tline\ncr\rff\f"), std::string("a\0b", 3),
        // Controls, C1 controls and non-characters are valid characters: the tree builder sees them.
        std::string("a\x01"
                    "b\x0B"
                    "c\x1F"
                    "d\x7F"
                    "e"),
        std::string("L\xC2\x92OM 20:00\xC2\x85 \xC2\x80\xC2\x9F"),
        std::string("\xEF\xB7\x90\xEF\xB7\xAF\xEF\xBF\xBE\xEF\xBF\xBF\xF0\x9F\xBF\xBF\xF4\x8F\xBF\xBE"),
        std::string("0123456\x01"
                    "89abcdef\x7F")}) {
    EXPECT_EQ(html::repairInputStream(clean), std::nullopt) << clean;
  }
}

struct MarkCase {
  std::string in;
  std::string out;
};

void PrintTo(const MarkCase& c, std::ostream* os) {
  PrintTo(RepairCase{c.in, c.out}, os);
}

class ByteOrderMark : public testing::TestWithParam<MarkCase> {};

TEST_P(ByteOrderMark, IsDroppedOnceAtTheStartOnly) {
  EXPECT_EQ(html::withoutByteOrderMark(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, ByteOrderMark,
                         testing::Values(MarkCase{"\xEF\xBB\xBF<!DOCTYPE html>", "<!DOCTYPE html>"},
                                         MarkCase{"\xEF\xBB\xBF", ""},
                                         // A second mark is a character of the text.
                                         MarkCase{"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
                                         MarkCase{"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
                                         MarkCase{" \xEF\xBB\xBF", " \xEF\xBB\xBF"},
                                         MarkCase{"\xEF\xBBx", "\xEF\xBBx"}, MarkCase{"", ""}));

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
