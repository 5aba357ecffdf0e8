// The schedule job run as a process against real PostgreSQL, Redis, the SOCKS5 proxy and HTTP.
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using support::FakeWeb;
using support::PostgresServer;
using support::RedisServer;

// Runs the schedule job as a separate process on small league pages held by a fake web, then
// checks its exit status, its log on stderr and the rows it writes. The fixture empties database,
// web and Redis before each test; a test then serves its pages, inserts leagues that point at
// them, and starts the job last. Two page layouts are used: a score site, whose selector leads to
// week pages, and a portal, whose page lists rounds to be fetched one by one. Failures of a single
// league are expected in its own row, while others must end the whole job with status 1.
const std::string scoreHost = "www.scores.example";
const std::string portalHost = "www.sports-portal.example";

// The texts go into the page without HTML escaping, so they must not hold markup characters.
struct Fixture {
  std::string kickOff;  // text of td.lm1
  std::string home;
  std::string away;
  std::string href;  // empty: no link
};

struct Day {
  std::string date;  // text of the th cell
  std::vector<Fixture> fixtures;
};

// A date row stands above the fixtures of its day, and those carry only a time: "21:00" under
// "Samedi 12 Septembre 2020" is a kick-off on 2020-09-12 at 21:00.
std::string weekPage(const std::vector<Day>& days) {
  std::ostringstream out;
  out << "<!DOCTYPE html><html lang=\"fr\"><body><table id=\"livescore\">";
  for (const Day& d : days) {
    out << "<tr><th colspan=\"3\">" << d.date << "</th></tr>";
    for (const Fixture& f : d.fixtures) {
      out << "<tr><td class=\"lm1\">" << f.kickOff << "</td><td class=\"lm3\">";
      const std::string teams =
          "<span class=\"lm3_eq1\">" + f.home + "</span> - <span class=\"lm3_eq2\">" + f.away + "</span>";
      if (f.href.empty()) {
        out << teams;
      } else {
        out << "<a href=\"" << f.href << "\">" << teams << "</a>";
      }
      out << "</td></tr>";
    }
  }
  out << "</table></body></html>";
  return out.str();
}

// The options keep the order of the values, which is the order the weeks are expected to be read
// in.
std::string weekSelector(const std::vector<std::string>& values) {
  std::string out = "<html><body><form><select class=\"fDate\">";
  for (const std::string& v : values) {
    out += "<option value=\"" + v + "\">Semaine</option>";
  }
  return out + "</select></form></body></html>";
}

// Splits the log into lines and removes the date, so that tests can compare the bare text. A line
// without the date is reported as a failure but still returned; an empty log gives an empty list.
std::vector<std::string> messages(const std::string& err) {
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_search(line, prefix)) << "line without date prefix: " << line;
    // The prefix is 20 characters long: ten for the date, a blank, eight for the time, a blank. A
    // shorter line is kept whole, since substr(20) would throw on it.
    out.push_back(line.size() >= 20 ? line.substr(20) : line);
  }
  return out;
}

class ScheduleJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RedisServer::Get();
    FakeWeb::Get();
    PostgresServer::Get();
  }
  // The schema is reset before the insert, or the sport would be wiped again. Its id 1 is the
  // sport_id that AddLeague writes in each league.
  void SetUp() override {
    Pg().ResetSchema();
    Web().Clear();
    RedisServer::Get().FlushAll();
    Pg().Exec("INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football')");
  }
  static PostgresServer& Pg() { return PostgresServer::Get(); }
  static FakeWeb& Web() { return FakeWeb::Get(); }

  void Serve(const std::string& host, const std::string& path, const std::string& html) {
    support::HttpResponse response;
    response.body = html;
    Web().Serve(host, path, response);
  }

  // The extra columns and values are pasted in after the fixed ones, so both must begin with a
  // comma and match in number. Nothing is escaped: a quote in the URL would break the statement.
  // Id 5 gives a league named L5 with clean name l5, in country 33.
  void AddLeague(int id, const std::string& scheduleUrl, const std::string& extraColumns = "",
                 const std::string& extraValues = "") {
    // The quotes belong to the value and not to the statement, so that an empty URL becomes a real
    // NULL and not the text 'NULL'.
    const std::string url = scheduleUrl.empty() ? "NULL" : "'" + scheduleUrl + "'";
    Pg().Exec("INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url" +
              extraColumns + ") VALUES (" + std::to_string(id) + ", 1, 33, 'L" + std::to_string(id) +
              "', 'l" + std::to_string(id) + "', " + url + extraValues + ")");
  }

  // A league of the live-score site with two weeks, three fixtures in all, two matches a match day.
  void AddScoreLeague() {
    // Week 2020-33 is offered here but no page is served for it, and the expected log has no line
    // for it: the job must pass over it.
    Serve(scoreHost, "/ligue-1/calendrier/",
          weekSelector({"/ligue-1/calendrier/2020-33/", "/ligue-1/calendrier/2020-37/",
                        "/ligue-1/calendrier/2020-38/"}));
    // The star after "Paris SG" must not reach the database: the team is expected as plain "Paris
    // SG".
    Serve(scoreHost, "/ligue-1/calendrier/2020-37/",
          weekPage({{"Samedi 12 Septembre 2020",
                     {{"21:00", "Paris SG*", "Marseille", "/match/psg-om"},
                      {"15:00", "Lyon", "Nice", "/match/ol-ogcn"}}}}));
    Serve(scoreHost, "/ligue-1/calendrier/2020-38/",
          weekPage({{"Dimanche 20 Septembre 2020", {{"13:00", "Marseille", "Lyon", "match/om-ol"}}}}));
    // The extra values are gender 1, 38 match days and 2 matches a match day. The last one drives
    // the numbering checked below.
    AddLeague(5, "http://" + scoreHost + "/ligue-1/calendrier/", ", gender, mdays, matches_by_mday",
              ", 1, 38, 2");
  }
};

