// Heads of answers that real servers send, through the whole jobs: a redirect status with an empty
// or blank Location is the page (a feed: a status outside 2xx), and a head too large for the
// client fails its page alone, asked for once.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using support::JobTest;

// Takes the response by value, so the caller's copy and the page's body stay as they were: a test
// can then tell from what is stored whether the body was read. Every status but 301 gets the
// reason "Found", so only 301 and 302 make sense here. The reason counts, since the feed's failure
// message repeats it.
support::HttpResponse withLocation(support::HttpResponse r, int status, const std::string& location) {
  r.status = status;
  r.reason = status == 301 ? "Moved Permanently" : "Found";
  r.headers.emplace_back("Location", location);
  return r;
}

// Adds one header of 4 << 20 = 4,194,304 bytes and leaves the status and body good, so a failure
// can come only from the size of the head.
support::HttpResponse withLargeHead(support::HttpResponse r) {
  r.headers.emplace_back("X-Padding", std::string(std::size_t{4} << 20, 'p'));
  return r;
}

class AnswerHeads : public JobTest {
 protected:
  // Counts the recorded requests whose host and target both match exactly. A retry of the same
  // page would make it 2.
  static int RequestsFor(const std::string& host, const std::string& target) {
    int n = 0;
    for (const support::RecordedRequest& r : Web().Requests()) {
      n += r.host == host && r.target == target ? 1 : 0;
    }
    return n;
  }
};

TEST_F(AnswerHeads, ARedirectWithABlankLocationIsTheArticle) {
  // The index ties each case together: 0 is an empty Location under a 301, 1 is spaces and 2 a
  // tab, both under a 302. Each has its own path, title and teaser.
  const std::vector<std::string> locations = {"", "   ", "\t"};
  std::vector<support::FeedItem> items;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    const std::string path = "/football/" + std::to_string(i) + ".html";
    Web().Serve(support::dailyHost, path,
                withLocation(support::Html(
                                 support::DailyArticle("Chapo " + std::to_string(i), {"Texte."}, "Jean", {})),
                             i == 0 ? 301 : 302, locations[i]));
    items.push_back({"Titre " + std::to_string(i), "http://" + support::dailyHost + path, "", {}, ""});
  }
  AddSource("flux", support::Rss(items));
  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The feed items have no description, so "Chapo 0" to "Chapo 2" can come only from the bodies of
  // the redirect answers.
  EXPECT_EQ(Pg().Query("SELECT teaser, error FROM mainapp_news ORDER BY id"),
            (std::vector<support::Row>{
                {"Chapo 0", std::nullopt}, {"Chapo 1", std::nullopt}, {"Chapo 2", std::nullopt}}));
}

// The job needs both bodies to reach a match: the league page gives the week's link, and the week
// page gives the one fixture. A single stored match therefore covers both the 302 and the 301.
TEST_F(AnswerHeads, ARedirectWithABlankLocationIsTheLeagueOrWeekPage) {
  Web().Serve(support::scoreHost, "/foot/blanc/",
              withLocation(support::Html(support::WeekSelector({"/foot/blanc/2021-41/"})), 302, " "));
  Web().Serve(support::scoreHost, "/foot/blanc/2021-41/",
              withLocation(support::Html(support::WeekPage(
                               {{"Samedi 09 Octobre 2021", {{"15:00", "Lens", "Lille", "/m/1"}}}})),
                           301, ""));
  AddLeague(71, "http://" + support::scoreHost + "/foot/blanc/");
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Scalar("SELECT error FROM mainapp_league WHERE id = 71"), "<NULL>");
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 1);
}

// The feed client reads only a 2xx answer: a redirect that goes nowhere is its status.
TEST_F(AnswerHeads, AFeedRedirectWithABlankLocationIsItsStatus) {
  // The body is a readable feed with one item, so the zero rows at the end show that the status
  // alone ended the source.
  support::HttpResponse feed;
  feed.headers = {{"Content-Type", "application/rss+xml"}};
  feed.body = support::Rss({{"Titre", "http://" + support::dailyHost + "/x.html", "", {}, ""}});
  const std::string url = AddSource("flux", withLocation(feed, 301, "  "));
  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // Stops the test here on a wrong count, because the next check indexes the second line.
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[1], support::SourceFailureLine(url) + "http error: 301 Moved Permanently");
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 0);
}

TEST_F(AnswerHeads, AHeadTooLargeFailsItsArticleAloneAndIsAskedForOnce) {
  const std::string path = "/football/entete.html";
  const std::string link = "http://" + support::dailyHost + path;
  Web().Serve(support::dailyHost, path,
              withLargeHead(support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean", {}))));
  AddSource("flux", support::Rss({{"Titre", link, "", {}, ""}}));
  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[2],
            support::ArticleFailureLine(link) + "error while sending request: response header too large");
  // The item keeps its row although its page failed: error names the step, and trace holds the
  // same text as the log line.
  EXPECT_EQ(Pg().Query("SELECT error, trace FROM mainapp_news"),
            (std::vector<support::Row>{
                {"article page error", "error while sending request: response header too large"}}));
  EXPECT_EQ(RequestsFor(support::dailyHost, path), 1);
}

TEST_F(AnswerHeads, AHeadTooLargeFailsItsLeagueAndIsAskedForOnce) {
  // The week "/s/" is not served, as the league is expected to fail before any week is read.
  Web().Serve(support::scoreHost, "/foot/entete/",
              withLargeHead(support::Html(support::WeekSelector({"/s/"}))));
  AddLeague(72, "http://" + support::scoreHost + "/foot/entete/");
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = 72"),
            (std::vector<support::Row>{
                {"list sources error", "error while sending request: response header too large"}}));
  EXPECT_EQ(RequestsFor(support::scoreHost, "/foot/entete/"), 1);
}

}  // namespace
