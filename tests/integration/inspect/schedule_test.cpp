// sportscrape-inspect schedule and week: the pages that the schedule job derives from a league's
// schedule page, and the fixture rows it reads from one week page.
#include "html/document.hpp"
#include "match/pages.hpp"
#include "match/records.hpp"
#include "run_inspect.hpp"
#include "settings.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"
#include "tz/zone.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using inspecttest::Inspect;
using inspecttest::JsonReport;
using nlohmann::json;

// The path must bring its own leading slash, since nothing is put between host and path.
std::string on(const std::string& host, const std::string& path) {
  return "http://" + host + path;
}

// The sources that the job's own reading gives for this page, in the command's JSON shape.
json sourcesOf(const std::string& page, const std::string& scheduleUrl) {
  match::League league;
  // The schedule URL is passed along with the page because the reading depends on it: the tests
  // below get an "unknown source url" error for a host that is not recognised.
  auto sources = match::SourcesFromPage(league, scheduleUrl, html::Document::Parse(page).value());
  EXPECT_TRUE(sources.ok());
  json out = json::array();
  for (const match::source& s : sources.ok() ? *sources : std::vector<match::source>()) {
    // An empty round and a match day of 0 stand for "not given" in a source, and become null here
    // as in the command's report.
    out.push_back({{"url", url::TextForm(s.URL)},
                   {"round", s.round.empty() ? json(nullptr) : json(s.round)},
                   {"matchDay", s.matchDay == 0 ? json(nullptr) : json(s.matchDay)}});
  }
  return out;
}

using ScheduleTest = inspecttest::InspectTest;

// Both layouts, from a saved page and from the page fetched through the proxy.
TEST_F(ScheduleTest, ShowsTheSourcesOfBothLayouts) {
  struct Case {
    const char* fixture;
    std::string scheduleUrl;
    // A count fixed by hand, independent of the job's reading. Without it, a reader that found too
    // few sources would still agree with the command, as both would be short by the same ones.
    std::size_t sources;
  };
  // The portal page is used twice because two hosts share that layout, and each must lead to the
  // same number of sources.
  const std::vector<Case> cases = {
      {"score_weeks.html", on(settings::scoreSiteHost, "/football/ligue-1/"), 3},
      {"portal_rounds.html", on(settings::portalHost, "/football/ligue-1/calendrier/"), 8},
      {"portal_rounds.html", on(settings::rugbyPortalHost, "/rugby/top-14/calendrier/"), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheduleUrl);
    const std::string path = support::FixturePath(std::string("schedule/") + c.fixture);
    const std::string page = support::ReadFile(path);
    const json want = sourcesOf(page, c.scheduleUrl);
    ASSERT_EQ(want.size(), c.sources);

    // A saved page has no address of its own, so --url supplies the one it would have been fetched
    // from.
    const json fromFile = JsonReport({"schedule", path, "--url", c.scheduleUrl});
    EXPECT_EQ(fromFile["url"], c.scheduleUrl);
    EXPECT_EQ(fromFile["sources"], want);

    // The result is dereferenced unchecked, so each case needs a URL that parses. Only host and
    // path are used to serve the page, so a query in a case's URL would not be registered.
    const url::Url parsed = *url::Parse(c.scheduleUrl);
    Web().Serve(parsed.host, parsed.path, support::Html(page));
    // This run gets no --url: the fetched address takes its place and must give the same sources.
    EXPECT_EQ(JsonReport({"schedule", c.scheduleUrl})["sources"], want);
  }
}

TEST_F(ScheduleTest, PrintsRoundsAndMatchDaysForPeople) {
  const std::string path = support::FixturePath("schedule/portal_rounds.html");
  const support::ProcessResult r =
      Inspect({"schedule", path, "--url", on(settings::portalHost, "/football/ligue-1/calendrier/")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // "2e Journée" is a match day, "1re Journée" a round.
  const std::string base =
      "http://" + std::string(settings::portalHost) + "/ajax/calendrier/comp%C3%A9tition?";
  // TableLines cuts at two or more blanks, so "match day" and "1re Journée", with one blank
  // inside, each stay a single cell.
  const auto lines = inspecttest::TableLines(r.out);
  using Cells = std::vector<std::string>;
  EXPECT_NE(std::find(lines.begin(), lines.end(), Cells{"#", "url", "round", "match day"}), lines.end())
      << r.out;
  // A missing value is printed as "-", which keeps the number of cells the same in each row. The
  // expected address carries "é" as its percent-encoded UTF-8 bytes, %C3%A9.
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), Cells{"1", base + "a=1&b=2&roundid=101", "1re Journée", "-"}),
      lines.end())
      << r.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), Cells{"2", base + "a=1&b=2&roundid=102", "-", "2"}),
            lines.end())
      << r.out;
}

