#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct NumberCase {
  const char* text;
  std::int64_t value;
};

class TryAtoITest : public testing::TestWithParam<NumberCase> {};

TEST_P(TryAtoITest, ConvertsDecimalText) {
  const utils::Result<std::int64_t> value = utils::TryAtoI(GetParam().text);
  ASSERT_TRUE(value.ok()) << value.error().message;
  EXPECT_EQ(*value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Numbers, TryAtoITest,
                         testing::Values(NumberCase{"42", 42}, NumberCase{"-7", -7}, NumberCase{"+7", 7},
                                         NumberCase{"007", 7}, NumberCase{"0", 0}, NumberCase{"-0", 0},
                                         NumberCase{"+000", 0}, NumberCase{"5432", 5432},
                                         NumberCase{"9223372036854775807", INT64_MAX},
                                         NumberCase{"-9223372036854775808", INT64_MIN},
                                         NumberCase{"-9223372036854775807", -INT64_MAX},
                                         NumberCase{"00009223372036854775807", INT64_MAX}));

struct FailureCase {
  std::string text;
  // The end of the line after "to int : ", which tells malformed text from a number that is too
  // large.
  const char* reason;
};

// Prints the text quoted and escaped, so blanks, a newline or an empty text can be seen in the
// row's name.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text);
}

class TryAtoIFailureTest : public testing::TestWithParam<FailureCase> {};

// The message names the text as it was given; the logger escapes it where it is written.
TEST_P(TryAtoIFailureTest, GivesTheTextAndTheReason) {
  const utils::Result<std::int64_t> value = utils::TryAtoI(GetParam().text);
  ASSERT_FALSE(value.ok()) << *value;
  EXPECT_EQ(value.error().message,
            "error while converting '" + GetParam().text + "' to int : " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, TryAtoIFailureTest,
    testing::Values(FailureCase{" 42", "invalid syntax"}, FailureCase{"42 ", "invalid syntax"},
                    FailureCase{"4 2", "invalid syntax"}, FailureCase{"4_2", "invalid syntax"},
                    FailureCase{"", "invalid syntax"}, FailureCase{"+", "invalid syntax"},
                    FailureCase{"-", "invalid syntax"}, FailureCase{"+-1", "invalid syntax"},
                    FailureCase{"--1", "invalid syntax"}, FailureCase{"0x1A", "invalid syntax"},
                    FailureCase{"1e3", "invalid syntax"}, FailureCase{"3.0", "invalid syntax"},
                    FailureCase{"\xD9\xA3", "invalid syntax"}, FailureCase{"12\n", "invalid syntax"},
                    FailureCase{"9223372036854775808", "value out of range"},
                    FailureCase{"-9223372036854775809", "value out of range"},
                    FailureCase{"18446744073709551616", "value out of range"},
                    FailureCase{"99999999999999999999999999", "value out of range"}));

}  // namespace
