// An article or a feed that cannot be had fails only itself: the article's row carries the
// failure and is completed so that the database can place it, the feed ends its source alone,
// and the run goes on to its end with status 0.
#include "support/checked_run.hpp"
#include "support/fake_web_http.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using support::dailyHost;
using support::JobTest;

const std::string goodPath = "/football/bon-";

// The program with short retry pauses: a failed connection costs a fraction of a second.
support::ProcessResult runNews() {
  return support::RunChecked({"news"}, {}, std::chrono::seconds(120), SPORTSCRAPE_SHORT_LIMITS_BINARY);
}

int linesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

struct ArticleCase {
  const char* name;
  std::string link;
  std::function<void(support::FakeWeb&)> serve;  // what the site answers for the link
  const char* label;
  const char* traceStart;
  bool fetched;  // whether the page was asked for
};

void PrintTo(const ArticleCase& c, std::ostream* os) {
  *os << c.name;
}

// Blanks one byte past the 64 MiB cap on the decoded body, made on first use.
const std::string& bodyPastTheCap() {
  static const std::string zipped = support::internal::Gzip(std::string((std::size_t{64} << 20) + 1, ' '));
  return zipped;
}

class FailedArticle : public JobTest, public testing::WithParamInterface<ArticleCase> {};

TEST_P(FailedArticle, IsStoredWithItsFailureBetweenGoodOnes) {
  const ArticleCase& c = GetParam();
  std::vector<support::FeedItem> items;
  for (const char* n : {"1", "2"}) {
    Web().Serve(dailyHost, goodPath + n + ".html",
                support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {"PSG"})));
  }
  c.serve(Web());
  const std::string good1 = "http://" + dailyHost + goodPath + "1.html";
  const std::string good2 = "http://" + dailyHost + goodPath + "2.html";
  AddSource("flux", support::Rss({{"Bon un", good1, "", {}},
                                  {"Ligue 1 : rate", c.link, "<p>Résumé</p>", {}},
                                  {"Bon deux", good2, "", {}}}));

  auto result = runNews();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  EXPECT_EQ(logged.size(), 5u) << result.err;
  EXPECT_EQ(linesStartingWith(logged, support::ArticleFailureLine(c.link) + c.traceStart), 1) << result.err;

  // The failed row: its failure, and what an unknown host's row gets, so that the database
  // placed it in the league its haystack names.
  const auto rows =
      Pg().Query("SELECT error, starts_with(trace, '" + std::string(c.traceStart) +
                 "'), redirect, tags, clean_tags, haystack, league_id, teaser, content, description "
                 "FROM mainapp_news WHERE link = '" +
                 c.link + "'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (support::Row{c.label, "t", c.link, "{Football}", "{football}",
                                   "ligue-1---rate-football", "7", std::nullopt, std::nullopt, "Résumé"}));
  // The items around it were enriched from their pages.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE teaser = 'Chapo' AND error IS NULL"), 2);
  std::size_t asked = 0;
  for (const support::RecordedRequest& r : Web().Requests()) {
    asked += r.viaProxy && c.link.find(r.host + r.target) != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(asked > 0, c.fetched);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedArticle,
    testing::Values(
        // The fixture sites speak no TLS: the handshake fails after each try.
        ArticleCase{"unreachable_page", "https://" + dailyHost + "/football/tls.html",
                    [](support::FakeWeb&) {}, "article page error", "error while sending request: ", false},
        ArticleCase{"body_past_the_cap", "http://" + dailyHost + "/football/bombe.html",
                    [](support::FakeWeb& web) {
                      support::HttpResponse r;
                      r.body = bodyPastTheCap();
                      r.precompressedGzip = true;
                      web.Serve(dailyHost, "/football/bombe.html", r);
                    },
                    "article page error", "error while parsing response: ", true},
        ArticleCase{"link_that_does_not_parse", "http://" + dailyHost + "/football/%zz.html",
                    [](support::FakeWeb&) {}, "article link error", "parse ", false}),
    [](const testing::TestParamInfo<ArticleCase>& p) { return std::string(p.param.name); });

class FailedFeed : public JobTest {};

TEST_F(FailedFeed, EndsItsSourceAloneAndTheFeedsAroundItAreRead) {
  const std::string link1 = "http://" + dailyHost + goodPath + "1.html";
  const std::string link2 = "http://" + dailyHost + goodPath + "2.html";
  for (const std::string& link : {link1, link2}) {
    Web().Serve(dailyHost, link.substr(link.find(goodPath)),
                support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {})));
  }
  AddSource("bon-1", support::Rss({{"Un", link1, "", {}}}));
  // Not served: the sites answer 404.
  const std::string missing = "http://" + Web().DirectHost() + "/feeds/absent.xml";
  support::ListSource(Pg(), "a", missing);
  const std::string notAFeed = AddSource("page", "<html><body><p>Pas un flux</p></body></html>", "text/html");
  AddSource("bon-2", support::Rss({{"Deux", link2, "", {}}}));

  auto result = runNews();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  EXPECT_EQ(logged.size(), 8u) << result.err;
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       support::SourceFailureLine(missing) + "http error: 404 Not Found"),
            1)
      << result.err;
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       support::SourceFailureLine(notAFeed) + "Failed to detect feed type"),
            1)
      << result.err;
  EXPECT_EQ(linesStartingWith(logged, "[+] Starting parse of source : "), 4);
  EXPECT_EQ(Pg().Query("SELECT link, teaser FROM mainapp_news ORDER BY link"),
            (std::vector<support::Row>{{link1, "Chapo"}, {link2, "Chapo"}}));
}

}  // namespace