// What the league would get written to its error columns.
TEST_F(ScheduleTest, GivesTheErrorThatTheLeagueWouldGet) {
  struct Case {
    const char* fixture;
    std::string scheduleUrl;
    std::string error;
  };
  // The upper-case host is not recognised, and the message must repeat the URL exactly as it was
  // given, not in lower case.
  const std::string unknown = on(utils::ToUpper(settings::scoreSiteHost), "/ligue-1/");
  const std::vector<Case> cases = {
      {"score_weeks.html", unknown, "unknown source url : " + unknown},
      {"portal_without_container.html", on(settings::portalHost, "/ligue-1/"),
       "ajax-container url not found"},
      // A number of the page that does not convert fails the league, never the run.
      {"score_weeks_not_a_number.html", on(settings::scoreSiteHost, "/football/coupe/"),
       "error while converting 'semaine' to int : invalid syntax"},
      {"portal_match_day_too_large.html", on(settings::rugbyPortalHost, "/rugby/top-14/"),
       "error while converting '99999999999999999999' to int : value out of range"},
  };
  for (const Case& c : cases) {
    const std::string path = support::FixturePath(std::string("schedule/") + c.fixture);
    // Each failure runs in both forms. JsonReport cannot be used for this, as it expects exit code
    // 0 and an empty standard error.
    for (const bool forScripts : {false, true}) {
      std::vector<std::string> args = {"schedule", path, "--url", c.scheduleUrl};
      if (forScripts) {
        args.emplace_back("--json");
      }
      const support::ProcessResult r = Inspect(args);
      EXPECT_EQ(r.exitCode, 1) << c.scheduleUrl;
      // The line on standard error is the same with and without --json; the option only adds an
      // object on standard output.
      EXPECT_EQ(r.err, "sportscrape-inspect: " + c.error + "\n");
      // The comparison is on the exact text, so the indentation by two and the closing line break
      // are part of what scripts receive.
      const std::string wantOut = forScripts ? json{{"error", c.error}}.dump(2) + "\n" : "";
      EXPECT_EQ(r.out, wantOut);
    }
  }
}

// The matches that the job's own reading gives for this page, in the command's JSON shape.
json matchesOf(const std::string& page, const std::string& weekUrl, std::optional<std::int64_t> perMatchDay) {
  match::League league;
  // The numbering needs both values: the day counter to start from and the number of matches that
  // fill a day. Without perMatchDay the league keeps its defaults.
  if (perMatchDay) {
    league.MatchDays = 0;
    league.MatchesByMatchDay = perMatchDay;
  }
  const url::Url u = *url::Parse(weekUrl);
  // The source is given the address of the local league, which therefore has to outlive it. The
  // empty round and the 0 mean that neither is known for this page.
  match::source s = match::newSource(&league, u.scheme, u.host, u.path, u.rawQuery, "", 0);
  // Uses the zone that Inspect puts into the command's TZ, so both readings work in the same local
  // time whatever the machine's own setting.
  const tz::Zone zone = tz::ReadTz(inspecttest::testZone).zone;
  auto matches = match::TryMatchesFromPage(s, html::Document::Parse(page).value(), zone);
  EXPECT_TRUE(matches.ok());
  json out = json::array();
  for (const match::Match& m : matches.ok() ? *matches : std::vector<match::Match>()) {
    // Takes the first entry of the names, so a Names that is present must hold at least one. A
    // team without Names becomes null.
    const auto name = [](const match::Team& t) {
      return t.Names ? json(t.Names->begin()->second) : json(nullptr);
    };
    // The two team pointers are followed unchecked: each match must carry both team objects, even
    // where a team has no name. Whether the match is stored is not a field but the answer of
    // HasBothTeams.
    out.push_back({{"start", m.StartDate ? json(m.StartDate->unixSeconds) : json(nullptr)},
                   {"home", name(*m.TeamHome)},
                   {"away", name(*m.TeamAway)},
                   {"matchDay", m.MatchDay ? json(*m.MatchDay) : json(nullptr)},
                   {"matchDayId", m.MatchDayId ? json(*m.MatchDayId) : json(nullptr)},
                   {"link", m.BaseUrl ? json(*m.BaseUrl) : json(nullptr)},
                   {"error", m.Error ? json(*m.Error) : json(nullptr)},
                   {"trace", m.Trace ? json(*m.Trace) : json(nullptr)},
                   {"stored", match::HasBothTeams(m)}});
  }
  return out;
}

