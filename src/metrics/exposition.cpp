#include "metrics/exposition.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>

namespace metrics {
namespace {

constexpr std::string_view lastSuccessName = "sportscrape_last_success_timestamp_seconds";

// Which job's file carries a count: the other job never touches it.
enum class Side { news, schedule, both };

struct CountMetric {
  Counter counter;
  Side side;
  const char* name;
  const char* help;
};

// Each count restarts with each run and the file describes that run alone, so the counts are
// gauges: read as counters, two runs with the same count would look like no work at all.
constexpr CountMetric countMetrics[] = {
    {Counter::sourcesRead, Side::news, "sportscrape_sources_read", "News feeds read by the last run."},
    {Counter::sourcesFailed, Side::news, "sportscrape_sources_failed",
     "News feeds of the last run that could not be fetched or read, each ending its source alone."},
    {Counter::newsAdded, Side::news, "sportscrape_news_added", "News items inserted by the last run."},
    {Counter::newsEnriched, Side::news, "sportscrape_news_enriched",
     "News items enriched from their article and written back by the last run."},
    {Counter::newsUnknownHost, Side::news, "sportscrape_news_unknown_host",
     "News items of the last run whose link is on a site without a page profile."},
    {Counter::newsEnrichFailures, Side::news, "sportscrape_news_enrich_failures",
     "News items of the last run stored with the failure of their link or article page."},
    {Counter::leagues, Side::schedule, "sportscrape_leagues_handled", "Leagues handled by the last run."},
    {Counter::leaguesFailed, Side::schedule, "sportscrape_leagues_failed",
     "Leagues whose error state the last run wrote."},
    {Counter::matchesWritten, Side::schedule, "sportscrape_matches_written",
     "Matches inserted or updated by the last run."},
    {Counter::fixtureRowsLeftOut, Side::schedule, "sportscrape_fixture_rows_left_out",
     "Fixture rows of the last run left out for want of both team names."},
    {Counter::pagesFetched, Side::both, "sportscrape_pages_fetched",
     "Pages fetched through the proxy and parsed by the last run."},
    {Counter::pageFetchRetries, Side::both, "sportscrape_page_fetch_retries",
     "Page fetches of the last run tried again after a transport failure."},
};

struct StageLabel {
  FetchStage stage;
  const char* value;
};
constexpr StageLabel stageLabels[] = {
    {FetchStage::building, "building"},
    {FetchStage::sending, "sending"},
    {FetchStage::parsing, "parsing"},
};

// How many lines of a table, from its first, hold the values of their enum in the enum's order.
template <typename Line, std::size_t N, typename Enum>
constexpr std::size_t linesInEnumOrder(const Line (&table)[N], Enum Line::*value) {
  std::size_t i = 0;
  while (i < N && static_cast<std::size_t>(table[i].*value) == i) {
    ++i;
  }
  return i;
}

// A counter or a stage without its line would be counted and never written: each table has one
// line per value of its enum, in the enum's order.
static_assert(std::size(countMetrics) == counterCount,
              "countMetrics needs one line for each metrics::Counter");
static_assert(linesInEnumOrder(countMetrics, &CountMetric::counter) == counterCount,
              "countMetrics lists the counters in the order of metrics::Counter");
static_assert(std::size(stageLabels) == fetchStageCount,
              "stageLabels needs one line for each metrics::FetchStage");
static_assert(linesInEnumOrder(stageLabels, &StageLabel::stage) == fetchStageCount,
              "stageLabels lists the stages in the order of metrics::FetchStage");

bool onSide(Side side, Job job) {
  return side == Side::both || (side == Side::news) == (job == Job::news);
}

void header(std::string& out, std::string_view name, std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
}

void sample(std::string& out, std::string_view name, Job job, std::string_view value) {
  fmt::format_to(std::back_inserter(out), "{}{{job=\"{}\"}} {}\n", name, JobName(job), value);
}

// Milliseconds are as fine as an operator reads a run; fmt writes a '.' whatever the locale.
std::string seconds(double s) {
  return fmt::format("{:.3f}", s);
}

}  // namespace

std::string_view JobName(Job job) {
  return job == Job::news ? "news" : "schedule";
}

std::optional<Job> JobNamed(std::string_view word) {
  if (word == "news") {
    return Job::news;
  }
  if (word == "schedule") {
    return Job::schedule;
  }
  return std::nullopt;
}

std::string TextForm(const RunSummary& run) {
  std::string out;
  out.reserve(4096);
  header(out, "sportscrape_run_in_progress",
         "1 from the start of a run until it ends, which a run killed without warning never does; 0 after.");
  sample(out, "sportscrape_run_in_progress", run.job, run.exitStatus ? "0" : "1");
  if (run.exitStatus) {
    header(out, "sportscrape_run_exit_status",
           "Exit status of the last run: 0 done, 1 ended by a fatal line, 128 + the number of the signal "
           "that stopped it.");
    sample(out, "sportscrape_run_exit_status", run.job, std::to_string(*run.exitStatus));
  }
  header(out, "sportscrape_run_start_timestamp_seconds",
         "Start of the last run, in seconds since the epoch.");
  sample(out, "sportscrape_run_start_timestamp_seconds", run.job, seconds(run.startSeconds));
  if (run.exitStatus) {
    header(out, "sportscrape_run_duration_seconds", "Duration of the last run, start-up included.");
    sample(out, "sportscrape_run_duration_seconds", run.job, seconds(run.durationSeconds));
  }
  if (run.lastSuccessSeconds) {
    header(out, lastSuccessName, "End of the last run that succeeded, in seconds since the epoch.");
    sample(out, lastSuccessName, run.job, seconds(*run.lastSuccessSeconds));
  }
  if (!run.exitStatus) {
    return out;
  }
  for (const CountMetric& m : countMetrics) {
    if (onSide(m.side, run.job)) {
      header(out, m.name, m.help);
      sample(out, m.name, run.job, std::to_string(run.counts[m.counter]));
    }
  }
  constexpr std::string_view failures = "sportscrape_page_fetch_failures";
  header(out, failures, "Page fetches of the last run that failed, by the step that failed.");
  for (const StageLabel& s : stageLabels) {
    fmt::format_to(std::back_inserter(out), "{}{{job=\"{}\",stage=\"{}\"}} {}\n", failures, JobName(run.job),
                   s.value, run.counts[s.stage]);
  }
  return out;
}

std::optional<double> LastSuccessIn(std::string_view fileText, Job job) {
  const std::string prefix = fmt::format("{}{{job=\"{}\"}} ", lastSuccessName, JobName(job));
  std::size_t start = 0;
  while (start < fileText.size()) {
    std::size_t end = fileText.find('\n', start);
    if (end == std::string_view::npos) {
      end = fileText.size();
    }
    const std::string_view line = fileText.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, prefix.size()) != prefix) {
      continue;
    }
    const std::string_view value = line.substr(prefix.size());
    double parsed = 0;
    const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error == std::errc() && rest == value.data() + value.size() && std::isfinite(parsed) && parsed > 0) {
      return parsed;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace metrics
