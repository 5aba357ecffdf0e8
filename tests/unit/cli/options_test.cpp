/*
 * Checks the command-line parser: which arguments it keeps, with what text and status it refuses
 * the others, and how the program exits on a refusal. Tables of cases built by accepts and refuses
 * feed one parameterized test, which compares each with what cli::Parse returns. Two separate
 * tests cover the program name in the usage line and the exit itself, which has to run in a child
 * process.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Must name the same program as the second argument of Parse in ParseTest, since each expected
// message is a case's refusal followed by this line.
const std::string usage = "Usage of ./sportscrape:\n";

// One row of the tables; accepted decides whether remaining or refusal is compared.
struct OptionCase {
  std::vector<std::string> args;
  std::vector<std::string> remaining;  // when accepted
  std::string refusal;                 // the text before the usage line; unused when accepted
  bool accepted;
};

OptionCase accepts(std::vector<std::string> args, std::vector<std::string> remaining) {
  return {std::move(args), std::move(remaining), "", true};
}
OptionCase refuses(std::vector<std::string> args, std::string refusal) {
  return {std::move(args), {}, std::move(refusal), false};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. Without it a case would be printed as the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.args);
}

class ParseTest : public testing::TestWithParam<OptionCase> {};

TEST_P(ParseTest, FollowsTheOptionRules) {
  const OptionCase& c = GetParam();
  const cli::ParseResult result = cli::Parse(c.args, "./sportscrape");
  if (c.accepted) {
    // The streamed message is evaluated only when the check fails, which is just when rejection
    // holds a value to dereference.
    EXPECT_FALSE(result.rejection.has_value()) << result.rejection->message;
    EXPECT_EQ(result.arguments, c.remaining);
  } else {
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(result.rejection.has_value());
    EXPECT_EQ(result.rejection->message, c.refusal + usage);
    EXPECT_EQ(result.rejection->exitStatus, 2);
  }
}

// Arguments that end parsing and are kept, with all that follow them.
INSTANTIATE_TEST_SUITE_P(Kept, ParseTest,
                         testing::Values(accepts({}, {}), accepts({"news"}, {"news"}),
                                         accepts({"news", "schedule"}, {"news", "schedule"}),
                                         accepts({"news", "-v"}, {"news", "-v"}), accepts({""}, {""}),
                                         accepts({"", "-v"}, {"", "-v"}), accepts({"-"}, {"-"}),
                                         accepts({"-", "-h"}, {"-", "-h"}), accepts({"News"}, {"News"}),
                                         accepts({"news", "--"}, {"news", "--"})));

// "--" ends parsing and is dropped.
INSTANTIATE_TEST_SUITE_P(DoubleDash, ParseTest,
                         testing::Values(accepts({"--"}, {}), accepts({"--", "news"}, {"news"}),
                                         accepts({"--", "-v"}, {"-v"}), accepts({"--", "--"}, {"--"}),
                                         accepts({"--", "news", "-h"}, {"news", "-h"})));

// After one or two dashes the name may not be empty, nor start with a dash or "=". The message
// quotes the whole argument with its value, so "---v=1" comes back uncut.
INSTANTIATE_TEST_SUITE_P(BadSyntax, ParseTest,
                         testing::Values(refuses({"---"}, "bad flag syntax: ---\n"),
                                         refuses({"---h"}, "bad flag syntax: ---h\n"),
                                         refuses({"---v=1", "news"}, "bad flag syntax: ---v=1\n"),
                                         refuses({"-="}, "bad flag syntax: -=\n"),
                                         refuses({"-=x"}, "bad flag syntax: -=x\n"),
                                         refuses({"--="}, "bad flag syntax: --=\n"),
                                         refuses({"--=help"}, "bad flag syntax: --=help\n")));

// A help request writes the usage line alone.
INSTANTIATE_TEST_SUITE_P(Help, ParseTest,
                         testing::Values(refuses({"-h"}, ""), refuses({"--h"}, ""), refuses({"-help"}, ""),
                                         refuses({"--help"}, ""), refuses({"-h=1"}, ""),
                                         refuses({"--help=false"}, ""), refuses({"-help="}, ""),
                                         refuses({"-h", "news"}, ""), refuses({"--help=a=b"}, "")));

// The name ends at the first "=" and is reported with a single dash: "--v=1" gives "-v" and
// "-x=a=b" gives "-x". Names match whole and by case, so "-H" and "-hh" are no help requests, and
// the first bad option decides even when "-h" follows.
INSTANTIATE_TEST_SUITE_P(Undefined, ParseTest,
                         testing::Values(refuses({"-v", "news"}, "flag provided but not defined: -v\n"),
                                         refuses({"--v=1", "news"}, "flag provided but not defined: -v\n"),
                                         refuses({"-v="}, "flag provided but not defined: -v\n"),
                                         refuses({"-x=a=b"}, "flag provided but not defined: -x\n"),
                                         refuses({"--verbose"}, "flag provided but not defined: -verbose\n"),
                                         refuses({"-H"}, "flag provided but not defined: -H\n"),
                                         refuses({"-hh"}, "flag provided but not defined: -hh\n"),
                                         refuses({"-help-me"}, "flag provided but not defined: -help-me\n"),
                                         refuses({"-h-"}, "flag provided but not defined: -h-\n"),
                                         refuses({"-news"}, "flag provided but not defined: -news\n"),
                                         refuses({"-v", "-h"}, "flag provided but not defined: -v\n"),
                                         refuses({"-a-=b"}, "flag provided but not defined: -a-\n")));

// The name goes into the usage line unquoted, blanks included; an empty one leaves "Usage of :".
TEST(Parse, UsageNamesArgumentZeroAsGiven) {
  const cli::ParseResult result = cli::Parse({"-h"}, "/usr/local/bin/sport scrape");
  ASSERT_TRUE(result.rejection.has_value());
  EXPECT_EQ(result.rejection->message, "Usage of /usr/local/bin/sport scrape:\n");
  const cli::ParseResult empty = cli::Parse({"-x"}, "");
  ASSERT_TRUE(empty.rejection.has_value());
  EXPECT_EQ(empty.rejection->message, "flag provided but not defined: -x\nUsage of :\n");
}

TEST(ExitDeathTest, WritesTheTextAloneAndExitsWithItsStatus) {
  // This style runs the test binary anew for the child instead of only forking, so the child does
  // not depend on threads the parent may have.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against the child's standard error; the anchors make extra output
  // before or after the text fail the test. A call that returned instead of exiting would fail it
  // too.
  EXPECT_EXIT(cli::Exit({"flag provided but not defined: -v\n" + usage, 2}), testing::ExitedWithCode(2),
              "^flag provided but not defined: -v\nUsage of \\./sportscrape:\n$");
}

}  // namespace
