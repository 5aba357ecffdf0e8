// The per-site figures of runs over the farm of pages, and the runs themselves the same with the
// metrics file or without it.
#include "metrics_fixture.hpp"
#include "settings.hpp"
#include "support/site_farm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using metrics_test::at;
using metrics_test::MetricsRun;
using metrics_test::Samples;

const std::string portal = settings::portalHost;
const std::string rugby = settings::rugbyPortalHost;
const std::string daily = settings::dailyHost;
const std::string federation = settings::federationHost;
const std::string footballNews = settings::footballNewsHost;
const std::string score = settings::scoreSiteHost;
const std::vector<std::string> everySite = {score, portal, rugby, daily, federation, footballNews, "other"};

// One per-site sample that a run over the farm must write.
struct Figure {
  std::string name;
  std::string site;
  double value;
  std::string label = "";
  std::string labelValue = "";
};

struct FarmCase {
  const char* job;
  // Pages answered by class, 2xx to 5xx, on the sites that answered any; the others answered
  // none, and their samples are at zero.
  std::vector<std::pair<std::string, std::array<double, 4>>> responses;
  std::vector<Figure> figures;                         // the job's other per-site samples
  std::vector<std::pair<std::string, double>> counts;  // samples of the run without a site
};

void PrintTo(const FarmCase& c, std::ostream* os) {
  *os << c.job;
}

// The same family on every site and `other`, all at zero but those given.
void onEverySite(std::vector<Figure>& figures, const std::string& name,
                 const std::vector<std::pair<std::string, double>>& counted) {
  for (const std::string& site : everySite) {
    const auto found =
        std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == site; });
    figures.push_back({name, site, found == counted.end() ? 0 : found->second});
  }
}

FarmCase newsRun() {
  FarmCase c{"news",
             // Each profiled site answers its full page and its bare page with 200 and its block
             // page with 403; the daily's 503 is its only 5xx, and its redirect to ftp is no
             // answer; the portal's 302 without Location is a page.
             {{portal, {2, 1, 1, 0}},
              {rugby, {2, 0, 1, 0}},
              {daily, {2, 0, 1, 1}},
              {federation, {2, 0, 1, 0}},
              {footballNews, {2, 0, 1, 0}},
              {"other", {1, 0, 0, 0}}},
             // Every page that a profile read counts, the block pages too.
             {{"sportscrape_articles_read", portal, 4},
              {"sportscrape_articles_read", rugby, 3},
              {"sportscrape_articles_read", daily, 4},
              {"sportscrape_articles_read", federation, 3},
              {"sportscrape_articles_read", footballNews, 3}},
             {{"sportscrape_news_added", 19},
              {"sportscrape_news_enriched", 18},
              {"sportscrape_news_unknown_host", 1},
              {"sportscrape_pages_fetched", 18}}};
  // Only the full page gives fields, and a field that a profile does not read (the federation's
  // author, the football site's tags) has no sample.
  for (const std::string& site : {portal, rugby, daily, federation, footballNews}) {
    for (const std::string field : {"teaser", "paragraphs", "author", "tags"}) {
      if ((site != federation || field != "author") && (site != footballNews || field != "tags")) {
        c.figures.push_back({"sportscrape_article_fields_found", site, 1, "field", field});
      }
    }
  }
  onEverySite(c.figures, "sportscrape_news_enrich_failures", {{daily, 1}});
  onEverySite(c.figures, "sportscrape_sources_failed", {{"other", 1}});
  return c;
}

FarmCase scheduleRun() {
  return {"schedule",
          // The live-score site: three league pages (one a 503) and two week pages; the portal:
          // three league pages; the league of no site: its page.
          {{score, {4, 0, 0, 1}}, {portal, {3, 0, 0, 0}}, {"other", {1, 0, 0, 0}}},
          // The 503 page is read as a league page without weeks, as the job reads any answer; the
          // portal's page without a request address is no page read, and neither is a page of no
          // site.
          {{"sportscrape_schedule_pages_read", score, 3},
           {"sportscrape_schedule_pages_without_sources", score, 2},
           {"sportscrape_schedule_pages_read", portal, 2},
           {"sportscrape_schedule_pages_without_sources", portal, 1},
           {"sportscrape_schedule_pages_read", rugby, 0},
           {"sportscrape_schedule_pages_without_sources", rugby, 0},
           {"sportscrape_week_pages_read", score, 2},
           {"sportscrape_week_pages_without_fixtures", score, 1}},
          {{"sportscrape_matches_written", 2}, {"sportscrape_leagues_failed", 3}}};
}

