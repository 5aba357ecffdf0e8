// The schedule job run as a process against real PostgreSQL, Redis, the SOCKS5 proxy and HTTP.
#include "support/child_process.hpp"
#include "support/metrics_file.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using support::portalHost;
using support::scoreHost;

// The schedule job reads every league of the catalogue, so these tests start without any.
class ScheduleJob : public support::JobTest {
 protected:
  ScheduleJob() : JobTest(support::Catalogue::sportOnly) {}

  // A league of the live-score site with two weeks, three fixtures in all, two matches a match day.
  void AddTwoWeekScoreLeague() {
    // The star after "Paris SG" is not part of the name: the stored team and the log line are
    // expected without it.
    Web().Serve(scoreHost, "/ligue-1/calendrier/2020-37/",
                support::Html(support::WeekPage({{"Samedi 12 Septembre 2020",
                                                  {{"21:00", "Paris SG*", "Marseille", "/match/psg-om"},
                                                   {"15:00", "Lyon", "Nice", "/match/ol-ogcn"}}}})));
    // This link has no leading slash, unlike those of the week before.
    Web().Serve(scoreHost, "/ligue-1/calendrier/2020-38/",
                support::Html(support::WeekPage(
                    {{"Dimanche 20 Septembre 2020", {{"13:00", "Marseille", "Lyon", "match/om-ol"}}}})));
    // The list also names week 2020-33, for which no page is served here; the tests expect no log
    // line for it. The last two arguments extend the inserted row with more columns and their
    // values: gender 1, 38 match days and 2 matches a match day.
    AddScoreLeague(
        5, "/ligue-1/calendrier/",
        {"/ligue-1/calendrier/2020-33/", "/ligue-1/calendrier/2020-37/", "/ligue-1/calendrier/2020-38/"},
        ", gender, mdays, matches_by_mday", ", 1, 38, 2");
  }
};

