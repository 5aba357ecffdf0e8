// sportscrape-inspect's command line, its settings report and its failures to read.
#include "http/client.hpp"
#include "limits/limits.hpp"
#include "run_inspect.hpp"
#include "settings.hpp"
#include "support/child_process.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using inspecttest::Inspect;
using inspecttest::JsonReport;
using nlohmann::json;

TEST(InspectCommandLine, EverySubcommandHasHelp) {
  for (const std::string command : {"settings", "feed", "article", "schedule", "week", "status"}) {
    const support::ProcessResult r = Inspect({command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_NE(r.out.find("Usage: sportscrape-inspect " + command + " [OPTIONS]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--json"), std::string::npos) << r.out;
  }
  const support::ProcessResult top = Inspect({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  for (const std::string command : {"settings", "feed", "article", "schedule", "week", "status"}) {
    EXPECT_NE(top.out.find("\n  " + command + " "), std::string::npos) << top.out;
  }
  const support::ProcessResult version = Inspect({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string(settings::version) + "\n");
}

TEST(InspectCommandLine, AWrongCommandLineIsStatusTwo) {
  const std::string file = support::FixturePath("articles/daily.html");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"parse"},
      {"feed"},
      {"settings", "--yaml"},
      {"article", "https://www.sports-daily.example/a", "--host", "www.sports-daily.example"},
      {"schedule", file},
      {"schedule", "https://www.scores.example/l/", "--url", "https://www.scores.example/l/"},
      {"week", file},
      {"week", "https://www.scores.example/w/", "--url", "https://www.scores.example/w/"},
      {"week", file, "--url", "https://www.scores.example/w/", "--matches-by-match-day", "deux"},
      {"status", "--days", "-1"},
      {"status", "--days", "sept"},
  };
  for (const auto& args : cases) {
    const support::ProcessResult r = Inspect(args);
    std::string joined;
    for (const std::string& a : args) {
      joined += a + " ";
    }
    EXPECT_EQ(r.exitCode, 2) << joined << r.err;
    EXPECT_FALSE(r.err.empty()) << joined;
    EXPECT_EQ(r.out, "") << joined;
  }
}

TEST(InspectSettings, ShowsThisBuildsSettings) {
  const json report = JsonReport({"settings"});
  EXPECT_EQ(report["version"], settings::version);
  EXPECT_EQ(report["hosts"], json({{"scoreSiteHost", settings::scoreSiteHost},
                                   {"portalHost", settings::portalHost},
                                   {"rugbyPortalHost", settings::rugbyPortalHost},
                                   {"dailyHost", settings::dailyHost},
                                   {"federationHost", settings::federationHost},
                                   {"footballNewsHost", settings::footballNewsHost}}));
  EXPECT_EQ(report["proxy"], settings::torAddr);
  EXPECT_EQ(report["redis"], std::string(settings::redisHost) + ":" + std::to_string(settings::redisPort));
  EXPECT_EQ(report["connectTimeoutSeconds"], limits::runLimits.connectTimeoutSeconds);
  EXPECT_EQ(report["fetchTimeoutSeconds"], limits::runLimits.fetchTimeoutSeconds);
  const auto& pauses = limits::runLimits.fetchRetryPausesMilliseconds;
  EXPECT_EQ(report["fetchRetryPausesMilliseconds"], json::array({pauses[0], pauses[1]}));
  EXPECT_EQ(report["databaseConnectTimeoutSeconds"], limits::runLimits.databaseConnectTimeoutSeconds);
  EXPECT_EQ(report["bodyCapBytes"], http::Options{}.maxBodyBytes);
  ASSERT_EQ(report["teamLookupIndexes"].size(), 1u);

  const support::ProcessResult people = Inspect({"settings"});
  ASSERT_EQ(people.exitCode, 0);
  EXPECT_NE(people.out.find("  scoreSiteHost:    " + std::string(settings::scoreSiteHost) + "\n"),
            std::string::npos)
      << people.out;
  EXPECT_NE(people.out.find("  " + std::to_string(pauses[0]) + " ms, " + std::to_string(pauses[1]) + " ms\n"),
            std::string::npos)
      << people.out;
  EXPECT_NE(people.out.find("  " + report["teamLookupIndexes"][0].get<std::string>() + "\n"),
            std::string::npos);
}

// The printed statement runs as it is, again without error as an operator may run it twice, and
// gives the index that the store's team lookup uses for this build's live-score host.
TEST(InspectSettings, TheIndexStatementServesTheTeamLookup) {
  support::PostgresServer& pg = support::PostgresServer::Get();
  const json report = JsonReport({"settings"});
  const std::string statement = report["teamLookupIndexes"][0];
  const std::string host = settings::scoreSiteHost;
  pg.ResetSchema();
  pg.Exec(statement);
  pg.Exec(statement);
  const auto rows = pg.Query(
      "SELECT indexdef FROM pg_indexes WHERE tablename = 'mainapp_team' AND indexdef LIKE '%" + host + "%'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0][0].value_or("").find("(names ->> '" + host + "'::text)"), std::string::npos)
      << rows[0][0].value_or("");
}

// A page or feed that cannot be read: one line on standard error, status 1; with --json the
// error for scripts on standard output too.
class InspectFailureTest : public inspecttest::InspectTest {};

TEST_F(InspectFailureTest, AFailureToReadIsOneLineAndStatusOne) {
  support::HttpResponse reset;
  reset.resetConnection = true;
  Web().Serve(settings::dailyHost, "/reset.html", reset);
  support::HttpResponse cut;
  cut.closeMidBody = true;
  cut.body = std::string(100000, 'x');
  Web().Serve(settings::scoreSiteHost, "/cut/", cut);
  Web().Serve(settings::scoreSiteHost, "/league/", reset);
  support::HttpResponse html;
  html.body = "<html><body>pas un flux</body></html>";
  Web().Serve(Web().DirectHost(), "/page.html", html);
  const std::string feedUrl = "http://" + Web().DirectHost();
  const std::string missing = support::FixturePath("articles/missing.html");
  // A page with more elements than the parser reads.
  const std::string dir = support::internal::MakeTempDir("inspect-caps-");
  const std::string crowded = dir + "/crowded.html";
  {
    std::ofstream out(crowded);
    for (int i = 0; i <= 150000; ++i) {
      out << "<br>";
    }
  }

  struct Case {
    std::vector<std::string> args;
    std::string errorStart;
  };
  const std::vector<Case> cases = {
      {{"article", "http://" + std::string(settings::dailyHost) + "/reset.html"},
       "error while sending request: "},
      {{"article", missing}, "error while reading file " + missing + " : "},
      {{"article", crowded}, "error while parsing file " + crowded + " : document holds more than "},
      {{"schedule", crowded, "--url", "http://" + std::string(settings::scoreSiteHost) + "/league/"},
       "error while parsing file " + crowded + " : document holds more than "},
      {{"schedule", "http://" + std::string(settings::scoreSiteHost) + "/league/"},
       "error while sending request: "},
      {{"week", "http://" + std::string(settings::scoreSiteHost) + "/cut/"},
       "error while parsing response: "},
      {{"feed", feedUrl + "/none.xml"}, "http error: 404 Not Found"},
      {{"feed", feedUrl + "/page.html"}, "Failed to detect feed type"},
      {{"feed", support::FixturePath("articles/daily.html")}, "Failed to detect feed type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const support::ProcessResult people = Inspect(c.args);
    EXPECT_EQ(people.exitCode, 1);
    EXPECT_EQ(people.out, "");
    EXPECT_EQ(people.err.rfind("sportscrape-inspect: " + c.errorStart, 0), 0u) << people.err;
    EXPECT_EQ(std::count(people.err.begin(), people.err.end(), '\n'), 1) << people.err;

    std::vector<std::string> withJson = c.args;
    withJson.emplace_back("--json");
    const support::ProcessResult scripts = Inspect(withJson);
    EXPECT_EQ(scripts.exitCode, 1);
    EXPECT_EQ(scripts.err, people.err);
    const json error = json::parse(scripts.out, nullptr, false);
    ASSERT_TRUE(error.is_object()) << scripts.out;
    EXPECT_EQ("sportscrape-inspect: " + error["error"].get<std::string>() + "\n", people.err);
  }
  support::internal::RemoveTree(dir);
}

// Without Redis the fetch cannot start, as for the jobs: the page fetcher's own fatal line.
TEST_F(InspectFailureTest, AFetchWithoutRedisEndsWithTheFetchersLine) {
  support::RedisServer::Get().Stop();
  const support::ProcessResult r =
      Inspect({"article", "http://" + std::string(settings::dailyHost) + "/a.html"});
  support::RedisServer::Get().Start();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("unexpected response from redis PING conmmand : "), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
