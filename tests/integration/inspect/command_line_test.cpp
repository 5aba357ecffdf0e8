// sportscrape-inspect's command line, its settings report and its failures to read.
#include "limits/limits.hpp"
#include "run_inspect.hpp"
#include "settings.hpp"
#include "sites/site_hosts.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using inspecttest::Inspect;
using inspecttest::JsonReport;
using nlohmann::json;

// Runs sportscrape-inspect with many argument lists and checks exit status, standard output and
// standard error together: 0 for a report or help, 2 for a wrong command line, 1 for a source that
// cannot be read. Inspect gives the raw streams, JsonReport the parsed report. Expected settings
// come from the constants this test is built with, so a changed setting needs no edit here. The
// failure tests prepare the fake web or stop Redis first, then run the command.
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
    // The line break, the two-space indent and the space after the name tie the match to an entry
    // of the subcommand list, so a name inside a description does not count.
    EXPECT_NE(top.out.find("\n  " + command + " "), std::string::npos) << top.out;
  }
  const support::ProcessResult version = Inspect({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Compared whole, so a program name or label before the version would fail.
  EXPECT_EQ(version.out, std::string(settings::version) + "\n");
}

// A wrong command line: the reason and a pointer to --help on standard error, status 2; with
// --json the reason for scripts on standard output too.
TEST(InspectCommandLine, AWrongCommandLineIsStatusTwo) {
  const std::string file = support::FixturePath("articles/daily.html");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of the reason, where it is the command's own
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"parse"},
       "unknown subcommand 'parse': one of settings, feed, article, schedule, week, status, check"},
      {{"feed"}, ""},
      {{"settings", "--yaml"}, ""},
      {{"article", "https://www.sports-daily.example/a", "--host", "www.sports-daily.example"},
       "--host reads a FILE"},
      {{"article", file}, "a FILE needs --host, the site it was saved from: the host picks the profile"},
      {{"feed", "http://feeds.example/a.xml", "--url", "http://feeds.example/a.xml"},
       "--url and --content-type"},
      {{"schedule", file}, "a FILE needs --url"},
      {{"schedule", "https://www.scores.example/l/", "--url", "https://www.scores.example/l/"},
       "--url gives"},
      {{"week", file}, "a FILE needs --url"},
      {{"week", "https://www.scores.example/w/", "--url", "https://www.scores.example/w/"}, "--url gives"},
      {{"week", file, "--url", "https://www.scores.example/w/", "--matches-by-match-day", "deux"}, ""},
      {{"status", "--days", "-1"}, ""},
      {{"status", "--days", "sept"}, ""},
      {{"check", "--leagues", "-1"}, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) {
      joined += a + " ";
    }
    SCOPED_TRACE(joined);
    const inspecttest::Failure f = inspecttest::FailureInBothForms(c.args, 2);
    EXPECT_EQ(f.people.err.rfind("sportscrape-inspect: " + c.message, 0), 0u) << f.people.err;
    const std::string help = "\nRun with --help for more information.\n";
    EXPECT_TRUE(f.people.err.ends_with(help)) << f.people.err;
    // The same reason: only the option's own position may differ.
    if (!c.message.empty()) {
      EXPECT_EQ("sportscrape-inspect: " + f.error + help, f.people.err);
    }
    EXPECT_FALSE(f.error.empty());
  }
}

// The parser's reasons quote the command line, which may hold anything: they stand on one line,
// escaped as the log escapes, with the password of a URL hidden, in both forms.
TEST(InspectCommandLine, AWrongCommandLineIsQuotedEscapedAndRedacted) {
  const std::string secret = "FeedPassw0rd";
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // what standard error must quote
    std::string raw;    // what the JSON error must quote
  };
  const std::vector<Case> cases = {
      {{"feed", "http://feeds.example/a.xml", "extra\x1b[31m"}, "extra\\x1b[31m", "extra\x1b[31m"},
      {{"status", "--days", "http://editor:" + secret + "@feeds.example/\a"},
       "http://editor:***@feeds.example/\\x07",
       "http://editor:***@feeds.example/\a"},
      // NOLINTNEXTLINE(misc-misleading-bidirectional): the direction control is the text under test
      {{"settings", "--\xe2\x80\xaeyaml"}, "--\\u202eyaml", "--\xe2\x80\xaeyaml"},
      {{"pa\rrse"}, "'pa\\rrse'", "'pa\rrse'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const inspecttest::Failure f = inspecttest::FailureInBothForms(c.args, 2);
    const std::string& err = f.people.err;
    EXPECT_NE(err.find(c.shown), std::string::npos) << err;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;
    EXPECT_EQ(std::count_if(err.begin(), err.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x20 && ch != '\n'; }),
              0)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(f.error.find(c.raw), std::string::npos) << f.scripts.out;
    EXPECT_EQ(f.scripts.out.find(secret), std::string::npos) << f.scripts.out;
  }
}

