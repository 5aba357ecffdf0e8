// The failures that a Tor circuit meets every day: a page fetch that fails before any byte of an
// answer came, or whose body the connection's end cuts short, is tried twice more, silently,
// after a pause each time; an answered request, a request that is never sent and a body past the
// cap are never tried again. After the last try the page fails as it always did: on the
// article's row or the league. These tests run the copy of the program built with short limits
// and pauses (SPORTSCRAPE_SHORT_LIMITS_BINARY), with the metrics file set.
#include "support/checked_run.hpp"
#include "support/child_process.hpp"
#include "support/fake_web_http.hpp"
#include "support/metrics_file.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::ConnectFault;
using support::JobTest;

constexpr auto firstPause = std::chrono::milliseconds(SPORTSCRAPE_SHORT_FIRST_RETRY_PAUSE_MILLISECONDS);
constexpr auto secondPause = std::chrono::milliseconds(SPORTSCRAPE_SHORT_SECOND_RETRY_PAUSE_MILLISECONDS);

const std::string articlePath = "/football/article.html";
const std::string link = "http://" + support::dailyHost + articlePath;

class Retries : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    folder_ = support::internal::MakeTempDir("sportscrape-retries-");
  }
  void TearDown() override {
    if (!HasFailure()) {
      support::internal::RemoveTree(folder_);
    } else {
      std::cerr << "metrics folder kept: " << folder_ << "\n";
    }
  }

  support::ProcessResult RunShort(const std::string& job) {
    return support::RunChecked({job}, {{"SPORTSCRAPE_METRICS_FILE", folder_ + "/sportscrape.prom"}}, 120s,
                               SPORTSCRAPE_SHORT_LIMITS_BINARY);
  }

  // A sample of the run's metrics file.
  double Metric(const std::string& job, const std::string& name, const std::string& stage = "") {
    return Sample(job, support::SampleKey(name, job, stage));
  }
  // A per-site sample of the run's metrics file.
  double SiteMetric(const std::string& job, const std::string& name, const std::string& site) {
    return Sample(job, support::SiteSampleKey(name, job, site));
  }
  double Sample(const std::string& job, const std::string& key) {
    const std::map<std::string, double> samples =
        support::ReadMetrics(support::ReadFile(folder_ + "/sportscrape.prom"), job);
    const auto found = samples.find(key);
    EXPECT_NE(found, samples.end()) << "no sample " << key;
    return found == samples.end() ? -1 : found->second;
  }

  // One article of the sports daily, listed in one feed.
  void ServeArticle(support::HttpResponse page) {
    Web().Serve(support::dailyHost, articlePath, std::move(page));
    AddSource("flux", support::Rss({{"Le PSG gagne", link, "", {}, ""}}));
  }

  static support::HttpResponse Article() {
    return support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {}));
  }

  static std::vector<support::ConnectRecord> ConnectsTo(const std::string& host) {
    std::vector<support::ConnectRecord> out;
    for (const support::ConnectRecord& c : Web().Connects()) {
      if (c.host == host) {
        out.push_back(c);
      }
    }
    return out;
  }

  static std::size_t RequestsFor(const std::string& host, const std::string& target) {
    std::size_t n = 0;
    for (const support::RecordedRequest& r : Web().Requests()) {
      n += r.host == host && r.target == target ? 1 : 0;
    }
    return n;
  }

 private:
  std::string folder_;
};

struct TransientCase {
  const char* name;
  ConnectFault fault;
  std::size_t requests;  // that reached the site: a reset after the request saw them all
};

void PrintTo(const TransientCase& c, std::ostream* os) {
  *os << c.name;
}

class TransientFailure : public Retries, public testing::WithParamInterface<TransientCase> {};

TEST_P(TransientFailure, TwiceOverIsTriedAgainSilentlyAndTheArticleIsEnriched) {
  ServeArticle(Article());
  Web().FailConnects(support::dailyHost, 2, GetParam().fault);

  auto result = RunShort("news");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Nothing about the retries in the log: the feed and its one item.
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[1], "Adding news " + link);
  EXPECT_EQ(Pg().Query("SELECT teaser, author, content FROM mainapp_news"),
            (std::vector<support::Row>{{"Chapo", "Jean Dupont", "{Texte.}"}}));
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_retries"), 2);
  EXPECT_EQ(Metric("news", "sportscrape_pages_fetched"), 1);
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_failures", "sending"), 0);
  EXPECT_EQ(RequestsFor(support::dailyHost, articlePath), GetParam().requests);
  // Three tries, each on a new connection, each after its pause.
  const auto connects = ConnectsTo(support::dailyHost);
  ASSERT_EQ(connects.size(), 3u);
  EXPECT_GE(connects[1].at - connects[0].at, firstPause);
  EXPECT_GE(connects[2].at - connects[1].at, secondPause);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TransientFailure,
    testing::Values(TransientCase{"proxy_refuses", ConnectFault::refuse, 1},
                    TransientCase{"proxy_resets", ConnectFault::resetBeforeReply, 1},
                    TransientCase{"site_resets_after_the_request", ConnectFault::resetAfterRequest, 3},
                    // A proxy restarting in the middle of a transfer: the GET is simply sent again.
                    TransientCase{"tunnel_closes_inside_the_body", ConnectFault::cutBody, 3}),
    [](const testing::TestParamInfo<TransientCase>& p) { return std::string(p.param.name); });

