/*
 * Checks the metrics text written for a run, and the reading of the last success back out of such
 * text. busyRun and busySites fill a RunSummary with distinct numbers, TextForm writes it, and
 * support::ReadMetrics turns the text into a map from sample key to value. The tests compare that
 * map with one built by hand, so a surplus sample fails as surely as a missing one. The lookups of
 * hosts and job names that supply the labels are tested as well.
 */
#include "metrics/exposition.hpp"

#include "settings.hpp"
#include "sites/site_table.hpp"
#include "support/metrics_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace {

using metrics::Counter;
using metrics::FetchStage;
using metrics::Job;

// A run whose every count differs from the others, so that a count written under the wrong
// name shows.
metrics::RunSummary busyRun(Job job) {
  metrics::RunSummary run;
  run.job = job;
  run.exitStatus = 0;
  // These fractions are exact in binary and need at most three decimals, so they survive the trip
  // through text and can be compared for equality.
  run.startSeconds = 1700000000.25;
  run.durationSeconds = 42.5;
  run.lastSuccessSeconds = 1700000042.75;
  // Counters get 10, 20, 30 and so on, while the fetch stages below get 1, 2 and 3, so a stage can
  // never pass for a counter.
  for (std::size_t i = 0; i < metrics::counterCount; ++i) {
    run.counts.counters[i] = 10 * (i + 1);
  }
  run.counts[FetchStage::building] = 1;
  run.counts[FetchStage::sending] = 2;
  run.counts[FetchStage::parsing] = 3;
  return run;
}

// The count that busyRun gives a counter.
double busyCount(Counter counter) {
  // Mirrors the loop in busyRun: the counter at index 0 gives 10, the one at index 1 gives 20.
  // Change both together.
  return 10.0 * static_cast<double>(static_cast<std::size_t>(counter) + 1);
}

struct JobCase {
  Job job;
  const char* label;
  std::map<std::string, Counter> ownCounts;  // by name: the job's side alone
};

// GoogleTest finds this overload through the type's namespace and prints the label in place of the
// struct's raw content.
void PrintTo(const JobCase& c, std::ostream* os) {
  *os << c.label;
}

class TextFormTest : public testing::TestWithParam<JobCase> {};