// The command's matches with the kick-off as an instant, to compare with the job's reading.
json comparable(const json& report) {
  // Builds new objects with just the keys that matchesOf writes. The report's other fields, such
  // as "date" and the local "kickOff", would make the comparison fail.
  json out = json::array();
  for (const json& m : report["matches"]) {
    json start = nullptr;
    if (!m["kickOffUtc"].is_null()) {
      // Cut at fixed positions like "2021-01-09T11:00:00Z". The closing Z is not read but is what
      // justifies the offset of 0 below; this example gives 1610190000.
      const std::string utc = m["kickOffUtc"];
      const utils::CivilTime civil{std::stoll(utc.substr(0, 4)), std::stoi(utc.substr(5, 2)),
                                   std::stoi(utc.substr(8, 2)),  std::stoi(utc.substr(11, 2)),
                                   std::stoi(utc.substr(14, 2)), std::stoi(utc.substr(17, 2))};
      start = utils::FromCivil(civil, 0);
    }
    // The match is read through a const reference, where looking up a missing key is undefined, so
    // the command has to write each of these keys, with null for an absent value.
    out.push_back({{"start", start},
                   {"home", m["home"]},
                   {"away", m["away"]},
                   {"matchDay", m["matchDay"]},
                   {"matchDayId", m["matchDayId"]},
                   {"stored", m["stored"]},
                   {"link", m["link"]},
                   {"error", m["error"]},
                   {"trace", m["trace"]}});
  }
  return out;
}

using WeekTest = inspecttest::InspectTest;

TEST_F(WeekTest, ShowsTheFixtureRowsOfAWeekPage) {
  const std::string weekUrl = on(settings::scoreSiteHost, "/football/ligue-1/2021-01/");
  // Both pages are served at the same address in turn, so the second has to replace the first for
  // the last check of the loop to hold.
  for (const char* fixture : {"score_week_2021_01.html", "score_week_2021_02.html"}) {
    SCOPED_TRACE(fixture);
    const std::string path = support::FixturePath(std::string("schedule/") + fixture);
    const std::string page = support::ReadFile(path);
    // No number of matches per match day is passed, as the command is not given one either.
    const json want = matchesOf(page, weekUrl, std::nullopt);
    ASSERT_FALSE(want.empty());

    const json fromFile = JsonReport({"week", path, "--url", weekUrl});
    EXPECT_EQ(comparable(fromFile), want);
    EXPECT_EQ(fromFile["url"], weekUrl);

    Web().Serve(settings::scoreSiteHost, "/football/ligue-1/2021-01/", support::Html(page));
    // Compares the whole reports, not just the matches: nothing in them may depend on whether the
    // page was saved or fetched.
    EXPECT_EQ(JsonReport({"week", weekUrl}), fromFile);
  }
}

// "CEST" is read at UTC+2 in winter too, and shown in the local zone's winter time.
TEST_F(WeekTest, ShowsKickOffInTheLocalZoneAndInUtc) {
  const std::string path = support::FixturePath("schedule/score_week_2021_01.html");
  // The address /w/ holds no date, so the dates expected below can only come from the page.
  const json report = JsonReport({"week", path, "--url", on(settings::scoreSiteHost, "/w/")});
  // The table's row of column titles comes first, a fixture row without a date.
  ASSERT_GE(report["matches"].size(), 2u);
  EXPECT_EQ(report["matches"][0]["error"], "parse date error");
  EXPECT_EQ(report["matches"][0]["stored"], false);
  // Index 0 is the row of column titles checked above, so the first real fixture is at index 1.
  const json& first = report["matches"][1];
  EXPECT_EQ(first["date"], "2021-01-09");
  // 11:00 UTC is 13:00 at the UTC+2 of "CEST", while Europe/Paris is at UTC+1 in January and shows
  // 12:00. A reading of "CEST" as winter time would put both expected times an hour later.
  EXPECT_EQ(first["kickOff"], "2021-01-09T12:00:00+01:00");
  EXPECT_EQ(first["kickOffUtc"], "2021-01-09T11:00:00Z");
  EXPECT_EQ(first["home"], "RC Lens");
  EXPECT_EQ(first["away"], "FC Lorient");
  EXPECT_EQ(first["link"], on(settings::scoreSiteHost, "/match/ligue-1/lens-lorient-3412.html"));

  const support::ProcessResult people = Inspect({"week", path, "--url", on(settings::scoreSiteHost, "/w/")});
  ASSERT_EQ(people.exitCode, 0) << people.err;
  const auto lines = inspecttest::TableLines(people.out);
  using Cells = std::vector<std::string>;
  // The table counts rows from 1, so the match at index 1 of the JSON is row 2. The whole row is
  // compared, which also fixes the order of the columns.
  const Cells secondRow = {"2",
                           "2021-01-09",
                           "2021-01-09T12:00:00+01:00",
                           "2021-01-09T11:00:00Z",
                           "RC Lens",
                           "FC Lorient",
                           "-",
                           on(settings::scoreSiteHost, "/match/ligue-1/lens-lorient-3412.html"),
                           "-",
                           "stores"};
  EXPECT_NE(std::find(lines.begin(), lines.end(), secondRow), lines.end()) << people.out;
  EXPECT_NE(people.out.find("parse date error: "), std::string::npos) << people.out;  // the "20h45" row
}

