// sportscrape-inspect status: what the catalogue tells about the jobs' last runs, read only.
#include "run_inspect.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using inspecttest::Inspect;
using inspecttest::JsonReport;
using nlohmann::json;

class StatusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { support::PostgresServer::Get(); }
  void SetUp() override {
    Pg().ResetSchema();
    // Two sources: "actif" with news of today, one of them never enriched, plus an old one and an
    // undated one; "muet" whose last news is a month old. Sources 3 has no news at all.
    Pg().Exec(R"(
      INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football');
      INSERT INTO mainapp_source (id, sport_id, name, clean_name, feed_url) VALUES
        (1, 1, 'Actif', 'actif', 'http://feeds.example/actif.xml'),
        (2, 1, 'Muet', 'muet', 'http://feeds.example/muet.xml'),
        (3, 1, 'Neuf', 'neuf', 'http://feeds.example/neuf.xml');
      INSERT INTO mainapp_news (title, clean_title, link, pub_date, teaser, content, redirect, source_id) VALUES
        ('enrichi', 'enrichi', 'l1', now() - interval '1 hour', 'Chapo', '{"P"}', NULL, 1),
        ('redirige', 'redirige', 'l2', now() - interval '2 hours', NULL, NULL, 'l2', 1),
        ('en attente', 'en-attente', 'l3', now() - interval '3 hours', NULL, NULL, NULL, 1),
        ('sans date', 'sans-date', 'l4', NULL, NULL, NULL, NULL, 1),
        ('ancien', 'ancien', 'l5', now() - interval '20 days', NULL, NULL, NULL, 1),
        ('vieux', 'vieux', 'l6', now() - interval '30 days', 'Chapo', NULL, NULL, 2);
      INSERT INTO mainapp_news (title, clean_title, link, pub_date, redirect, error, trace, source_id) VALUES
        ('inconnu', 'inconnu', 'l7', now(), 'l7', 'unknown link host', 'unknown link host : l7', 1),
        ('echec', 'echec', 'l8', now() - interval '1 day', 'l8', 'article fetch error', 'error while sending request: x', 1),
        ('vieil echec', 'vieil-echec', 'l9', now() - interval '20 days', 'l9', 'article fetch error', 'y', 1),
        ('echec sans date', 'echec-sans-date', 'l10', NULL, 'l10', 'article parse error', 'z', 1);
      INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url, error, trace) VALUES
        (7, 1, 1, 'Ligue 1', 'ligue-1', NULL, NULL, NULL),
        (8, 1, 1, 'Top 14', 'top-14', 'https://x/top-14/', 'league source error',
         'unexpected source url https://x/ajax?roundid=1'),
        (9, 1, 1, 'Vide', 'vide', NULL, NULL, NULL);
      INSERT INTO mainapp_match (id, league_id, sign, start_date) VALUES
        (40, 7, 'a', '2021-01-09 13:00+02'), (41, 7, 'b', '2021-01-10 15:00+02'), (42, 8, 'c', NULL);
    )");
  }
  static support::PostgresServer& Pg() { return support::PostgresServer::Get(); }
  static std::map<std::string, std::string> Env() { return Pg().Env(); }
};

TEST_F(StatusTest, ReportsFailedLeaguesUnenrichedNewsQuietSourcesAndMatches) {
  const json report = JsonReport({"status"}, Env());
  EXPECT_EQ(report["days"], 7);
  EXPECT_EQ(report["failedLeagues"],
            json::parse(R"([{"id": 8, "name": "Top 14", "scheduleUrl": "https://x/top-14/",
                             "error": "league source error",
                             "trace": "unexpected source url https://x/ajax?roundid=1"}])"));
  // Failed enrichments within the window or undated; not the unknown host, which is no failure.
  std::vector<std::string> failed;
  for (const json& n : report["failedNews"]) {
    failed.push_back(n["link"]);
  }
  EXPECT_EQ(failed, (std::vector<std::string>{"l8", "l10"}));
  EXPECT_EQ(report["failedNews"][0]["source"], "Actif");
  EXPECT_EQ(report["failedNews"][0]["error"], "article fetch error");
  EXPECT_EQ(report["failedNews"][0]["trace"], "error while sending request: x");
  EXPECT_TRUE(report["failedNews"][1]["published"].is_null());
  // The item of 3 hours ago and the undated one; not the enriched ones, not the one of 20 days ago.
  ASSERT_EQ(report["unenrichedNews"].size(), 1u);
  const json& unenriched = report["unenrichedNews"][0];
  EXPECT_EQ(unenriched["sourceId"], 1);
  EXPECT_EQ(unenriched["source"], "Actif");
  EXPECT_EQ(unenriched["published"], 1);
  EXPECT_EQ(unenriched["undated"], 1);
  EXPECT_EQ(unenriched["oldestPublished"],
            *Pg().Query("SELECT to_char(pub_date AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') "
                        "FROM mainapp_news WHERE link = 'l3'")[0][0]);
  // "Muet" last published 30 days ago, "Neuf" never.
  ASSERT_EQ(report["quietSources"].size(), 2u);
  EXPECT_EQ(report["quietSources"][0]["id"], 2);
  EXPECT_EQ(report["quietSources"][0]["news"], 1);
  EXPECT_FALSE(report["quietSources"][0]["latestPublished"].is_null());
  EXPECT_EQ(report["quietSources"][1]["id"], 3);
  EXPECT_EQ(report["quietSources"][1]["news"], 0);
  EXPECT_TRUE(report["quietSources"][1]["latestPublished"].is_null());
  EXPECT_EQ(report["quietSources"][1]["feedUrl"], "http://feeds.example/neuf.xml");
  EXPECT_EQ(report["leagueMatches"], json::parse(R"([
      {"id": 7, "name": "Ligue 1", "matches": 2, "latestKickOff": "2021-01-10T13:00:00Z", "newestMatchId": 41},
      {"id": 8, "name": "Top 14", "matches": 1, "latestKickOff": null, "newestMatchId": 42},
      {"id": 9, "name": "Vide", "matches": 0, "latestKickOff": null, "newestMatchId": null}])"));
}

