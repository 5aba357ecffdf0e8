// The proxy refusing a tunnel, a site cutting its answer short or resetting the connection: a
// news article that cannot be read is recorded on its row and a league page on its league, and
// the jobs go on.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using support::JobTest;

struct BrokenAnswer {
  const char* name;
  std::function<void(support::FakeWeb&, support::HttpResponse&)> breakIt;
  const char* failure;  // how the fetcher's error starts
};

void PrintTo(const BrokenAnswer& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<BrokenAnswer> brokenAnswers = {
    {"proxy refuses the tunnel",
     [](support::FakeWeb& web, support::HttpResponse&) { web.SetRefuseConnects(true); },
     "error while sending request: "},
    {"connection closed in the middle of the body",
     [](support::FakeWeb&, support::HttpResponse& r) { r.closeMidBody = true; },
     "error while parsing response: "},
    {"connection reset after the request",
     [](support::FakeWeb&, support::HttpResponse& r) { r.resetConnection = true; },
     "error while sending request: "},
};

// Each broken answer fails after every retry: the jobs run with the short limits, the same code.
support::ProcessResult runShort(const std::string& job) {
  return support::RunChecked({job}, {}, std::chrono::seconds(120), SPORTSCRAPE_SHORT_LIMITS_BINARY);
}

class BrokenSite : public JobTest, public testing::WithParamInterface<BrokenAnswer> {};

TEST_P(BrokenSite, FailsTheArticleAloneOnItsRow) {
  const std::string link = "http://" + support::dailyHost + "/football/article.html";
  support::HttpResponse page =
      support::Html(support::DailyArticle("Chapo", {std::string(4000, 'p')}, "Jean Dupont", {}));
  GetParam().breakIt(Web(), page);
  Web().Serve(support::dailyHost, "/football/article.html", page);
  AddSource("flux", support::Rss({{"Le PSG gagne", link, "<p>Résumé</p>", {"Football"}, ""}}));

  auto result = runShort("news");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[1], "Adding news " + link);
  EXPECT_EQ(logged[2].rfind(support::ArticleFailureLine(link) + GetParam().failure, 0), 0u) << logged[2];
  // The row keeps what the feed gave, with the failure and what the league matching needs.
  auto rows =
      Pg().Query("SELECT title, description, tags, teaser, content, haystack, error, starts_with(trace, '" +
                 std::string(GetParam().failure) + "') FROM mainapp_news");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (support::Row{"Le PSG gagne", "Résumé", "{Football}", std::nullopt, std::nullopt,
                                   "le-psg-gagne-football", "article page error", "t"}));
}

TEST_P(BrokenSite, IsRecordedOnTheLeagueWhileTheOtherWeeksStayWritten) {
  // The league page itself breaks for league 21; for league 22 its second week does.
  support::HttpResponse selector = support::Html(support::WeekSelector({"/foot/a/2021-40/"}));
  const std::string week =
      support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Lens", "Lille", "/m/1"}}}});
  support::HttpResponse secondWeek =
      support::Html(support::WeekPage({{"Samedi 16 Octobre 2021", {{"15:00", "Nice", "Brest", "/m/2"}}}}));
  GetParam().breakIt(Web(), selector);
  GetParam().breakIt(Web(), secondWeek);
  AddScoreLeague(21, "/foot/a/", {"/foot/a/2021-40/"});
  Web().Serve(support::scoreHost, "/foot/a/", selector);
  AddScoreLeague(22, "/foot/b/", {"/foot/b/2021-40/", "/foot/b/2021-41/", "/foot/b/2021-42/"});
  Web().Serve(support::scoreHost, "/foot/b/2021-40/", support::Html(week));
  Web().Serve(support::scoreHost, "/foot/b/2021-41/", secondWeek);
  const bool proxyRefuses = std::string(GetParam().name) == "proxy refuses the tunnel";

  auto result = runShort("schedule");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto league = [&](int id) {
    return Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = " + std::to_string(id))[0];
  };
  const support::Row first = league(21);
  EXPECT_EQ(first[0], "list sources error");
  ASSERT_TRUE(first[1].has_value());
  EXPECT_EQ(first[1]->rfind(GetParam().failure, 0), 0u) << *first[1];
  const support::Row second = league(22);
  if (proxyRefuses) {
    // Every page fails alike, so the second league fails at its league page too.
    EXPECT_EQ(second[0], "list sources error");
    EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 0);
    return;
  }
  EXPECT_EQ(second[0], "league source error");
  ASSERT_TRUE(second[1].has_value());
  EXPECT_EQ(second[1]->rfind(GetParam().failure, 0), 0u) << *second[1];
  bool logged = false;
  for (const std::string& line : support::LogMessages(result.err)) {
    logged = logged || line.rfind("[-] error while getting matches from league source http://" +
                                      support::scoreHost + "/foot/b/2021-41/ : " + GetParam().failure,
                                  0) == 0;
  }
  EXPECT_TRUE(logged) << result.err;
  // The first week's match stays written; the third week was never asked for.
  EXPECT_EQ(Scalar("SELECT base_url FROM mainapp_match"), "http://" + support::scoreHost + "/m/1");
  for (const auto& r : Web().Requests()) {
    EXPECT_NE(r.target, "/foot/b/2021-42/");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenSite, testing::ValuesIn(brokenAnswers));

}  // namespace