TEST_F(Retries, AProxyThatRefusesEveryTimeFailsTheArticleAfterThreeTries) {
  ServeArticle(Article());
  Web().SetRefuseConnects(true);

  auto result = RunShort("news");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[2].rfind(support::ArticleFailureLine(link) + "error while sending request: ", 0), 0u)
      << logged[2];
  EXPECT_EQ(ConnectsTo(support::dailyHost).size(), 3u);
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_retries"), 2);
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_failures", "sending"), 1);
  EXPECT_EQ(SiteMetric("news", "sportscrape_news_enrich_failures", support::dailyHost), 1);
  // The row keeps what the feed gave, with the failure.
  EXPECT_EQ(Scalar("SELECT teaser IS NULL AND error = 'article page error' FROM mainapp_news"), "t");
}

TEST_F(Retries, AFetchThatFailsAfterARedirectIsTriedAgainFromItsFirstAddress) {
  // The article's address moved to another host, whose first connection the proxy refuses.
  const std::string moved = "www.cdn.example";
  Web().Redirect(support::dailyHost, articlePath, 301, "http://" + moved + "/a.html");
  Web().Serve(moved, "/a.html", Article());
  AddSource("flux", support::Rss({{"Le PSG gagne", link, "", {}, ""}}));
  Web().FailConnects(moved, 1, ConnectFault::refuse);

  auto result = RunShort("news");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Scalar("SELECT teaser FROM mainapp_news"), "Chapo");
  EXPECT_EQ(RequestsFor(support::dailyHost, articlePath), 2u);
  EXPECT_EQ(RequestsFor(moved, "/a.html"), 1u);
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_retries"), 1);
}

struct FinalCase {
  const char* name;
  std::function<void(support::FakeWeb&, support::HttpResponse&)> setUp;
  const char* failure;      // how the article's error starts; empty when it is enriched
  std::size_t requests;     // that reached the site
  const char* failedStage;  // the failure counted, empty when none
};

void PrintTo(const FinalCase& c, std::ostream* os) {
  *os << c.name;
}

class NeverTriedAgain : public Retries, public testing::WithParamInterface<FinalCase> {};

TEST_P(NeverTriedAgain, IsFetchedOnce) {
  const FinalCase& c = GetParam();
  support::HttpResponse page = Article();
  c.setUp(Web(), page);
  ServeArticle(page);

  auto result = RunShort("news");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  if (std::string(c.failure).empty()) {
    EXPECT_EQ(logged.size(), 2u) << result.err;
  } else {
    ASSERT_EQ(logged.size(), 3u) << result.err;
    EXPECT_EQ(logged.back().rfind(support::ArticleFailureLine(link) + c.failure, 0), 0u) << logged.back();
    EXPECT_EQ(Metric("news", "sportscrape_page_fetch_failures", c.failedStage), 1);
  }
  EXPECT_EQ(RequestsFor(support::dailyHost, articlePath), c.requests);
  EXPECT_EQ(ConnectsTo(support::dailyHost).size(), c.requests);
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_retries"), 0);
}

// Blanks one byte past the 64 MiB cap, made on first use.
const std::string& bodyPastTheCap() {
  static const std::string zipped = support::internal::Gzip(std::string((std::size_t{64} << 20) + 1, ' '));
  return zipped;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NeverTriedAgain,
    testing::Values(FinalCase{"not_found",
                              [](support::FakeWeb&, support::HttpResponse& r) {
                                r.status = 404;
                                r.reason = "Not Found";
                              },
                              "", 1, ""},
                    FinalCase{"server_error",
                              [](support::FakeWeb&, support::HttpResponse& r) {
                                r.status = 503;
                                r.reason = "Service Unavailable";
                              },
                              "", 1, ""},
                    FinalCase{"head_cut_in_the_middle",
                              [](support::FakeWeb&, support::HttpResponse& r) { r.closeMidHead = true; },
                              "error while sending request: ", 1, "sending"},
                    FinalCase{"body_past_the_cap",
                              [](support::FakeWeb&, support::HttpResponse& r) {
                                r.body = bodyPastTheCap();
                                r.precompressedGzip = true;
                              },
                              "error while parsing response: response body exceeds ", 1, "parsing"},
                    FinalCase{"redirect_refused",
                              [](support::FakeWeb&, support::HttpResponse& r) {
                                r.status = 302;
                                r.reason = "Found";
                                r.headers = {{"Location", "ftp://files.example/article"}};
                              },
                              "error while sending request: redirect to unsupported scheme ", 1, "sending"},
                    FinalCase{
                        "user_agent_refused",
                        [](support::FakeWeb&, support::HttpResponse&) {
                          support::RedisServer::Get().Command({"SADD", "agents", "Agent/1\nX-Injected: 1"});
                        },
                        "error while sending request: User-Agent holds a control character", 0, "sending"}),
    [](const testing::TestParamInfo<FinalCase>& p) { return std::string(p.param.name); });