// The numbering of a league that states its matches per match day, run on across the page.
TEST_F(WeekTest, NumbersTheMatchesIntoMatchDays) {
  // Six rows under two dates: the third has a time that does not parse, "20h45", and the fifth has
  // an empty link.
  const std::string page = support::WeekPage(
      {{"Samedi 09 Janvier 2021",
        {{"13:00", "A", "B", "/m/1"}, {"15:00", "C", "D", "/m/2"}, {"20h45", "E", "F", "/m/3"}}},
       {"Dimanche 10 Janvier 2021",
        {{"13:00", "G", "H", "/m/4"}, {"15:00", "I", "J", ""}, {"17:00", "K", "L", "/m/5"}}}});
  const std::string weekUrl = on(settings::scoreSiteHost, "/w/");
  Web().Serve(settings::scoreSiteHost, "/w/", support::Html(page));
  const json report = JsonReport({"week", weekUrl, "--matches-by-match-day", "2"});
  EXPECT_EQ(comparable(report), matchesOf(page, weekUrl, 2));
  // With two matches per day, a numbered row n, counted from 0, gets day n / 2 + 1 and position n
  // % 2. "G" is row 3 and gets (2, 1), sharing day 2 with "E" across the change of date. "I" has
  // no link and is not counted, so "K" is row 4 and gets (3, 0).
  std::vector<std::pair<json, json>> days;
  for (const json& m : report["matches"]) {
    days.emplace_back(m["matchDay"], m["matchDayId"]);
  }
  // A row without a time keeps its place; a row without a link is not numbered and leaves no gap.
  const std::vector<std::pair<json, json>> want = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {nullptr, nullptr},
                                                   {3, 0}};
  EXPECT_EQ(days, want);
}

// Where the job would stop or record a failure, the command fails with that error.
TEST_F(WeekTest, FailsWhereTheJobWouldStopOrRecordTheLeague) {
  // The day is "9" here and "09" in the pages that parse. A date heading that cannot be read fails
  // the whole run, unlike a bad time, which marks only its own row.
  const std::string badDate = support::WeekPage({{"Samedi 9 Janvier 2021", {{"13:00", "A", "B", "/m"}}}});
  Web().Serve(settings::scoreSiteHost, "/bad/", support::Html(badDate));
  // Nothing is served at this address, as the refusal has to come before any fetch.
  const std::string portalUrl = on(settings::portalHost, "/ajax?roundid=1");
  struct Case {
    std::string url;
    std::string errorStart;
  };
  const std::vector<Case> cases = {
      {on(settings::scoreSiteHost, "/bad/"), "unexpected error while parsing date : "},
      {portalUrl, "unexpected source url " + portalUrl},
  };
  for (const Case& c : cases) {
    const support::ProcessResult r = Inspect({"week", c.url});
    EXPECT_EQ(r.exitCode, 1) << c.url << r.out;
    // Only the start is compared, because the text after the date error's prefix is not fixed
    // here.
    EXPECT_EQ(r.err.rfind("sportscrape-inspect: " + c.errorStart, 0), 0u) << r.err;
    // One line break in all means one line of error, with no second message or usage text after
    // it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The page of another site is not fetched at all, as in the job.
  for (const auto& request : Web().Requests()) {
    // The requests of both runs are still listed, as nothing clears them in between, so one to the
    // portal would show up here.
    EXPECT_NE(request.host, settings::portalHost);
  }
}

}  // namespace
