// The command line of the real binary, once Redis and the database have answered.
#include "integration/binary_startup/startup_helpers.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using startup::DatabaseEnv;
using startup::Describe;
using startup::RunBinary;
using startup::UsageLine;

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    support::RedisServer::Get().Start();
    support::PostgresServer::Get().Start();
  }
};

struct FatalCase {
  std::vector<std::string> args;
  std::string message;
};

TEST_F(CommandLine, ArgumentsLeftAfterTheOptionsMustBeOneKnownJob) {
  const std::vector<FatalCase> cases = {
      {{}, "unexpected number of args : len([]) != 1"},
      {{"news", "schedule"}, "unexpected number of args : len([news schedule]) != 1"},
      {{"News"}, "unexpected arg : News"},
      {{"SCHEDULE"}, "unexpected arg : SCHEDULE"},
      {{""}, "unexpected arg : "},
      {{" news"}, "unexpected arg :  news"},
      {{"news "}, "unexpected arg : news "},
      {{"news", "--"}, "unexpected number of args : len([news --]) != 1"},
      {{"news", "-v"}, "unexpected number of args : len([news -v]) != 1"},
      {{"news", "-h"}, "unexpected number of args : len([news -h]) != 1"},
      {{"a b", "c"}, "unexpected number of args : len([a b c]) != 1"},
      // "-" alone is an argument, and ends the options like any other.
      {{"-"}, "unexpected arg : -"},
      {{"-", "news"}, "unexpected number of args : len([- news]) != 1"},
      // "--" is dropped and ends the options; what follows is taken as it is.
      {{"--"}, "unexpected number of args : len([]) != 1"},
      {{"--", "--"}, "unexpected arg : --"},
      {{"--", "-h"}, "unexpected arg : -h"},
      {{"--", "News"}, "unexpected arg : News"},
      {{"--", "news", "schedule"}, "unexpected number of args : len([news schedule]) != 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    startup::ExpectFatal(RunBinary(c.args, DatabaseEnv()), c.message);
  }
}

struct UsageCase {
  std::vector<std::string> args;
  std::string firstLine;  // before the usage line; empty for a help request
};

TEST_F(CommandLine, OptionsEndTheRunWithTheUsageLineAndStatus2) {
  const std::vector<UsageCase> cases = {
      {{"-v", "news"}, "flag provided but not defined: -v\n"},
      {{"--v=1", "news"}, "flag provided but not defined: -v\n"},
      {{"-v"}, "flag provided but not defined: -v\n"},
      {{"--news"}, "flag provided but not defined: -news\n"},
      {{"-x=1=2"}, "flag provided but not defined: -x\n"},
      {{"-x="}, "flag provided but not defined: -x\n"},
      {{"--x==1"}, "flag provided but not defined: -x\n"},
      {{"-helpme"}, "flag provided but not defined: -helpme\n"},
      {{"-H"}, "flag provided but not defined: -H\n"},
      {{"-v", "-h"}, "flag provided but not defined: -v\n"},
      {{"---x"}, "bad flag syntax: ---x\n"},
      {{"---"}, "bad flag syntax: ---\n"},
      {{"-=x"}, "bad flag syntax: -=x\n"},
      {{"--=x"}, "bad flag syntax: --=x\n"},
      {{"-="}, "bad flag syntax: -=\n"},
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"-help"}, ""},
      {{"--h"}, ""},
      {{"-h=1"}, ""},
      {{"--help=false"}, ""},
      {{"-help="}, ""},
      {{"-h", "news"}, ""},
      {{"-h", "-v"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    auto r = RunBinary(c.args, DatabaseEnv());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    // Written directly, without the logger's date.
    EXPECT_EQ(r.err, c.firstLine + UsageLine());
  }
}

// The harness's password holds a blank, a quote and a backslash: if it were written into the
// connection string unquoted, the ping would fail before the command line is read.
TEST_F(CommandLine, ThePasswordIsNeverWritten) {
  const std::string password = support::PostgresServer::Get().Password();
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"News"}, {"-v"}, {"-h"}}) {
    SCOPED_TRACE(Describe(args));
    auto r = RunBinary(args, DatabaseEnv());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.find("error while pinging"), std::string::npos) << r.err;
    for (std::size_t start = 0; start + 4 <= password.size(); ++start) {
      const std::string piece = password.substr(start, 4);
      EXPECT_EQ((r.out + r.err).find(piece), std::string::npos)
          << "\"" << piece << "\" written in: " << r.err;
    }
  }
}

}  // namespace