TEST(InspectSettings, ShowsThisBuildsSettings) {
  const json report = JsonReport({"settings"});
  EXPECT_EQ(report["version"], settings::version);
  json hosts = json::object();
  for (const sites::SiteHost& site : sites::siteList) {
    hosts[std::string(site.setting)] = site.host;
  }
  EXPECT_EQ(report["hosts"], hosts);
  EXPECT_EQ(report["proxy"], settings::torAddr);
  EXPECT_EQ(report["redis"], std::string(settings::redisHost) + ":" + std::to_string(settings::redisPort));
  EXPECT_EQ(report["connectTimeoutSeconds"], limits::runLimits.connectTimeoutSeconds);
  EXPECT_EQ(report["fetchTimeoutSeconds"], limits::runLimits.fetchTimeoutSeconds);
  const auto& pauses = limits::runLimits.fetchRetryPausesMilliseconds;
  EXPECT_EQ(report["fetchRetryPausesMilliseconds"], json::array({pauses[0], pauses[1]}));
  EXPECT_EQ(report["databaseConnectTimeoutSeconds"], limits::runLimits.databaseConnectTimeoutSeconds);
  // The feeds' cap and the pages', as the README gives them.
  EXPECT_EQ(report["feedBodyCapBytes"], std::size_t{64} << 20);
  EXPECT_EQ(report["pageBodyCapBytes"], std::size_t{4} << 20);
  ASSERT_EQ(report["teamLookupIndexes"].size(), 1u);

  const support::ProcessResult people = Inspect({"settings"});
  ASSERT_EQ(people.exitCode, 0);
  EXPECT_NE(people.out.find("  scoreSiteHost:    " + std::string(settings::scoreSiteHost) + "\n"),
            std::string::npos)
      << people.out;
  EXPECT_NE(people.out.find("  " + std::to_string(pauses[0]) + " ms, " + std::to_string(pauses[1]) + " ms\n"),
            std::string::npos)
      << people.out;
  EXPECT_NE(people.out.find(
                "  feed body cap:            67108864 bytes\n  page body cap:            4194304 bytes\n"),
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
  // Starts from a fresh schema, so an index created by an earlier run cannot be counted below.
  pg.ResetSchema();
  pg.Exec(statement);
  pg.Exec(statement);
  const auto rows = pg.Query(
      "SELECT indexdef FROM pg_indexes WHERE tablename = 'mainapp_team' AND indexdef LIKE '%" + host + "%'");
  // One row after two executions shows that the second neither failed nor added another index.
  ASSERT_EQ(rows.size(), 1u);
  // PostgreSQL prints the definition in its own form, with the ::text cast, so the expected text
  // follows that form and not the printed statement. The key must be the host exactly, quotes
  // included.
  EXPECT_NE(rows[0][0].value_or("").find("(names ->> '" + host + "'::text)"), std::string::npos)
      << rows[0][0].value_or("");
}

// A page or feed that cannot be read: one line on standard error, status 1; with --json the
// error for scripts on standard output too. The pages that fail do so after every retry, so the
// cases run the short-limits build.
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
  const std::string folder = support::FixturePath("articles");
  const std::string score = "http://" + std::string(settings::scoreSiteHost) + "/w/";
  // An environment file that sh and systemd would not read alike.
  const std::string badEnvironment =
      ::testing::TempDir() + "inspect-bad-environment-" + std::to_string(::getpid());
  std::ofstream(badEnvironment) << "POSTGRES_PORT=5432\nPOSTGRES_PASSWORD=$HOME\n";
  const std::map<std::string, std::string> unreachable = {{"POSTGRES_PORT", "1"},
                                                          {"POSTGRES_HOST", "127.0.0.1"}};
  // A page with more elements than the parser reads.
  const std::string crowded =
      ::testing::TempDir() + "inspect-crowded-" + std::to_string(::getpid()) + ".html";
  {
    std::ofstream out(crowded);
    for (int i = 0; i <= 110000; ++i) {
      out << "<br>";
    }
  }

  struct Case {
    std::vector<std::string> args;
    std::string errorStart;
    std::map<std::string, std::string> env{};
  };
  const std::vector<Case> cases = {
      {{"article", "http://" + std::string(settings::dailyHost) + "/reset.html"},
       "error while sending request: "},
      {{"article", missing, "--host", settings::dailyHost}, "error while reading file " + missing + " : "},
      {{"article", folder, "--host", settings::dailyHost},
       "error while reading file " + folder + " : Is a directory"},
      {{"week", folder, "--url", score}, "error while reading file " + folder + " : Is a directory"},
      {{"schedule", folder, "--url", score}, "error while reading file " + folder + " : Is a directory"},
      {{"feed", folder}, "error while reading file " + folder + " : Is a directory"},
      {{"article", crowded, "--host", settings::dailyHost},
       "error while parsing file " + crowded + " : document holds more than "},
      {{"week", crowded, "--url", score},
       "error while parsing file " + crowded + " : document holds more than "},
      {{"schedule", crowded, "--url", score},
       "error while parsing file " + crowded + " : document holds more than "},
      {{"schedule", "http://" + std::string(settings::scoreSiteHost) + "/league/"},
       "error while sending request: "},
      {{"week", "http://" + std::string(settings::scoreSiteHost) + "/cut/"},
       "error while parsing response: "},
      {{"feed", feedUrl + "/none.xml"}, "http error: 404 Not Found"},
      {{"feed", feedUrl + "/page.html"}, "Failed to detect feed type"},
      {{"feed", support::FixturePath("articles/daily.html")}, "Failed to detect feed type"},
      // The database's settings, named when they are missing, and the server that cannot be reached.
      {{"status"},
       "POSTGRES_PORT is not set (nor POSTGRES_HOST, POSTGRES_USERNAME, POSTGRES_PASSWORD, "
       "POSTGRES_DATABASE): give "
       "the database settings in the environment or with --environment FILE"},
      {{"check"}, "POSTGRES_PORT is not set (nor POSTGRES_HOST, "},
      {{"status"}, "POSTGRES_PORT is empty (nor ", {{"POSTGRES_PORT", ""}}},
      {{"status"}, "POSTGRES_PORT is not a port number: 'cinq'", {{"POSTGRES_PORT", "cinq"}}},
      {{"status"}, "error while pinging pg server : ", unreachable},
      {{"check"}, "error while pinging pg server : ", unreachable},
      {{"status", "--environment", missing}, "error while reading file " + missing + " : "},
      {{"status", "--environment", badEnvironment},
       "error while reading environment file " + badEnvironment + " : line 2: '$' outside quotes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const inspecttest::Failure f =
        inspecttest::FailureInBothForms(c.args, 1, c.env, inspecttest::Build::shortLimits);
    EXPECT_EQ(f.people.err.rfind("sportscrape-inspect: " + c.errorStart, 0), 0u) << f.people.err;
    EXPECT_EQ(std::count(f.people.err.begin(), f.people.err.end(), '\n'), 1) << f.people.err;
    EXPECT_EQ(f.scripts.err, f.people.err);
    EXPECT_EQ("sportscrape-inspect: " + f.error + "\n", f.people.err);
  }
}

// A URL's password is fetched with, never printed: every form shows it hidden.
TEST_F(InspectFailureTest, PrintedUrlsHideTheirPassword) {
  Web().Serve(settings::scoreSiteHost, "/l/", support::Html(support::WeekSelector({"/football/l/2021-01/"})));
  const std::string url = "http://editor:FeedPassw0rd@" + std::string(settings::scoreSiteHost) + "/l/";
  const json report = JsonReport({"schedule", url});
  EXPECT_EQ(report["url"], "http://editor:***@" + std::string(settings::scoreSiteHost) + "/l/");
  const support::ProcessResult people = Inspect({"schedule", url});
  EXPECT_EQ(people.exitCode, 0) << people.err;
  EXPECT_NE(people.out.find("editor:***@"), std::string::npos) << people.out;
  EXPECT_EQ(people.out.find("FeedPassw0rd"), std::string::npos) << people.out;
  const support::ProcessResult failed = Inspect({"feed", url, "--url", url, "--json"});
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ((failed.out + failed.err).find("FeedPassw0rd"), std::string::npos) << failed.out << failed.err;
}

// Without Redis a fetch cannot start, as for the jobs: the page fetcher's start-up error, as the
// command's own failure.
TEST_F(InspectFailureTest, AFetchWithoutRedisFailsWithTheFetchersError) {
  support::RedisServer::Get().Stop();
  const std::string article = "http://" + std::string(settings::dailyHost) + "/a.html";
  const std::string league = "http://" + std::string(settings::scoreSiteHost) + "/l/";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"article", article}, {"schedule", league}, {"week", league}, {"check"}}) {
    SCOPED_TRACE(args[0]);
    const inspecttest::Failure f = inspecttest::FailureInBothForms(args, 1);
    EXPECT_EQ(f.people.err, "sportscrape-inspect: unexpected response from redis PING conmmand : \n");
    EXPECT_EQ(f.error, "unexpected response from redis PING conmmand : ");
  }
  support::RedisServer::Get().Start();
}

}  // namespace