TEST_F(ScheduleJob, NoLeagueLogsNothingAndExitsZero) {
  // An empty catalogue is not a failure: the run ends with exit code 0 and an empty standard
  // error.
  auto result = support::RunSportscrape({"schedule"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(ScheduleJob, UpsertsTeamsAndMatchesOfEveryWeek) {
  AddTwoWeekScoreLeague();
  // The zone is set for the process because the kick-offs on the pages carry none, and the stored
  // times depend on it.
  auto result = support::RunSportscrape({"schedule"}, {{"TZ", "Europe/Paris"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // Two pages and three matches make five lines, each page's line coming before those of its
  // matches.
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
  // The short name is the first three letters in capitals, and names is a JSON object keyed by the
  // site the name was read from.
  EXPECT_EQ(teams[0], (support::Row{"Paris SG", "paris-sg", "PAR", "Paris SG", "1",
                                    R"({"www-scores-example": "Paris SG"})", R"({"Paris SG"})", "{paris-sg}",
                                    "1", "33"}));
  // Converting to UTC inside the query keeps the text the same whatever zone the database session
  // uses.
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
  // With two matches a match day, the second fixture is still match day 1, at index 1, and the
  // third opens match day 2 at index 0. Here 15:00 at UTC+2 is stored as 13:00.
  EXPECT_EQ(matches[1][2], "1");
  EXPECT_EQ(matches[1][3], "1");
  EXPECT_EQ(matches[1][7], "2020-09-12 13:00");
  // Numbering runs on across the pages of the league; a relative href gets a "/" in front.
  EXPECT_EQ(matches[2][2], "2");
  EXPECT_EQ(matches[2][3], "0");
  EXPECT_EQ(matches[2][6], "http://" + scoreHost + "/match/om-ol");
  // A league that was read without trouble has neither error nor trace.
  EXPECT_EQ(Pg().Query("SELECT error, trace FROM mainapp_league")[0],
            (support::Row{std::nullopt, std::nullopt}));
}

TEST_F(ScheduleJob, ASecondRunUpdatesTheSameRows) {
  AddTwoWeekScoreLeague();
  auto first = support::RunSportscrape({"schedule"}, {{"TZ", "UTC"}});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto ids = Pg().Query("SELECT id FROM mainapp_match ORDER BY id");
  // Both columns get wrong values so that the second run shows which it writes: the URL comes
  // back, while the match day stays at 99.
  Pg().Exec("UPDATE mainapp_match SET base_url = 'stale', mday = 99");

  auto second = support::RunSportscrape({"schedule"}, {{"TZ", "UTC"}});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // Equal ids mean that the rows were updated in place, with none added and none deleted and
  // inserted again.
  EXPECT_EQ(Pg().Query("SELECT id FROM mainapp_match ORDER BY id"), ids);
  EXPECT_EQ(Pg().Query("SELECT count(*) FROM mainapp_team")[0][0], "4");
  // Only the URL, kick-off, error and trace are written again; under UTC the kick-off is read at +00:00.
  auto rows = Pg().Query(
      "SELECT base_url, mday, to_char(start_date AT TIME ZONE 'UTC', 'HH24:MI') "
      "FROM mainapp_match ORDER BY id LIMIT 1");
  EXPECT_EQ(rows[0], (support::Row{"http://" + scoreHost + "/match/psg-om", "99", "21:00"}));
  // Rows that already existed are logged as "New match" too. The " (" after the number keeps "#1"
  // from matching inside "#12".
  for (const auto& id : ids) {
    EXPECT_NE(second.err.find("New match #" + *id[0] + " ("), std::string::npos) << second.err;
  }
}

TEST_F(ScheduleJob, RecordsFailingLeaguesAndGoesOn) {
  AddLeague(1, "");  // no schedule page: nothing fetched, nothing written
  // These values must survive the run, which shows that a league without a schedule page is not
  // touched, not even to clear an old error.
  Pg().Exec("UPDATE mainapp_league SET error = 'earlier', trace = 'kept' WHERE id = 1");
  const std::string unknown = "http://www.unknown-scores.example/ligue/";
  AddLeague(2, unknown);
  // The address in data-ajax-url is a template: its roundid of 0 is replaced by the data-round-id
  // of a round.
  Web().Serve(
      portalHost, "/rugby/top-14/",
      support::Html(
          "<html><body><div class=\"ajax-container\" "
          "data-ajax-url=\"/ajax/rounds?sport=rugby&amp;roundid=0\"></div>"
          "<div id=\"results-match-nav\"><div class=\"rounds-dropdown__round\" data-label=\"1re Journée\" "
          "data-round-id=\"11\"></div><div class=\"rounds-dropdown__round\" data-label=\"2e Journée\" "
          "data-round-id=\"12\"></div></div></body></html>"));
  AddLeague(3, "http://" + portalHost + "/rugby/top-14/");
  // More failing leagues than there are workers.
  for (int id = 10; id < 70; ++id) {
    AddLeague(id, unknown + std::to_string(id));
  }

  auto result = support::RunSportscrape({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // The parameters come out in alphabetical order, with roundid replaced and the "&amp;" of the
  // page decoded.
  const std::string firstRound = "http://" + portalHost + "/ajax/rounds?roundid=11&sport=rugby";
  // The lines are searched for instead of compared by position, since leagues handled side by side
  // have no fixed order in the log.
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
  // The two errors tell the stages apart: "list sources error" when the pages of a league cannot
  // be listed, "league source error" when one of the listed pages cannot be read.
  EXPECT_EQ(rows[1], (support::Row{"2", "list sources error", "unknown source url : " + unknown}));
  EXPECT_EQ(rows[2], (support::Row{"3", "league source error", "unexpected source url " + firstRound}));
  // The count must be the full sixty: a lower one would mean that failing leagues had used up
  // workers or been dropped.
  EXPECT_EQ(
      Pg().Query("SELECT count(*) FROM mainapp_league WHERE id >= 10 AND error = 'list sources error'")[0][0],
      "60");
}

// A page that does not read, a week or match-day number that does not convert or a date row that
// does not parse, fails its league alone: the leagues beside it are written and the run ends well.
TEST_F(ScheduleJob, APageThatDoesNotReadFailsOnlyItsLeague) {
  // Each page has one fixture against Lille, and the number in its link identifies the match in
  // the final query.
  const auto oneDay = [](const std::string& date, const std::string& home, const std::string& link) {
    return support::Html(support::WeekPage({{date, {{"18:00", home, "Lille", link}}}}));
  };
  Web().Serve(scoreHost, "/bon/calendrier/2021-01/", oneDay("Samedi 09 Janvier 2021", "Lens", "/m/1"));
  AddScoreLeague(1, "/bon/", {"/bon/calendrier/2021-01/"});
  // The two good leagues have the lowest and the highest id, so the failing ones, 2 to 6, lie
  // between them.
  Web().Serve(scoreHost, "/aussi/calendrier/2021-01/", oneDay("Samedi 09 Janvier 2021", "Nice", "/m/2"));
  AddScoreLeague(9, "/aussi/", {"/aussi/calendrier/2021-01/"});

  // The week pages before a bad one stay written; on the bad page, the rows above its date row
  // are not written either.
  Web().Serve(scoreHost, "/dates/calendrier/2021-01/", oneDay("Samedi 09 Janvier 2021", "Brest", "/m/3"));
  // The first date row and its fixture are fine; the second date writes its day as "9" where the
  // good pages have "09". Metz must not be stored, so a page has to be parsed to its end before
  // anything of it is written.
  std::string badDate = support::WeekPage(
      {{"Samedi 16 Janvier 2021", {{"18:00", "Metz", "Lille", "/m/4"}}}, {"Samedi 9 Janvier 2021", {}}});
  Web().Serve(scoreHost, "/dates/calendrier/2021-02/", support::Html(badDate));
  Web().Serve(scoreHost, "/dates/calendrier/2021-03/", oneDay("Samedi 23 Janvier 2021", "Reims", "/m/5"));
  AddScoreLeague(5, "/dates/",
                 {"/dates/calendrier/2021-01/", "/dates/calendrier/2021-02/", "/dates/calendrier/2021-03/"});
  Web().Serve(scoreHost, "/jour/calendrier/2021-01/", oneDay("Samedi 9 janv. 2021", "Lorient", "/m/6"));
  AddScoreLeague(6, "/jour/", {"/jour/calendrier/2021-01/"});
  Web().Serve(scoreHost, "/semaines/calendrier/2021-01/", oneDay("Samedi 09 Janvier 2021", "Rennes", "/m/7"));
  // The first week of this league is good, but the "x" in the second link breaks the listing, and
  // with it the whole league: Rennes is never stored.
  AddScoreLeague(2, "/semaines/", {"/semaines/calendrier/2021-01/", "/semaines/calendrier/x-1/"});
  // Twenty nines exceed even an unsigned 64-bit number, whose limit is about 1.8e19, so this tests
  // the range and not the syntax.
  AddScoreLeague(3, "/grande/", {"/grande/calendrier/2021-99999999999999999999/"});
  Web().Serve(
      portalHost, "/rugby/top-14/",
      support::Html(support::ReadFile(support::FixturePath("schedule/portal_match_day_too_large.html"))));
  AddLeague(4, "http://" + portalHost + "/rugby/top-14/");

  struct Case {
    int league;
    const char* error;
    std::string trace;  // its start for a date row
    std::string page;   // the week page of the "[-]" line, none for a listing failure
  };
  const std::string dateError = "unexpected error while parsing date : ";
  // A null error marks a league that must come through clean. Leagues 2 to 4 fail while their
  // pages are listed and so have no page; 5 and 6 fail on a page that is named here.
  const std::vector<Case> cases = {
      {1, nullptr, "", ""},
      {9, nullptr, "", ""},
      {2, "list sources error", "error while converting 'x' to int : invalid syntax", ""},
      {3, "list sources error", "error while converting '99999999999999999999' to int : value out of range",
       ""},
      {4, "list sources error", "error while converting '99999999999999999999' to int : value out of range",
       ""},
      {5, "league source error", dateError, "http://" + scoreHost + "/dates/calendrier/2021-02/"},
      {6, "league source error", dateError, "http://" + scoreHost + "/jour/calendrier/2021-01/"},
  };

  auto result = support::RunSportscrape({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.league);
    const auto rows =
        Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = " + std::to_string(c.league));
    ASSERT_EQ(rows.size(), 1u);
    // Good leagues end here, as their trace is null and must not be dereferenced below.
    if (c.error == nullptr) {
      EXPECT_EQ(rows[0], (support::Row{std::nullopt, std::nullopt}));
      continue;
    }
    EXPECT_EQ(rows[0][0], c.error);
    ASSERT_TRUE(rows[0][1].has_value());
    // Listing failures are compared as a whole. For a date row only the start is fixed, so the
    // stored trace is cut to the length of the expected text first.
    EXPECT_EQ(c.page.empty() ? *rows[0][1] : rows[0][1]->substr(0, c.trace.size()), c.trace) << *rows[0][1];
    if (!c.page.empty()) {
      // The log line must end with the very trace stored for the league, so the two cannot drift
      // apart.
      EXPECT_NE(
          std::find(logged.begin(), logged.end(),
                    "[-] error while getting matches from league source " + c.page + " : " + *rows[0][1]),
          logged.end())
          << result.err;
    }
  }
  // The page after the bad one is not read, nor any page of a list that failed.
  EXPECT_EQ(result.err.find("/dates/calendrier/2021-03/"), std::string::npos) << result.err;
  // The first page of this league would have been readable, so its absence from the log shows that
  // all links are converted before any page is fetched.
  EXPECT_EQ(result.err.find("/semaines/"), std::string::npos) << result.err;
  const std::string base = "http://" + scoreHost + "/m/";
  // Sorted by URL, the matches belong to leagues 1, 9 and 5. Links 4 to 7 are missing: 4 and 6
  // stood on pages with a bad date, and 7 in a league whose listing failed.
  EXPECT_EQ(Pg().Query("SELECT league_id, base_url FROM mainapp_match ORDER BY base_url"),
            (std::vector<support::Row>{{"1", base + "1"}, {"9", base + "2"}, {"5", base + "3"}}));
}

// A postponed match is stored with its teams and no start, and the run that reads its new
// kick-off later updates the same row; a row without both team names is left out with a line;
// neither ends the page, the league or the run.
TEST_F(ScheduleJob, UnreadableFixtureRowsEndNoRun) {
  // The kick-off of Brest - Metz is a parameter so that the same page can be served again later
  // with a real time. Of the other rows, "Annulé" has no team names and "25:99" looks like a time
  // but is none.
  const auto weekOne = [](const std::string& brestKickOff) {
    std::string page = support::WeekPage({{"Samedi 09 Janvier 2021",
                                           {{"12:00", "Lens", "Lille", "/m/1"},
                                            {brestKickOff, "Brest", "Metz", "/m/2"},
                                            {"Annulé", "", "", "/m/3"},
                                            {"25:99", "Nice", "Reims", "/m/4"},
                                            {"15:00", "Lyon", "Nantes", "/m/5"}}}});
    // A row of column titles above the first date row.
    const std::string table = "<table id=\"livescore\">";
    // The title row goes right after the opening tag, so the parser meets it before it has seen
    // any date.
    return page.insert(page.find(table) + table.size(), "<tr><th>Heure</th><th>Match</th></tr>");
  };
  const std::string weekUrl = "http://" + scoreHost + "/coupe/calendrier/2021-01/";
  Web().Serve(scoreHost, "/coupe/calendrier/2021-01/", support::Html(weekOne("Reporté")));
  Web().Serve(scoreHost, "/coupe/calendrier/2021-02/",
              support::Html(
                  support::WeekPage({{"Samedi 16 Janvier 2021", {{"18:00", "Rennes", "Lorient", "/m/6"}}}})));
  AddScoreLeague(8, "/coupe/", {"/coupe/calendrier/2021-01/", "/coupe/calendrier/2021-02/"});
  // A second league on the same run shows that the bad rows do not affect its neighbours.
  Web().Serve(scoreHost, "/autre/calendrier/2021-01/",
              support::Html(support::WeekPage(
                  {{"Samedi 09 Janvier 2021", {{"20:00", "Paris SG", "Marseille", "/m/7"}}}})));
  AddScoreLeague(9, "/autre/", {"/autre/calendrier/2021-01/"});
  const std::string folder = support::internal::MakeTempDir("sportscrape-rows-");
  const std::string metricsFile = folder + "/schedule.prom";

  auto result = support::RunSportscrape({"schedule"}, {{"SPORTSCRAPE_METRICS_FILE", metricsFile}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // Only the beginning is fixed; what follows the colon depends on the row.
  const std::string leftOut = "[-] fixture row left out of league source " + weekUrl + " : ";
  // Two rows lack their team names: the column titles and the "Annulé" row. "Reporté" and "25:99"
  // have both names, so they are stored and not counted.
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [&](const std::string& l) { return l.rfind(leftOut, 0) == 0; }),
            2)
      << result.err;
  const auto samples = support::ReadMetrics(support::ReadFile(metricsFile), "schedule");
  // The metric must agree with the number of log lines above.
  EXPECT_EQ(samples.at(support::SampleKey("sportscrape_fixture_rows_left_out", "schedule")), 2);
  support::internal::RemoveTree(folder);

  const std::string matches =
      "SELECT h.name, a.name, m.start_date IS NULL, m.error, m.base_url FROM mainapp_match m "
      "JOIN mainapp_team h ON h.id = m.team_home_id JOIN mainapp_team a ON a.id = m.team_away_id ORDER BY "
      "m.base_url";
  const std::string base = "http://" + scoreHost + "/m/";
  // Neither the word nor the impossible time can be read as a kick-off, so both matches are stored
  // without a start and with an error. Link 3 is absent, and Lyon - Nantes, below the bad rows, is
  // still read.
  EXPECT_EQ(Pg().Query(matches),
            (std::vector<support::Row>{{"Lens", "Lille", "f", std::nullopt, base + "1"},
                                       {"Brest", "Metz", "t", "parse date error", base + "2"},
                                       {"Nice", "Reims", "t", "parse date error", base + "4"},
                                       {"Lyon", "Nantes", "f", std::nullopt, base + "5"},
                                       {"Rennes", "Lorient", "f", std::nullopt, base + "6"},
                                       {"Paris SG", "Marseille", "f", std::nullopt, base + "7"}}));
  // The trace keeps the text that could not be read, so the reason can be seen in the database.
  EXPECT_NE(Scalar("SELECT trace FROM mainapp_match WHERE base_url = '" + base + "2'").find("Reporté"),
            std::string::npos);
  // The rows left out must not leave teams with blank names behind either.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_team WHERE btrim(name) = ''"), 0);
  // Trouble with a row is recorded on the match or in the log, not on the league.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_league WHERE error IS NOT NULL"), 0);

  // The match gets its kick-off: the same row, by its sign.
  const std::string postponedId = Scalar("SELECT id FROM mainapp_match WHERE base_url = '" + base + "2'");
  // Only the kick-off changes; the teams, the date and the link stay the same.
  Web().Serve(scoreHost, "/coupe/calendrier/2021-01/", support::Html(weekOne("21:00")));
  auto again = support::RunSportscrape({"schedule"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Reading the new time also clears the error and the trace of the first run.
  EXPECT_EQ(Pg().Query("SELECT id, start_date IS NOT NULL, error, trace FROM mainapp_match WHERE "
                       "base_url = '" +
                       base + "2'"),
            (std::vector<support::Row>{{postponedId, "t", std::nullopt, std::nullopt}}));
  // Both pages and the other league were read again, and there are still six matches.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 6);
}

TEST_F(ScheduleJob, ALeagueListingFailureIsFatal) {
  // The row is inserted by hand to leave the country null, along with the other columns not named
  // here. It breaks the reading of the catalogue itself, before there is a league to record the
  // error on.
  Pg().Exec(
      "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name) VALUES (4, 1, NULL, 'x', "
      "'x')");
  auto result = support::RunSportscrape({"schedule"});
  // Failures of single leagues end with exit code 0 in the tests above; this one ends the run with
  // 1.
  EXPECT_EQ(result.exitCode, 1);
  const auto logged = support::LogMessages(result.err);
  // A single line means that no page was announced before the run stopped.
  ASSERT_EQ(logged.size(), 1u) << result.err;
  // Only the prefix is checked, as the rest describes the scan failure itself.
  EXPECT_EQ(logged[0].rfind("error while scanning row from postgres : ", 0), 0u) << logged[0];
}

}  // namespace