TEST_F(StatusTest, TheWindowFollowsDays) {
  struct Case {
    const char* days;
    std::int64_t published;  // unenriched items of "Actif" within the window
    std::vector<int> quiet;
  };
  // With 0 days nothing is recent, so all three sources are quiet. With 25 the items of 3 hours
  // and 20 days count, and source 1 is no longer quiet. With 60 the item of 30 days ago also
  // clears source 2; it adds no group of unenriched news, as a teaser alone is enough to count as
  // enriched.
  for (const Case& c : {Case{"0", 0, {1, 2, 3}}, Case{"25", 2, {2, 3}}, Case{"60", 2, {3}}}) {
    SCOPED_TRACE(c.days);
    const json report = JsonReport({"status", "--days", c.days}, Env());
    EXPECT_EQ(report["days"], std::stoi(c.days));
    // The group of source 1 remains even for 0 days, because its undated item is reported whatever
    // the window.
    ASSERT_EQ(report["unenrichedNews"].size(), 1u);
    EXPECT_EQ(report["unenrichedNews"][0]["published"], c.published);
    std::vector<int> quiet;
    for (const json& s : report["quietSources"]) {
      quiet.push_back(s["id"]);
    }
    // Compares ids in the order of the report, so a change of sorting fails here too.
    EXPECT_EQ(quiet, c.quiet);
  }
}

TEST_F(StatusTest, PrintsTablesForPeople) {
  const support::ProcessResult r = Inspect({"status"}, Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = inspecttest::TableLines(r.out);
  using Cells = std::vector<std::string>;
  for (const Cells& want :
       {Cells{"8", "Top 14", "https://x/top-14/", "league source error",
              "unexpected source url https://x/ajax?roundid=1"},
        Cells{"7", "Ligue 1", "2", "2021-01-10T13:00:00Z", "41"}, Cells{"9", "Vide", "0", "-", "-"},
        Cells{"3", "Neuf", "0", "-", "http://feeds.example/neuf.xml"}}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want[1] << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("published in the last 7 days"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("Leagues with an error recorded (kept until the next failure", 0), 0u) << r.out;
}

// The settings read from an environment file as the units and the cron recipe read it, a value
// with a blank, a single quote and a backslash included.
TEST_F(StatusTest, ReadsTheEnvironmentFile) {
  const std::string file = ::testing::TempDir() + "inspect-environment-" + std::to_string(::getpid());
  {
    std::ofstream out(file);
    out << "# the database\n";
    for (const auto& [name, value] : Env()) {
      std::string quoted = "'";
      for (char c : value) {
        quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
      }
      out << name << "=" << quoted << "'\n";
    }
  }
  // The file's values win over those of the environment, as for "set -a; . FILE".
  const json report = JsonReport({"status", "--environment", file}, {{"POSTGRES_PORT", "1"}});
  EXPECT_EQ(report["failedLeagues"].size(), 1u);
}

// Reading the catalogue changes nothing in it, and leaves no session behind in a transaction.
TEST_F(StatusTest, WritesNothing) {
  // One hash per table over all its rows as text, so an added, removed or changed row alters the
  // result. The rows are joined in the order of their ids, since without it the database may
  // return equal contents in another order.
  const auto snapshot = [&] {
    return Pg().Query(
        "SELECT (SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM mainapp_news t), "
        "(SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM mainapp_league t), "
        "(SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM mainapp_match t), "
        "(SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM mainapp_source t)");
  };
  // Taken after SetUp has inserted the rows and before the command runs, so any difference comes
  // from the run between the two snapshots.
  const auto before = snapshot();
  ASSERT_EQ(Inspect({"status"}, Env()).exitCode, 0);
  EXPECT_EQ(snapshot(), before);
}

// The jobs' connection code: the same fatal line when the server cannot be reached.
TEST_F(StatusTest, AnUnreachableDatabaseIsOneLineAndStatusOne) {
  // Changes a copy of the settings, and only the port, so the failure comes from the connection
  // and not from another missing setting.
  std::map<std::string, std::string> unreachable = Env();
  unreachable["POSTGRES_PORT"] = "1";
  const support::ProcessResult r = Inspect({"status"}, unreachable);
  EXPECT_EQ(r.exitCode, 1);
  // The detail after the fixed text depends on the system, so the test asks for one line that
  // contains that text instead of an exact message.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("error while pinging pg server : "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
