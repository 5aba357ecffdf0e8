// The metrics file of whole runs: its counts against the rows that the run wrote, after a
// success of each job, after a fatal line and after a failed start-up.
#include "metrics_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using metrics_test::at;
using metrics_test::MetricsRun;
using metrics_test::Samples;

// The names that only the other job writes.
void expectNoneOf(const Samples& samples, const std::vector<std::string>& names) {
  // A plain loop over the whole map rather than a lookup, because the keys carry labels after the
  // name: a name must be absent under every job, site and stage.
  for (const std::string& name : names) {
    for (const auto& [key, value] : samples) {
      // rfind with start 0 can only match at the very beginning, so this is a prefix test. The
      // brace closes the name: without it a longer family name that starts the same way would be
      // reported too.
      EXPECT_NE(key.rfind(name + "{", 0), 0u) << key;
    }
  }
}

// Families shared by the two jobs, such as sportscrape_pages_fetched, must stay out of both lists,
// since each list is checked as absent from the other job's file.
const std::vector<std::string> newsNames = {
    "sportscrape_sources_read",      "sportscrape_news_added",           "sportscrape_news_enriched",
    "sportscrape_news_unknown_host", "sportscrape_news_enrich_failures", "sportscrape_sources_failed",
    "sportscrape_articles_read",     "sportscrape_article_fields_found"};
const std::vector<std::string> scheduleNames = {"sportscrape_leagues_handled",
                                                "sportscrape_leagues_failed",
                                                "sportscrape_matches_written",
                                                "sportscrape_schedule_pages_read",
                                                "sportscrape_schedule_pages_without_sources",
                                                "sportscrape_week_pages_read",
                                                "sportscrape_week_pages_without_fixtures"};

// Where a metric has a row behind it, the expected value is queried from the database. A few fixed
// counts follow, because a metric and a query that are both zero would agree as well.
TEST_F(MetricsRun, ANewsRunCountsTheRowsItWrote) {
  const std::string path = "/football/";
  for (const char* page : {"a.html", "b.html"}) {
    Web().Serve(support::dailyHost, path + page,
                support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {"PSG"})));
  }
  // A site without a page profile: its page (an empty 404 here) is fetched all the same.
  const std::string elsewhere = "http://www.unknown-site.example/c.html";
  // Two links on a profiled site and one elsewhere, so the run has both kinds of row to count.
  AddSource("flux", support::Rss({{"Un", "http://" + support::dailyHost + path + "a.html", "", {}, ""},
                                  {"Deux", "http://" + support::dailyHost + path + "b.html", "", {}, ""},
                                  {"Trois", elsewhere, "", {}, ""}}));
  // An empty feed is still a source read: it raises that count to 2 and adds a line to the log,
  // but no row.
  AddSource("vide", support::Rss({}));

  // The two clock readings must enclose the run and nothing else, since expectRunTimes gets them
  // along with the samples.
  const double before = metrics_test::wallClock();
  auto result = RunJob({"news"});
  const double after = metrics_test::wallClock();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The log is the job's own: two sources and three items, nothing about the metrics.
  EXPECT_EQ(support::LogMessages(result.err).size(), 5u) << result.err;
  // Comparing the exact set means that a second entry left beside the metrics file fails the test.
  EXPECT_EQ(Entries(), std::set<std::string>{"sportscrape.prom"});

  const Samples samples = ReadBack("news");
  EXPECT_EQ(at(samples, "sportscrape_run_exit_status", "news"), 0);
  EXPECT_EQ(at(samples, "sportscrape_sources_read", "news"), 2);
  EXPECT_EQ(at(samples, "sportscrape_news_added", "news"), Count("SELECT count(*) FROM mainapp_news"));
  // A filled haystack marks an item that was completed and written back; an added row alone does
  // not have it.
  EXPECT_EQ(at(samples, "sportscrape_news_enriched", "news"),
            Count("SELECT count(*) FROM mainapp_news WHERE haystack IS NOT NULL"));
  EXPECT_EQ(at(samples, "sportscrape_news_unknown_host", "news"),
            Count("SELECT count(*) FROM mainapp_news WHERE error = 'unknown link host'"));
  // These two fix the queries themselves: three items were stored, one of them with the unknown
  // host.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE error = 'unknown link host'"), 1);
  // Two feeds were read as well, yet the count is 3: only the article pages go through the proxy
  // and count as fetched.
  EXPECT_EQ(at(samples, "sportscrape_pages_fetched", "news"), ProxiedRequests());
  EXPECT_EQ(ProxiedRequests(), 3);
  // The 404 of the unknown site is an answer, so it counts among the three fetched pages and not
  // as a failure of a stage.
  for (const char* stage : {"building", "sending", "parsing"}) {
    EXPECT_EQ(at(samples, "sportscrape_page_fetch_failures", "news", stage), 0) << stage;
  }
  // A 404 is not tried again either.
  EXPECT_EQ(at(samples, "sportscrape_page_fetch_retries", "news"), 0);
  metrics_test::expectRunTimes(samples, "news", before, after);
  // A success is stamped at the end of the run. With a start at 1000.000 and a duration of 1.500,
  // a stamp from about 1001.498 to 1001.502 passes.
  EXPECT_NEAR(at(samples, "sportscrape_last_success_timestamp_seconds", "news"),
              at(samples, "sportscrape_run_start_timestamp_seconds", "news") +
                  at(samples, "sportscrape_run_duration_seconds", "news"),
              0.002);
  expectNoneOf(samples, scheduleNames);
}

