/*
 * Checks that trimErrorText turns libpq's messages, which often span several lines and end in a
 * line feed, into a single line fit for a log or an error value. Pairs of raw and expected text
 * cover the usual messages, and a separate test covers a null pointer.
 */
#include "postgres/pool.hpp"

#include <gtest/gtest.h>

#include <string>

namespace postgres {
namespace {

struct ErrorTextCase {
  const char* libpq;
  const char* oneLine;
};

class TrimErrorTextTest : public testing::TestWithParam<ErrorTextCase> {};

// A run of blanks that holds a line break becomes one space, and a run at the end disappears: "a
// \n\n\t b\n\n" gives "a b". Blanks within a line stay, such as the two spaces after "FATAL:".
TEST_P(TrimErrorTextTest, GivesOneLine) {
  EXPECT_EQ(trimErrorText(GetParam().libpq), GetParam().oneLine);
}

// The texts that libpq writes when a server goes away or cannot be reached.
INSTANTIATE_TEST_SUITE_P(
    Libpq, TrimErrorTextTest,
    testing::Values(
        ErrorTextCase{"", ""}, ErrorTextCase{"out of memory\n", "out of memory"},
        ErrorTextCase{"no line feed", "no line feed"},
        ErrorTextCase{
            "server closed the connection unexpectedly\n\tThis probably means the server terminated "
            "abnormally\n\tbefore or while processing the request.\n",
            "server closed the connection unexpectedly This probably means the server terminated "
            "abnormally before or while processing the request."},
        ErrorTextCase{"FATAL:  terminating connection due to administrator command\nserver closed the "
                      "connection unexpectedly\r\n",
                      "FATAL:  terminating connection due to administrator command server closed the "
                      "connection unexpectedly"},
        ErrorTextCase{
            "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server "
            "running on that host and accepting TCP/IP connections?\n",
            "connection to server at \"127.0.0.1\", port 1 failed: Connection refused Is the server "
            "running on that host and accepting TCP/IP connections?"},
        ErrorTextCase{"a \n\n\t b\n\n", "a b"}));

TEST(TrimErrorTextTest, ANullTextIsEmpty) {
  // Reading a null pointer as a C string is undefined, so null has to be caught before the text is
  // looked at.
  EXPECT_EQ(trimErrorText(nullptr), "");
}

}  // namespace
}  // namespace postgres