TEST_F(Retries, ABodyCutShortEveryTimeFailsTheArticleAfterThreeTries) {
  support::HttpResponse page = Article();
  page.closeMidBody = true;
  ServeArticle(page);

  auto result = RunShort("news");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[2].rfind(
                support::ArticleFailureLine(link) + "error while parsing response: transfer closed ", 0),
            0u)
      << logged[2];
  EXPECT_EQ(RequestsFor(support::dailyHost, articlePath), 3u);
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_retries"), 2);
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_failures", "parsing"), 1);
  EXPECT_EQ(Scalar("SELECT error FROM mainapp_news"), "article page error");
}

TEST_F(Retries, ALinkThatDoesNotParseIsNeverSent) {
  const std::string broken = "http://" + support::dailyHost + "/%zz";
  AddSource("flux", support::Rss({{"Titre", broken, "", {}, ""}}));

  auto result = RunShort("news");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[2].rfind(support::ArticleFailureLine(broken) + "parse ", 0), 0u) << logged[2];
  EXPECT_TRUE(Web().Connects().empty());
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_retries"), 0);
}

TEST_F(Retries, AFeedIsFetchedOnce) {
  // Feeds go out directly, not through Tor, and a failed feed loses nothing: the next run reads
  // it from its top.
  support::HttpResponse reset;
  reset.resetConnection = true;
  const std::string url = AddSource("flux", reset);

  auto result = RunShort("news");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[0], "[+] Starting parse of source : " + url);
  EXPECT_EQ(logged[1].rfind(support::SourceFailureLine(url), 0), 0u) << logged[1];
  // The feed is on no site of the build.
  EXPECT_EQ(SiteMetric("news", "sportscrape_sources_failed", "other"), 1);
  EXPECT_EQ(RequestsFor(Web().DirectHost(), "/feeds/flux.xml"), 1u);
  EXPECT_EQ(Metric("news", "sportscrape_page_fetch_retries"), 0);
}

struct LeagueCase {
  const char* name;
  int served;    // CONNECTs to the site served before the faults
  int failures;  // CONNECTs refused after them
  std::optional<std::string> error;
  std::optional<std::string> tracePrefix;
  std::size_t matches;
  std::size_t connects;  // every CONNECT to the site, each page on a connection of its own
};

void PrintTo(const LeagueCase& c, std::ostream* os) {
  *os << c.name;
}

class LeaguePage : public Retries, public testing::WithParamInterface<LeagueCase> {};

TEST_P(LeaguePage, FailsOnTheLeagueOnlyAfterItsLastTry) {
  const LeagueCase& c = GetParam();
  // The league page closes its connection, so that the week page needs a CONNECT of its own.
  support::HttpResponse selector = support::Html(support::WeekSelector({"/foot/r/2021-40/"}));
  selector.headers = {{"Connection", "close"}};
  AddLeague(51, "http://" + support::scoreHost + "/foot/r/");
  Web().Serve(support::scoreHost, "/foot/r/", selector);
  Web().Serve(
      support::scoreHost, "/foot/r/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Lens", "Lille", "/m/1"}}}})));
  Web().FailConnects(support::scoreHost, c.failures, ConnectFault::refuse, c.served);

  auto result = RunShort("schedule");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto rows = Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = 51");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], c.error);
  if (c.tracePrefix) {
    ASSERT_TRUE(rows[0][1].has_value());
    EXPECT_EQ(rows[0][1]->rfind(*c.tracePrefix, 0), 0u) << *rows[0][1];
  } else {
    EXPECT_EQ(rows[0][1], std::nullopt);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), static_cast<int>(c.matches));
  EXPECT_EQ(ConnectsTo(support::scoreHost).size(), c.connects);
  EXPECT_EQ(Metric("schedule", "sportscrape_page_fetch_retries"), std::min(c.failures, 2));
  // A week page that failed its last try is logged as it always was; a retry never is.
  const std::string weekLine = "[-] error while getting matches from league source http://" +
                               support::scoreHost + "/foot/r/2021-40/ : error while sending request: ";
  bool weekLogged = false;
  for (const std::string& line : support::LogMessages(result.err)) {
    weekLogged = weekLogged || line.rfind(weekLine, 0) == 0;
  }
  EXPECT_EQ(weekLogged, c.error == "league source error") << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LeaguePage,
    testing::Values(LeagueCase{"league_page_fails_three_times", 0, 3, "list sources error",
                               "error while sending request: ", 0, 3},
                    LeagueCase{"league_page_fails_twice", 0, 2, std::nullopt, std::nullopt, 1, 4},
                    LeagueCase{"week_page_fails_three_times", 1, 3, "league source error",
                               "error while sending request: ", 0, 4},
                    LeagueCase{"week_page_fails_twice", 1, 2, std::nullopt, std::nullopt, 1, 4}),
    [](const testing::TestParamInfo<LeagueCase>& p) { return std::string(p.param.name); });

}  // namespace
