#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct NumberCase {
  const char* text;
  std::int64_t value;
};

class AtoITest : public testing::TestWithParam<NumberCase> {};

TEST_P(AtoITest, ConvertsDecimalText) {
  EXPECT_EQ(utils::AtoI(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Numbers, AtoITest,
                         testing::Values(NumberCase{"42", 42}, NumberCase{"-7", -7}, NumberCase{"+7", 7},
                                         NumberCase{"007", 7}, NumberCase{"0", 0}, NumberCase{"-0", 0},
                                         NumberCase{"+000", 0}, NumberCase{"5432", 5432},
                                         NumberCase{"9223372036854775807", INT64_MAX},
                                         NumberCase{"-9223372036854775808", INT64_MIN},
                                         NumberCase{"-9223372036854775807", -INT64_MAX},
                                         NumberCase{"00009223372036854775807", INT64_MAX}));

struct FailureCase {
  std::string text;
  const char* reason;
  std::string shown = text;  // the text as the line shows it, escaped by the logger
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text);
}

// Escapes the characters that have a meaning of their own in POSIX extended expressions.
std::string literal(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

class AtoIDeathTest : public testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(AtoIDeathTest, EndsTheProcessWithTheFatalLine) {
  const std::string expected =
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} error while converting '" +
      literal(GetParam().shown) + "' to int : " + GetParam().reason + "\n$";
  EXPECT_EXIT(utils::AtoI(GetParam().text), testing::ExitedWithCode(1), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AtoIDeathTest,
    testing::Values(FailureCase{" 42", "invalid syntax"}, FailureCase{"42 ", "invalid syntax"},
                    FailureCase{"4 2", "invalid syntax"}, FailureCase{"4_2", "invalid syntax"},
                    FailureCase{"", "invalid syntax"}, FailureCase{"+", "invalid syntax"},
                    FailureCase{"-", "invalid syntax"}, FailureCase{"+-1", "invalid syntax"},
                    FailureCase{"--1", "invalid syntax"}, FailureCase{"0x1A", "invalid syntax"},
                    FailureCase{"1e3", "invalid syntax"}, FailureCase{"3.0", "invalid syntax"},
                    FailureCase{"\xD9\xA3", "invalid syntax"}, FailureCase{"12\n", "invalid syntax", "12\\n"},
                    FailureCase{"9223372036854775808", "value out of range"},
                    FailureCase{"-9223372036854775809", "value out of range"},
                    FailureCase{"18446744073709551616", "value out of range"},
                    FailureCase{"99999999999999999999999999", "value out of range"}));

}  // namespace
