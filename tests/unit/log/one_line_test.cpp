/*
 * Checks the escaping that keeps outside text on a single log line. Line feeds, carriage returns
 * and other control bytes become visible escapes, while tabs, UTF-8 and backslashes pass
 * unchanged.
 */
#include "log/logger.hpp"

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

// The length 5 keeps the NUL byte and what follows it; built from the bare literal, the string
// would end at "nul".
INSTANTIATE_TEST_SUITE_P(
    Texts, OneLineTest,
    testing::Values(OneLineCase{"", ""}, OneLineCase{"Paris SG", "Paris SG"},
                    OneLineCase{"tab\tstays", "tab\tstays"},
                    OneLineCase{"\xC3\x89quipe \xE2\x80\xA6 \xFF", "\xC3\x89quipe \xE2\x80\xA6 \xFF"},
                    OneLineCase{"a\nb", "a\\nb"}, OneLineCase{"a\r\nb\n", "a\\r\\nb\\n"},
                    OneLineCase{"esc\x1b[2K", "esc\\x1b[2K"},
                    OneLineCase{std::string("nul\0!", 5), "nul\\x00!"}, OneLineCase{"del\x7f", "del\\x7f"},
                    OneLineCase{"back\\slash n", "back\\slash n"}));

}  // namespace
