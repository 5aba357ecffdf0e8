/*
 * Runs the listing of a league's schedule sources and the reading of their matches against canned
 * pages, with the real fetcher talking to a fake web. A test that needs pages registers fixtures
 * under a host, points the league's ScheduleUrl there and calls ListSources; two tests then hand
 * the sources on to GetMatches. The tests also check the requests that the fake web recorded,
 * which shows what was fetched and what was refused without a fetch. Zone, Redis and locale are
 * set before requests::init, once per process.
 */
#include "match/fetch.hpp"
#include "match/records.hpp"
#include "requests/fetcher.hpp"
#include "settings.hpp"
#include "support/services.hpp"
#include "utils/datetime.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds expected instants at offset 0, so they do not depend on the zone pinned for the suite.
std::int64_t utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0) {
  return utils::FromCivil(utils::CivilTime{y, mo, d, h, mi, 0}, 0);
}

support::HttpResponse page(const std::string& fixture) {
  support::HttpResponse r;
  r.body = support::ReadFile(support::FixturePath("schedule/" + fixture));
  return r;
}

// Flattens the recorded requests to host plus target, in recorded order, and checks on the way
// that each went through the proxy. The check is an EXPECT because gtest's ASSERT macros cannot be
// used in a function that returns a value.
std::vector<std::string> targets(const std::vector<support::RecordedRequest>& requests) {
  std::vector<std::string> out;
  for (const support::RecordedRequest& r : requests) {
    EXPECT_TRUE(r.viaProxy) << r.target;
    out.push_back(r.host + r.target);
  }
  return out;
}

class SchedulePagesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool started = [] {
      // Kick-offs are read in the local zone; pin it before anything reads it.
      setenv("TZ", "Europe/Paris", 1);
      support::FakeWeb::Get();
      support::RedisServer::Get().FlushAll();
      std::setlocale(LC_CTYPE, "C.UTF-8");
      requests::init();
      return true;
    }();
    (void)started;
  }

  // The tests compare the whole request list or its size, so nothing recorded by an earlier test
  // may remain.
  void SetUp() override { support::FakeWeb::Get().Clear(); }
};

TEST_F(SchedulePagesTest, ReadsTheWeeksOfTheScoreSiteAndTheirFixtures) {
  support::FakeWeb& web = support::FakeWeb::Get();
  const std::string host = settings::scoreSiteHost;
  web.Serve(host, "/football/ligue-1/", page("score_weeks.html"));
  web.Serve(host, "/football/ligue-1/2020-34/", page("score_week_2021_01.html"));
  web.Serve(host, "/football/ligue-1/2021-01/", page("score_week_2021_02.html"));

  match::League league;
  league.ScheduleUrl = "http://" + host + "/football/ligue-1/";
  league.MatchDays = 38;
  league.MatchesByMatchDay = 2;
  auto sources = match::ListSources(league);
  ASSERT_TRUE(sources.ok()) << sources.error().message;
  ASSERT_EQ(sources->size(), 3u);

  std::vector<std::size_t> counts;
  std::vector<std::pair<std::int64_t, std::int64_t>> numbers;
  // The sources must be read in list order: match-day numbers continue from one source to the
  // next. With two matches a day, the fifth numbered match gets {3, 0}.
  for (match::source& s : *sources) {
    auto matches = match::GetMatches(s);
    ASSERT_TRUE(matches.ok()) << matches.error().message;
    counts.push_back(matches->size());
    for (const match::Match& m : *matches) {
      // Some matches carry no MatchDay: ten are returned below, but only eight are numbered.
      // MatchDayId is read only where MatchDay is set.
      if (m.MatchDay) {
        numbers.emplace_back(*m.MatchDay, *m.MatchDayId);
      }
    }
    if (s.URL.path == "/football/ligue-1/2020-34/") {
      // Stops the test before element 1 is read from a shorter list. The expected 11:00 UTC is
      // 13:00 at +02:00 and 12:00 in CET, whose offset is the 3600.
      ASSERT_EQ(matches->size(), 6u);
      // Read at +02:00 by the zone of the host, in January as well.
      EXPECT_EQ((*matches)[1].StartDate, (utils::DateTime{utc(2021, 1, 9, 11), 0, 3600, "CET"}));
      EXPECT_EQ((*matches)[1].BaseUrl, "http://" + host + "/match/ligue-1/lens-lorient-3412.html");
    }
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{6, 2, 2}));
  // The second 2021-01 option is the same page again; the numbering runs on through it. The
  // first page's match whose kick-off does not parse keeps its place.
  EXPECT_EQ(numbers, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                         {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {4, 1}}));
  EXPECT_EQ(
      targets(web.Requests()),
      (std::vector<std::string>{host + "/football/ligue-1/", host + "/football/ligue-1/2020-34/",
                                host + "/football/ligue-1/2021-01/", host + "/football/ligue-1/2021-01/"}));
}

TEST_F(SchedulePagesTest, ListsThePortalRoundsButReadsNoFixturesFromThem) {
  support::FakeWeb& web = support::FakeWeb::Get();
  const std::string host = settings::rugbyPortalHost;
  web.Serve(host, "/top-14/calendrier?saison=2021", page("portal_rounds.html"));

  match::League league;
  league.ScheduleUrl = "http://" + host + "/top-14/calendrier?saison=2021";
  auto sources = match::ListSources(league);
  ASSERT_TRUE(sources.ok()) << sources.error().message;
  ASSERT_EQ(sources->size(), 8u);
  const std::string second = "http://" + host + "/ajax/calendrier/comp%C3%A9tition?a=1&b=2&roundid=102";
  // The address is compared in its encoded text form: the accented letter must appear as its UTF-8
  // bytes, %C3%A9.
  EXPECT_EQ(url::TextForm((*sources)[1].URL), second);
  EXPECT_EQ((*sources)[1].matchDay, 2);

  auto matches = match::GetMatches((*sources)[1]);
  ASSERT_FALSE(matches.ok());
  EXPECT_EQ(matches.error().message, "unexpected source url " + second);
  // Only the schedule page itself was fetched.
  EXPECT_EQ(targets(web.Requests()), (std::vector<std::string>{host + "/top-14/calendrier?saison=2021"}));
}

TEST_F(SchedulePagesTest, FetchesAPageOfAnUnknownHostBeforeRefusingIt) {
  support::FakeWeb& web = support::FakeWeb::Get();
  // The port makes the host differ from the configured one, although the page served is one that
  // the first test lists successfully.
  const std::string host = std::string(settings::scoreSiteHost) + ":8080";
  web.Serve(host, "/football/ligue-1/", page("score_weeks.html"));

  match::League league;
  league.ScheduleUrl = "http://" + host + "/football/ligue-1/";
  auto sources = match::ListSources(league);
  ASSERT_FALSE(sources.ok());
  EXPECT_EQ(sources.error().message, "unknown source url : " + *league.ScheduleUrl);
  // The one recorded request shows that the host is judged after the fetch, not before it.
  EXPECT_EQ(web.Requests().size(), 1u);
}

TEST_F(SchedulePagesTest, ALeagueWithoutScheduleUrlFetchesNothing) {
  match::League league;
  auto sources = match::ListSources(league);
  ASSERT_TRUE(sources.ok()) << sources.error().message;
  EXPECT_TRUE(sources->empty());
  EXPECT_TRUE(support::FakeWeb::Get().Requests().empty());
}

}  // namespace