TEST_P(TextFormTest, WritesTheRunTheJobsCountsAndThePageCountsUnderTheJobLabel) {
  const JobCase& c = GetParam();
  const std::string job = c.label;
  // Per-site samples are filtered out here; they are compared in the test that uses busySites.
  const auto samples = support::OnlySamples(support::ReadMetrics(metrics::TextForm(busyRun(c.job)), job),
                                            support::Labelled::notBySite);

  // The exit status is set, so the run counts as ended and its progress gauge is 0. The three
  // failure samples share one name and differ by their stage label.
  std::map<std::string, double> expected = {
      {support::SampleKey("sportscrape_run_in_progress", job), 0},
      {support::SampleKey("sportscrape_run_exit_status", job), 0},
      {support::SampleKey("sportscrape_run_start_timestamp_seconds", job), 1700000000.25},
      {support::SampleKey("sportscrape_run_duration_seconds", job), 42.5},
      {support::SampleKey("sportscrape_last_success_timestamp_seconds", job), 1700000042.75},
      {support::SampleKey("sportscrape_pages_fetched", job), busyCount(Counter::pagesFetched)},
      {support::SampleKey("sportscrape_page_fetch_retries", job), busyCount(Counter::pageFetchRetries)},
      {support::SampleKey("sportscrape_page_fetch_failures", job, "building"), 1},
      {support::SampleKey("sportscrape_page_fetch_failures", job, "sending"), 2},
      {support::SampleKey("sportscrape_page_fetch_failures", job, "parsing"), 3},
  };
  // Adds the counts that belong to this job alone. busyRun fills the other job's counters too, so
  // writing one of them would leave a key that is not expected.
  for (const auto& [name, counter] : c.ownCounts) {
    expected[support::SampleKey(name, job)] = busyCount(counter);
  }
  EXPECT_EQ(samples, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, TextFormTest,
    testing::Values(JobCase{Job::news,
                            "news",
                            {{"sportscrape_sources_read", Counter::sourcesRead},
                             {"sportscrape_news_added", Counter::newsAdded},
                             {"sportscrape_news_enriched", Counter::newsEnriched},
                             {"sportscrape_news_unknown_host", Counter::newsUnknownHost}}},
                    JobCase{Job::schedule,
                            "schedule",
                            {{"sportscrape_leagues_handled", Counter::leagues},
                             {"sportscrape_leagues_failed", Counter::leaguesFailed},
                             {"sportscrape_matches_written", Counter::matchesWritten},
                             {"sportscrape_fixture_rows_left_out", Counter::fixtureRowsLeftOut}}}));

// A run where the sites read different things, and each per-site count differs from every
// other, so that a count written under the wrong site, label or name shows.
metrics::RunSummary busySites(Job job) {
  metrics::RunSummary run = busyRun(job);
  // SiteOf turns a host into its slot, which indexes the readings here and the counts below. The
  // flags say which kinds of page a site has, and they decide which families are written for it.
  metrics::SiteReadings& daily = run.sites[metrics::SiteOf(settings::dailyHost)];
  daily.articles = true;
  daily.articleFields = {true, true, false, true};  // no author selector
  run.sites[metrics::SiteOf(settings::scoreSiteHost)].leaguePages = true;
  run.sites[metrics::SiteOf(settings::scoreSiteHost)].weekPages = true;
  run.sites[metrics::SiteOf(settings::portalHost)].leaguePages = true;
  // Every slot is filled, including those of sites without such pages, so a sample is missing from
  // the text because of the flags and not because its count is zero.
  for (std::size_t site = 0; site < metrics::siteSlots; ++site) {
    for (std::size_t i = 0; i < metrics::siteCounterCount; ++i) {
      // Slot 2 gets counters 2001, 2011 and so on, responses from 2100 and fields from 2200. The
      // numbers stay distinct while there are at most ten site counters: an eleventh would be
      // 2101, the same as the second response class.
      run.counts.sites.counters[site][i] = 1000 * site + 10 * i + 1;
    }
    for (std::size_t i = 0; i < metrics::statusClassCount; ++i) {
      run.counts.sites.responses[site][i] = 1000 * site + 100 + i;
    }
    for (std::size_t i = 0; i < metrics::articleFieldCount; ++i) {
      run.counts.sites.fields[site][i] = 1000 * site + 200 + i;
    }
  }
  return run;
}

TEST(TextForm, WritesEachSiteFamilyForTheSitesWithSuchPagesAndEveryResponseClass) {
  for (const Job job : {Job::news, Job::schedule}) {
    const std::string label(metrics::JobName(job));
    SCOPED_TRACE(label);
    const metrics::RunSummary run = busySites(job);
    std::map<std::string, double> expected;
    // Takes the expected value from the run itself, so only the key is spelled out by hand. The
    // optional last pair is a further label, such as the response class or the article field.
    const auto expect = [&](const std::string& name, std::size_t site, std::uint64_t value,
                            const std::string& extra = "", const std::string& extraValue = "") {
      expected[support::SiteSampleKey(name, label, std::string(metrics::SiteLabel(site)), extra,
                                      extraValue)] = static_cast<double>(value);
    };
    const std::size_t daily = metrics::SiteOf(settings::dailyHost);
    const std::size_t score = metrics::SiteOf(settings::scoreSiteHost);
    const std::size_t portal = metrics::SiteOf(settings::portalHost);
    const metrics::SiteCounts& counts = run.counts.sites;
    for (std::size_t site = 0; site < metrics::siteSlots; ++site) {
      // Listed in the order of the response counts. The loop bound comes from the metrics code and
      // not from this array, so a further class needs its name added here.
      const char* classes[] = {"2xx", "3xx", "4xx", "5xx"};
      for (std::size_t i = 0; i < metrics::statusClassCount; ++i) {
        expect("sportscrape_page_responses", site, counts.responses[site][i], "code_class", classes[i]);
      }
      // For the news job these two families cover every slot, whether or not the site has article
      // pages.
      if (job == Job::news) {
        expect("sportscrape_news_enrich_failures", site,
               counts(metrics::SiteCounter::newsEnrichFailures, site));
        expect("sportscrape_sources_failed", site, counts(metrics::SiteCounter::sourcesFailed, site));
      }
    }
    // Only the daily site was given article pages. Its author count is filled but has no expected
    // sample, because the matching flag in busySites is false.
    if (job == Job::news) {
      expect("sportscrape_articles_read", daily, counts(metrics::SiteCounter::articlesRead, daily));
      expect("sportscrape_article_fields_found", daily, counts(metrics::ArticleField::teaser, daily), "field",
             "teaser");
      expect("sportscrape_article_fields_found", daily, counts(metrics::ArticleField::paragraphs, daily),
             "field", "paragraphs");
      expect("sportscrape_article_fields_found", daily, counts(metrics::ArticleField::tags, daily), "field",
             "tags");
    } else {
      // Both sites have league pages, but only the score site has week pages, so the portal must
      // show no week family.
      for (const std::size_t site : {score, portal}) {
        expect("sportscrape_schedule_pages_read", site,
               counts(metrics::SiteCounter::schedulePagesRead, site));
        expect("sportscrape_schedule_pages_without_sources", site,
               counts(metrics::SiteCounter::schedulePagesWithoutSources, site));
      }
      expect("sportscrape_week_pages_read", score, counts(metrics::SiteCounter::weekPagesRead, score));
      expect("sportscrape_week_pages_without_fixtures", score,
             counts(metrics::SiteCounter::weekPagesWithoutFixtures, score));
    }
    EXPECT_EQ(
        support::OnlySamples(support::ReadMetrics(metrics::TextForm(run), label), support::Labelled::bySite),
        expected);
  }
}

TEST(SiteOf, TakesTheConfiguredHostsByteForByteAndAnyOtherAsOther) {
  // A site's slot is its index in siteList, and its label is the host itself.
  for (std::size_t site = 0; site < sites::siteList.size(); ++site) {
    EXPECT_EQ(metrics::SiteOf(sites::siteList[site].host), site) << sites::siteList[site].host;
    EXPECT_EQ(metrics::SiteLabel(site), sites::siteList[site].host);
  }
  const std::string daily = settings::dailyHost;
  std::string upper = daily;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // A port, capitals, a final dot and an empty host each miss the exact match and land in the
  // shared slot labelled "other".
  for (const std::string& host :
       {daily + ":80", upper, daily + ".", std::string(), std::string("127.0.0.1:8080")}) {
    EXPECT_EQ(metrics::SiteOf(host), metrics::otherSite) << host;
  }
  EXPECT_EQ(metrics::SiteLabel(metrics::otherSite), "other");
}

TEST(TextForm, LeavesTheLastSuccessOutUntilARunHasSucceeded) {
  metrics::RunSummary run = busyRun(Job::schedule);
  run.exitStatus = 1;
  run.lastSuccessSeconds.reset();
  const std::string text = metrics::TextForm(run);
  // Searches the whole text and not just the samples, so a comment line naming the metric would
  // fail too.
  EXPECT_EQ(text.find("sportscrape_last_success_timestamp_seconds"), std::string::npos) << text;
  const auto samples = support::ReadMetrics(text, "schedule");
  EXPECT_EQ(samples.at(support::SampleKey("sportscrape_run_exit_status", "schedule")), 1);
}

// While the run goes on, the file says so and holds nothing that only its end knows.
TEST(TextForm, MarksARunInProgressWithItsStartAndTheLastSuccessAlone) {
  for (const Job job : {Job::news, Job::schedule}) {
    const std::string label(metrics::JobName(job));
    metrics::RunSummary run = busyRun(job);
    // An unset exit status is what marks the run as unfinished. Duration and counts keep their
    // values from busyRun, so the writer has to hold them back itself.
    run.exitStatus.reset();
    const std::map<std::string, double> expected = {
        {support::SampleKey("sportscrape_run_in_progress", label), 1},
        {support::SampleKey("sportscrape_run_start_timestamp_seconds", label), 1700000000.25},
        {support::SampleKey("sportscrape_last_success_timestamp_seconds", label), 1700000042.75},
    };
    // No filter by site here: a run in progress must not write per-site samples either.
    EXPECT_EQ(support::ReadMetrics(metrics::TextForm(run), label), expected);
  }
}

TEST(TextForm, WritesTimesToTheMillisecondWithAPoint) {
  metrics::RunSummary run = busyRun(Job::news);
  run.startSeconds = 1700000000.123456;
  run.durationSeconds = 0.0004;
  const std::string text = metrics::TextForm(run);
  // The line feeds on both sides pin the whole line: the first keeps the name from matching inside
  // a comment line, the last shows that nothing follows the third decimal. 0.0004 must come out as
  // 0.000, not in exponent form.
  EXPECT_NE(text.find("\nsportscrape_run_start_timestamp_seconds{job=\"news\"} 1700000000.123\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nsportscrape_run_duration_seconds{job=\"news\"} 0.000\n"), std::string::npos) << text;
}

TEST(JobNames, NameTheCommandLineWordsOnly) {
  EXPECT_EQ(metrics::JobNamed("news"), Job::news);
  EXPECT_EQ(metrics::JobNamed("schedule"), Job::schedule);
  // Matching is exact: capitals, a trailing space or an extra letter give nullopt, with no
  // fallback to a default job.
  for (const char* word : {"News", "", "news ", "schedules"}) {
    EXPECT_EQ(metrics::JobNamed(word), std::nullopt) << word;
  }
  EXPECT_EQ(metrics::JobName(Job::news), "news");
  EXPECT_EQ(metrics::JobName(Job::schedule), "schedule");
}

// An earlier metrics file and the news job's last success expected from it; nullopt stands for
// every way of finding none, malformed values included.
struct EarlierFile {
  const char* name;
  std::string text;
  std::optional<double> newsSuccess;
};

void PrintTo(const EarlierFile& c, std::ostream* os) {
  *os << c.name;
}

class LastSuccessTest : public testing::TestWithParam<EarlierFile> {};

TEST_P(LastSuccessTest, IsReadForTheJobAlone) {
  EXPECT_EQ(metrics::LastSuccessIn(GetParam().text, Job::news), GetParam().newsSuccess);
}

// Ends with a space so that a case only has to append the value.
const std::string newsLine = "sportscrape_last_success_timestamp_seconds{job=\"news\"} ";

// The first case reads back what TextForm writes, which ties reader and writer together. The
// others show that a final line feed is optional, that the job label must match, and that the
// value must be a single positive finite number: "1600000000.5 12" is refused whole rather than
// cut at the space. In the last case the metric name merely begins like the right one.
INSTANTIATE_TEST_SUITE_P(
    Files, LastSuccessTest,
    testing::Values(
        EarlierFile{"written by a run", metrics::TextForm(busyRun(Job::news)), 1700000042.75},
        EarlierFile{"last line without line feed", "# TYPE x gauge\n" + newsLine + "1600000000.5",
                    1600000000.5},
        EarlierFile{"only the other job's", metrics::TextForm(busyRun(Job::schedule)), std::nullopt},
        EarlierFile{"empty", "", std::nullopt},
        EarlierFile{"no success yet", "sportscrape_run_exit_status{job=\"news\"} 1\n", std::nullopt},
        EarlierFile{"value is no number", newsLine + "soon\n", std::nullopt},
        EarlierFile{"value followed by more", newsLine + "1600000000.5 12\n", std::nullopt},
        EarlierFile{"value not positive", newsLine + "-5\n", std::nullopt},
        EarlierFile{"value not finite", newsLine + "inf\n", std::nullopt},
        EarlierFile{"name with a longer suffix",
                    "sportscrape_last_success_timestamp_seconds_x{job=\"news\"} 5\n", std::nullopt}),
    [](const testing::TestParamInfo<EarlierFile>& c) {
      // GoogleTest allows only letters, digits and underscores in these names, so "only the other
      // job's" becomes only_the_other_job_s. The results must also be unique, so two case names
      // may not differ in punctuation alone.
      std::string name = c.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
          ch = '_';
        }
      }
      return name;
    });

}  // namespace