class FarmRun : public MetricsRun, public testing::WithParamInterface<FarmCase> {};

TEST_P(FarmRun, CountsEachSite) {
  const FarmCase& c = GetParam();
  support::ServeSiteFarm(Web(), Pg());
  auto result = RunJob({c.job});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Samples samples = ReadBack(c.job);

  Samples want;
  const char* classes[] = {"2xx", "3xx", "4xx", "5xx"};
  for (const std::string& site : everySite) {
    const auto answered =
        std::find_if(c.responses.begin(), c.responses.end(), [&](const auto& r) { return r.first == site; });
    for (std::size_t i = 0; i < std::size(classes); ++i) {
      want[support::SiteSampleKey("sportscrape_page_responses", c.job, site, "code_class", classes[i])] =
          answered == c.responses.end() ? 0 : answered->second[i];
    }
  }
  for (const Figure& f : c.figures) {
    want[support::SiteSampleKey(f.name, c.job, f.site, f.label, f.labelValue)] = f.value;
  }
  EXPECT_EQ(support::OnlySamples(samples, support::Labelled::bySite), want);
  for (const auto& [name, value] : c.counts) {
    EXPECT_EQ(at(samples, name, c.job), value) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FarmRun, testing::Values(newsRun(), scheduleRun()),
                         [](const testing::TestParamInfo<FarmCase>& c) { return std::string(c.param.job); });

// What a run leaves that the metrics must not change: every row of the tables that the jobs
// write, without the ids that the order of the workers picks, and the log lines in any order.
struct RunTrace {
  int exitCode = -1;
  std::vector<std::string> lines;
  std::string rows;
};

class WithAndWithoutMetrics : public MetricsRun, public testing::WithParamInterface<const char*> {
 protected:
  RunTrace Run(bool withMetrics) {
    ResetCatalogue();
    support::ServeSiteFarm(Web(), Pg());
    const support::ProcessResult result =
        withMetrics ? RunJob({GetParam()}) : support::RunChecked({GetParam()});
    RunTrace trace;
    trace.exitCode = result.exitCode;
    trace.lines = support::LogMessages(result.err);
    std::sort(trace.lines.begin(), trace.lines.end());
    trace.rows = Scalar(
        "SELECT coalesce(string_agg(line, E'\\n' ORDER BY line), '') FROM ("
        "  SELECT 'news ' || (to_jsonb(n) - 'id')::text AS line FROM mainapp_news n"
        "  UNION ALL SELECT 'league ' || to_jsonb(l)::text FROM mainapp_league l"
        "  UNION ALL SELECT 'team ' || (to_jsonb(t) - 'id')::text FROM mainapp_team t"
        "  UNION ALL SELECT 'match ' || (to_jsonb(m) - 'id' - 'team_home_id' - 'team_away_id')::text || ' '"
        "    || h.name || ' - ' || a.name"
        "    FROM mainapp_match m JOIN mainapp_team h ON h.id = m.team_home_id"
        "    JOIN mainapp_team a ON a.id = m.team_away_id) AS rows");
    return trace;
  }
};

TEST_P(WithAndWithoutMetrics, WriteTheSameRowsAndLines) {
  const RunTrace with = Run(true);
  ASSERT_EQ(Entries(), std::set<std::string>{"sportscrape.prom"});
  const RunTrace without = Run(false);
  EXPECT_EQ(with.exitCode, 0);
  EXPECT_EQ(without.exitCode, 0);
  EXPECT_EQ(with.lines, without.lines);
  EXPECT_EQ(with.rows, without.rows);
  EXPECT_FALSE(with.rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Jobs, WithAndWithoutMetrics, testing::Values("news", "schedule"));

}  // namespace