// Failures of one feed or one article are counted and leave the exit status at 0; compare the
// fatal line further down, which ends the run with 1.
TEST_F(MetricsRun, ANewsRunCountsTheArticlesAndFeedsThatFailedAndSucceeds) {
  const std::string good = "http://" + support::dailyHost + "/football/a.html";
  Web().Serve(support::dailyHost, "/football/a.html",
              support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {})));
  // A link that does not parse, fetched never, and a feed that the sites do not serve.
  AddSource("flux", support::Rss({{"Un", good, "", {}, ""}, {"Deux", good + "%zz", "", {}, ""}}));
  // No Serve call registers this path, so the source is listed in the table but its feed cannot be
  // read.
  support::ListSource(Pg(), "a", "http://" + Web().DirectHost() + "/feeds/absent.xml");

  auto result = RunJob({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Samples samples = ReadBack("news");
  EXPECT_EQ(at(samples, "sportscrape_run_exit_status", "news"), 0);
  // Two sources are listed, but the one that failed is not counted as read: it appears only in the
  // failed count below.
  EXPECT_EQ(at(samples, "sportscrape_sources_read", "news"), 1);
  // The feed and the link that does not parse are on no site of the build.
  EXPECT_EQ(metrics_test::atSite(samples, "sportscrape_sources_failed", "news", "other"), 1);
  // The row is inserted before its link is parsed, so the bad link counts as added (2) but not as
  // enriched (1).
  EXPECT_EQ(at(samples, "sportscrape_news_added", "news"), 2);
  EXPECT_EQ(at(samples, "sportscrape_news_enriched", "news"), 1);
  // The text of the bad link contains the daily's host, yet the failure goes to "other", because a
  // link that does not parse yields no host to attribute it to.
  EXPECT_EQ(metrics_test::atSite(samples, "sportscrape_news_enrich_failures", "news", "other"),
            Count("SELECT count(*) FROM mainapp_news WHERE error = 'article link error'"));
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE error = 'article link error'"), 1);
}

TEST_F(MetricsRun, AScheduleRunCountsTheRowsItWrote) {
  // League 5 reads two weeks; league 6 is on a site that lists no pages; league 8's second week
  // breaks off in the middle of its body; league 7 of the fixture has no schedule page.
  AddScoreLeague(5, "/foot/a/", {"/foot/a/2021-40/", "/foot/a/2021-41/"});
  // This week gives two matches, the next one of league 5 gives one, and the first week of league
  // 8 gives one: the four rows expected below.
  Web().Serve(support::scoreHost, "/foot/a/2021-40/",
              support::Html(support::WeekPage(
                  {{"Samedi 09 Octobre 2021",
                    {{"15:00", "Lens", "Lille", "/m/1"}, {"17:00", "Nice", "Brest", "/m/2"}}}})));
  Web().Serve(
      support::scoreHost, "/foot/a/2021-41/",
      support::Html(support::WeekPage({{"Samedi 16 Octobre 2021", {{"15:00", "Lille", "Nice", "/m/3"}}}})));
  // Inserted by hand because its schedule address is on a host other than the score site.
  Pg().Exec(
      "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url) "
      "VALUES (6, 1, 33, 'L6', 'l6', 'http://www.unknown-scores.example/ligue/')");
  AddScoreLeague(8, "/foot/b/", {"/foot/b/2021-40/", "/foot/b/2021-41/"});
  Web().Serve(
      support::scoreHost, "/foot/b/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"21:00", "Metz", "Reims", "/m/4"}}}})));
  // The page holds a valid match, /m/5, so a job that stored what it had received before the break
  // would write a fifth row.
  support::HttpResponse broken =
      support::Html(support::WeekPage({{"Samedi 16 Octobre 2021", {{"15:00", "Reims", "Metz", "/m/5"}}}}));
  broken.closeMidBody = true;
  Web().Serve(support::scoreHost, "/foot/b/2021-41/", broken);

  const double before = metrics_test::wallClock();
  auto result = RunJob({"schedule"});
  const double after = metrics_test::wallClock();
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const Samples samples = ReadBack("schedule");
  EXPECT_EQ(at(samples, "sportscrape_run_exit_status", "schedule"), 0);
  // Handled means every league of the table, those that ended with an error included.
  EXPECT_EQ(at(samples, "sportscrape_leagues_handled", "schedule"),
            Count("SELECT count(*) FROM mainapp_league"));
  EXPECT_EQ(at(samples, "sportscrape_leagues_failed", "schedule"),
            Count("SELECT count(*) FROM mainapp_league WHERE error IS NOT NULL"));
  EXPECT_EQ(at(samples, "sportscrape_matches_written", "schedule"),
            Count("SELECT count(*) FROM mainapp_match"));
  // Leagues 5, 6 and 8 from this test and league 7 from the fixture.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_league"), 4);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_league WHERE error IS NOT NULL"), 2);
  // League 8 keeps the match of its first week although its second week failed.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 4);
  // Every request through the proxy is one fetch: a page or a failure.
  const double fetched = at(samples, "sportscrape_pages_fetched", "schedule");
  const double parsing = at(samples, "sportscrape_page_fetch_failures", "schedule", "parsing");
  // The broken page counts as one failure however often it was tried, and under "parsing", since
  // the request was sent and an answer had begun.
  EXPECT_EQ(parsing, 1);
  EXPECT_EQ(at(samples, "sportscrape_page_fetch_failures", "schedule", "sending"), 0);
  EXPECT_EQ(at(samples, "sportscrape_page_fetch_failures", "schedule", "building"), 0);
  // The cut week page was tried three times.
  EXPECT_EQ(at(samples, "sportscrape_page_fetch_retries", "schedule"), 2);
  // Retries are requests too. The cut page alone made three: one for the failure and two for the
  // retries, hence the 2 added here.
  EXPECT_EQ(fetched + parsing + 2, ProxiedRequests());
  metrics_test::expectRunTimes(samples, "schedule", before, after);
  // Leagues with errors do not withhold the success stamp. The millisecond is slack between this
  // clock reading and the stamp.
  EXPECT_GE(at(samples, "sportscrape_last_success_timestamp_seconds", "schedule"), before - 0.001);
  expectNoneOf(samples, newsNames);
}

TEST_F(MetricsRun, AFatalLineWritesStatusOneAndKeepsTheLastSuccess) {
  // With no source added yet this run has nothing to do, but it succeeds and so leaves a stamp for
  // the second run to keep.
  auto first = RunJob({"news"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // Read now, because the second run writes the same file again.
  const double lastSuccess = at(ReadBack("news"), "sportscrape_last_success_timestamp_seconds", "news");

  // Must come after the first run, which would otherwise end with the fatal line and leave no
  // success to keep.
  AddRefusedItem();
  const double before = metrics_test::wallClock();
  auto second = RunJob({"news"});
  const double after = metrics_test::wallClock();
  EXPECT_EQ(second.exitCode, 1) << second.err;
  // The fatal line stays the last line.
  const auto logged = support::LogMessages(second.err);
  // An assertion that stops the test, since the next line reads the second element.
  ASSERT_EQ(logged.size(), 2u) << second.err;
  EXPECT_EQ(logged[1], RefusedItemLine());

  const Samples samples = ReadBack("news");
  EXPECT_EQ(at(samples, "sportscrape_run_exit_status", "news"), 1);
  // Compared exactly: the second process has to carry the earlier stamp over without rounding it.
  EXPECT_EQ(at(samples, "sportscrape_last_success_timestamp_seconds", "news"), lastSuccess);
  metrics_test::expectRunTimes(samples, "news", before, after);
  // The feed had been read before its item was refused, so the source counts even in a failed run.
  EXPECT_EQ(at(samples, "sportscrape_sources_read", "news"), 1);
  // The refused item leaves no row and is not counted; the next line makes sure that both sides
  // are zero.
  EXPECT_EQ(at(samples, "sportscrape_news_added", "news"), Count("SELECT count(*) FROM mainapp_news"));
  EXPECT_EQ(at(samples, "sportscrape_news_added", "news"), 0);
  EXPECT_EQ(at(samples, "sportscrape_news_enriched", "news"), 0);
  EXPECT_EQ(at(samples, "sportscrape_pages_fetched", "news"), 0);
  EXPECT_EQ(Entries(), std::set<std::string>{"sportscrape.prom"});
}

// The parameter is the job's name, used both as the command line argument and as the label of the
// samples.
class FailedStartUp : public MetricsRun, public testing::WithParamInterface<const char*> {};

// The job is read from the command line before start-up, so that an operator sees which job
// could not start.
TEST_P(FailedStartUp, IsReportedUnderTheJobOfTheCommandLine) {
  const std::string job = GetParam();
  // RunChecked is called directly because the environment needs a second entry: a free port, where
  // no PostgreSQL listens, makes the start-up fail. The metrics file then has to be named here
  // too.
  auto result =
      support::RunChecked({job}, {{"SPORTSCRAPE_METRICS_FILE", File()},
                                  {"POSTGRES_PORT", std::to_string(support::internal::FreeLoopbackPort())}});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(support::LogMessages(result.err).size(), 1u) << result.err;

  const Samples samples = ReadBack(job);
  EXPECT_EQ(at(samples, "sportscrape_run_exit_status", job), 1);
  // With no earlier success the sample must be absent, not zero, since a zero would read as a
  // success in 1970. Hence count on the map instead of a value.
  EXPECT_EQ(samples.count(support::SampleKey("sportscrape_last_success_timestamp_seconds", job)), 0u);
  // Counters are written at zero even though the job did no work.
  EXPECT_EQ(at(samples, "sportscrape_pages_fetched", job), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, FailedStartUp, testing::Values("news", "schedule"));

}  // namespace