TEST_F(ScheduleJob, NoLeagueLogsNothingAndExitsZero) {
  auto result = support::RunSportscrape({"schedule"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Compared raw, without messages(), so that even an empty or undated line would fail.
  EXPECT_EQ(result.err, "");
}

TEST_F(ScheduleJob, UpsertsTeamsAndMatchesOfEveryWeek) {
  AddScoreLeague();
  auto result = support::RunSportscrape({"schedule"}, {{"TZ", "Europe/Paris"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The exact order is checked: each page is announced before its matches, and the second page
  // only after those of the first.
  const auto logged = messages(result.err);
  ASSERT_EQ(logged.size(), 5u) << result.err;
  EXPECT_EQ(logged[0], "[+] Parsing source http://" + scoreHost + "/ligue-1/calendrier/2020-37/");
  // The id comes from the database, so the pattern accepts any number.
  EXPECT_TRUE(std::regex_match(logged[1], std::regex(R"(New match #\d+ \(Paris SG - Marseille\))")))
      << logged[1];
  EXPECT_TRUE(std::regex_match(logged[2], std::regex(R"(New match #\d+ \(Lyon - Nice\))"))) << logged[2];
  EXPECT_EQ(logged[3], "[+] Parsing source http://" + scoreHost + "/ligue-1/calendrier/2020-38/");
  EXPECT_TRUE(std::regex_match(logged[4], std::regex(R"(New match #\d+ \(Marseille - Lyon\))"))) << logged[4];

  auto teams = Pg().Query(
      "SELECT name, clean_name, short_name, long_name, gender, names::text, tags, clean_tags, sport_id, "
      "country_id "
      "FROM mainapp_team ORDER BY id");
  ASSERT_EQ(teams.size(), 4u);  // Marseille and Lyon are written once each
  // The key in names is the host of the site with its dots turned into hyphens. Gender and country
  // are those of the league row.
  EXPECT_EQ(teams[0], (support::Row{"Paris SG", "paris-sg", "PAR", "Paris SG", "1",
                                    R"({"www-scores-example": "Paris SG"})", R"({"Paris SG"})", "{paris-sg}",
                                    "1", "33"}));
  // Both joins are inner joins, so a match without one of its teams would vanish and break the
  // count of three. Kick-offs are printed in UTC, whatever the zone of the session. Only the
  // length of sign is checked, not its content.
  auto matches = Pg().Query(
      "SELECT h.name, a.name, m.mday, m.mday_id, m.round, m.leg, m.base_url, "
      "to_char(m.start_date AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI'), m.error, m.player_home_id, "
      "m.league_id, "
      "length(m.sign) FROM mainapp_match m JOIN mainapp_team h ON h.id = m.team_home_id "
      "JOIN mainapp_team a ON a.id = m.team_away_id ORDER BY m.id");
  ASSERT_EQ(matches.size(), 3u);
  // The local zone (Paris) has periods named CEST: every kick-off is read at UTC+2.
  EXPECT_EQ(matches[0], (support::Row{"Paris SG", "Marseille", "1", "0", std::nullopt, std::nullopt,
                                      "http://" + scoreHost + "/match/psg-om", "2020-09-12 19:00",
                                      std::nullopt, std::nullopt, "5", "64"}));
  // With two matches a match day, the match at index i gets day i / 2 + 1 and mday_id i % 2: Lyon
  // - Nice, at index 1, has day 1 and id 1, and the third match has day 2 and id 0.
  EXPECT_EQ(matches[1][2], "1");
  EXPECT_EQ(matches[1][3], "1");
  EXPECT_EQ(matches[1][7], "2020-09-12 13:00");
  // Numbering runs on across the pages of the league; a relative href gets a "/" in front.
  EXPECT_EQ(matches[2][2], "2");
  EXPECT_EQ(matches[2][3], "0");
  EXPECT_EQ(matches[2][6], "http://" + scoreHost + "/match/om-ol");
  EXPECT_EQ(Pg().Query("SELECT error, trace FROM mainapp_league")[0],
            (support::Row{std::nullopt, std::nullopt}));
}

TEST_F(ScheduleJob, ASecondRunUpdatesTheSameRows) {
  AddScoreLeague();
  auto first = support::RunSportscrape({"schedule"}, {{"TZ", "UTC"}});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto ids = Pg().Query("SELECT id FROM mainapp_match ORDER BY id");
  // Spoils one column that the second run must write again and one that it must leave alone:
  // afterwards base_url is back to the real address and mday is still 99.
  Pg().Exec("UPDATE mainapp_match SET base_url = 'stale', mday = 99");

  auto second = support::RunSportscrape({"schedule"}, {{"TZ", "UTC"}});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // The same ids prove that the matches were found again, not deleted and inserted anew.
  EXPECT_EQ(Pg().Query("SELECT id FROM mainapp_match ORDER BY id"), ids);
  EXPECT_EQ(Pg().Query("SELECT count(*) FROM mainapp_team")[0][0], "4");
  // Only the URL, kick-off, error and trace are written again; under UTC the kick-off is read at +00:00.
  auto rows = Pg().Query(
      "SELECT base_url, mday, to_char(start_date AT TIME ZONE 'UTC', 'HH24:MI') "
      "FROM mainapp_match ORDER BY id LIMIT 1");
  EXPECT_EQ(rows[0], (support::Row{"http://" + scoreHost + "/match/psg-om", "99", "21:00"}));
  // The log says "New match" for an updated row as well, with the id it already had.
  for (const auto& id : ids) {
    EXPECT_NE(second.err.find("New match #" + *id[0] + " ("), std::string::npos) << second.err;
  }
}

TEST_F(ScheduleJob, RecordsFailingLeaguesAndGoesOn) {
  AddLeague(1, "");  // no schedule page: nothing fetched, nothing written
  // Filled in beforehand to show that a league without a schedule page keeps even its old error
  // and trace.
  Pg().Exec("UPDATE mainapp_league SET error = 'earlier', trace = 'kept' WHERE id = 1");
  const std::string unknown = "http://www.unknown-scores.example/ligue/";
  AddLeague(2, unknown);
  // The address of a round comes from data-ajax-url, with roundid=0 replaced by the data-round-id
  // of the round. The &amp; is the HTML form of a plain &.
  Serve(portalHost, "/rugby/top-14/",
        "<html><body><div class=\"ajax-container\" "
        "data-ajax-url=\"/ajax/rounds?sport=rugby&amp;roundid=0\"></div>"
        "<div id=\"results-match-nav\"><div class=\"rounds-dropdown__round\" data-label=\"1re Journée\" "
        "data-round-id=\"11\"></div><div class=\"rounds-dropdown__round\" data-label=\"2e Journée\" "
        "data-round-id=\"12\"></div></div></body></html>");
  AddLeague(3, "http://" + portalHost + "/rugby/top-14/");
  // More failing leagues than there are workers.
  for (int id = 10; id < 70; ++id) {
    AddLeague(id, unknown + std::to_string(id));
  }

  auto result = support::RunSportscrape({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = messages(result.err);
  // The expected query has its parameters sorted by name: roundid comes before sport, though the
  // page has them the other way round.
  const std::string firstRound = "http://" + portalHost + "/ajax/rounds?roundid=11&sport=rugby";
  // Searched for anywhere in the log, since the lines of the other leagues may come before or
  // after it.
  EXPECT_NE(std::find(logged.begin(), logged.end(), "[+] Parsing source " + firstRound), logged.end())
      << result.err;
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "[-] error while getting matches from league source " + firstRound +
                          " : unexpected source url " + firstRound),
            logged.end())
      << result.err;
  // The second round is never read.
  EXPECT_EQ(result.err.find("roundid=12"), std::string::npos);

  auto rows = Pg().Query("SELECT id, error, trace FROM mainapp_league WHERE id < 10 ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (support::Row{"1", "earlier", "kept"}));
  // The error names the stage and the trace holds the detail. League 2 fails on its schedule
  // address, before any source is listed; league 3 gets its list of rounds and fails on the first
  // one.
  EXPECT_EQ(rows[1], (support::Row{"2", "list sources error", "unknown source url : " + unknown}));
  EXPECT_EQ(rows[2], (support::Row{"3", "league source error", "unexpected source url " + firstRound}));
  EXPECT_EQ(
      Pg().Query("SELECT count(*) FROM mainapp_league WHERE id >= 10 AND error = 'list sources error'")[0][0],
      "60");
}

// Lens - Lille is complete and comes first; Brest - Metz has an empty kick-off cell. Unlike the
// league errors above, this failure is not put down to one league: the process ends with status 1.
TEST_F(ScheduleJob, AFixtureWithoutKickOffEndsTheJob) {
  Serve(scoreHost, "/coupe/", weekSelector({"/coupe/calendrier/2021-01/"}));
  Serve(scoreHost, "/coupe/calendrier/2021-01/",
        weekPage({{"Samedi 09 Janvier 2021",
                   {{"12:00", "Lens", "Lille", "/m/1"}, {"", "Brest", "Metz", "/m/2"}}}}));
  AddLeague(8, "http://" + scoreHost + "/coupe/");
  auto result = support::RunSportscrape({"schedule"});
  EXPECT_EQ(result.exitCode, 1);
  const auto logged = messages(result.err);
  ASSERT_FALSE(logged.empty());
  // The stop shows up while the home team is saved, so the message speaks of the team and not of
  // the empty kick-off.
  EXPECT_EQ(logged.back(), "error while saving team home : no source name given");
  // What was written before the stop stays.
  EXPECT_EQ(Pg().Query("SELECT count(*) FROM mainapp_match")[0][0], "1");
}

// The NULL country_id is what the listing cannot read. The missing schedule_url is not the cause,
// as a league without one is accepted in the test of failing leagues.
TEST_F(ScheduleJob, ALeagueListingFailureIsFatal) {
  Pg().Exec(
      "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name) VALUES (4, 1, NULL, 'x', "
      "'x')");
  auto result = support::RunSportscrape({"schedule"});
  EXPECT_EQ(result.exitCode, 1);
  const auto logged = messages(result.err);
  // A single line: the job stops before it announces any source.
  ASSERT_EQ(logged.size(), 1u) << result.err;
  // rfind with position 0 only tests the start of the line, so the detail after the colon is left
  // open.
  EXPECT_EQ(logged[0].rfind("error while scanning row from postgres : ", 0), 0u) << logged[0];
}

}  // namespace
