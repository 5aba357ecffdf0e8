// The database password never shows in anything the program writes, whichever way its
// connection fails. Every run of these tests (and of the fault and bad-input tests) goes through
// support::RunChecked, which looks for the password in both streams.
#include "support/checked_run.hpp"
#include "support/child_process.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::JobTest;

// Holds a blank, a quote, a backslash and an "=" like the harness's, and differs from it.
const std::string wrongPassword = "n0t the=pass'wo\\rd";

struct Failure {
  const char* name;
  std::map<std::string, std::string> env;
  const char* fatalStart;
};

void PrintTo(const Failure& f, std::ostream* os) {
  *os << f.name;
}

class PasswordKeptOut : public JobTest, public testing::WithParamInterface<Failure> {};

TEST_P(PasswordKeptOut, OfTheFatalLineAndEveryOtherOutput) {
  std::map<std::string, std::string> env = GetParam().env;
  for (auto& [name, value] : env) {
    if (value == "<free port>") {
      value = std::to_string(support::internal::FreeLoopbackPort());
    }
  }
  auto result = support::RunChecked({"news"}, env, 60s);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 1u) << result.err;
  EXPECT_EQ(logged[0].rfind(GetParam().fatalStart, 0), 0u) << logged[0];
  // RunChecked looked for the harness's password; this run also carried another one.
  support::ExpectNoPassword(result, {wrongPassword});
}

INSTANTIATE_TEST_SUITE_P(
    Connections, PasswordKeptOut,
    testing::Values(
        Failure{"wrong_password", {{"POSTGRES_PASSWORD", wrongPassword}}, "error while pinging pg server : "},
        Failure{"unknown_user",
                {{"POSTGRES_USERNAME", "nobody 'here'"}, {"POSTGRES_PASSWORD", wrongPassword}},
                "error while pinging pg server : "},
        Failure{
            "unknown_database", {{"POSTGRES_DATABASE", "no such base"}}, "error while pinging pg server : "},
        Failure{"closed_port", {{"POSTGRES_PORT", "<free port>"}}, "error while pinging pg server : "},
        // The quoting keeps a host that reads like more settings one value: no password comes
        // out of it, and no connection either.
        Failure{"host_with_settings",
                {{"POSTGRES_HOST", "127.0.0.1 password=x"}, {"POSTGRES_PASSWORD", wrongPassword}},
                "error while pinging pg server : "},
        Failure{
            "port_not_a_number", {{"POSTGRES_PORT", "54 32"}}, "error while converting '54 32' to int : "}),
    [](const testing::TestParamInfo<Failure>& p) { return std::string(p.param.name); });

TEST_F(PasswordKeptOut, WhenTheJobsRunAndWhenTheCommandLineIsRefused) {
  // A whole news job, a whole schedule job, a help request and a wrong command line; the runs
  // that meet a server going away are those of the fault tests, checked the same way.
  Web().Serve(support::dailyHost, "/a.html",
              support::Html(support::DailyArticle("Chapo", {"Texte"}, "Jean", {})));
  AddSource("flux", support::Rss({{"Titre", "http://" + support::dailyHost + "/a.html", "", {}, ""}}));
  EXPECT_EQ(support::RunChecked({"news"}).exitCode, 0);
  EXPECT_EQ(support::RunChecked({"schedule"}).exitCode, 0);
  EXPECT_EQ(support::RunChecked({"-h"}).exitCode, 2);
  EXPECT_EQ(support::RunChecked({"--password=x"}).exitCode, 2);
  EXPECT_EQ(support::RunChecked({"news", "schedule"}).exitCode, 1);
}

}  // namespace
