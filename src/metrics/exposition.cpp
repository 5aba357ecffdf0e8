/*
 * Turns a RunSummary into the text of a metrics file, and reads one value back out of an earlier
 * text. TextForm drives the writing: it appends families to a single string, each a header
 * followed by its samples, while the tables fix names, help texts, sides and order. Enum values
 * double as table positions and array indexes, which the static_asserts hold together at build
 * time. LastSuccessIn looks for a line of the form that TextForm gives the last success, so the
 * two have to change together. Nothing here opens a file or keeps state between calls.
 */
#include "metrics/exposition.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>

namespace metrics {
namespace {

// Shared by the writer and by LastSuccessIn. After a change of this name the value in a file
// written under the old one is no longer found, and a failed run then drops it.
constexpr std::string_view lastSuccessName = "sportscrape_last_success_timestamp_seconds";

// Which job's file carries a count: the other job never touches it.
enum class Side { news, schedule, both };

// name and help reach the output as they stand, without escaping, so neither may hold a line break
// or a backslash.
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
    {Counter::newsAdded, Side::news, "sportscrape_news_added", "News items inserted by the last run."},
    {Counter::newsEnriched, Side::news, "sportscrape_news_enriched",
     "News items enriched from their article and written back by the last run."},
    {Counter::newsUnknownHost, Side::news, "sportscrape_news_unknown_host",
     "News items of the last run whose link is on a site without a page profile."},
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

// The sites that a per-site family is written for: every site and `other`, or those whose pages
// of that kind a job reads.
enum class SitesOf { all, articles, leaguePages, weekPages };

// Two filters apply in turn: side decides whether the family appears at all, sites which slots get
// a sample. A family whose job matches but whose sites all fall out is a header without samples.
struct SiteMetric {
  SiteCounter counter;
  Side side;
  SitesOf sites;
  const char* name;
  const char* help;
};

constexpr SiteMetric siteMetrics[] = {
    {SiteCounter::articlesRead, Side::news, SitesOf::articles, "sportscrape_articles_read",
     "Article pages of the last run that the profile of their site read."},
    {SiteCounter::newsEnrichFailures, Side::news, SitesOf::all, "sportscrape_news_enrich_failures",
     "News items of the last run stored with the failure of their link or article page, by the site of "
     "the link."},
    {SiteCounter::sourcesFailed, Side::news, SitesOf::all, "sportscrape_sources_failed",
     "News feeds of the last run that could not be fetched or read, each ending its source alone, by the "
     "site of the feed."},
    {SiteCounter::schedulePagesRead, Side::schedule, SitesOf::leaguePages, "sportscrape_schedule_pages_read",
     "League schedule pages of the last run read without error."},
    {SiteCounter::schedulePagesWithoutSources, Side::schedule, SitesOf::leaguePages,
     "sportscrape_schedule_pages_without_sources",
     "League schedule pages of the last run read without error from which no week or round page came."},
    {SiteCounter::weekPagesRead, Side::schedule, SitesOf::weekPages, "sportscrape_week_pages_read",
     "Week and round pages of the last run read without error."},
    {SiteCounter::weekPagesWithoutFixtures, Side::schedule, SitesOf::weekPages,
     "sportscrape_week_pages_without_fixtures",
     "Week and round pages of the last run read without a fixture row."},
};

// The value of a label for each value of its enum.
template <typename Enum>
struct Label {
  Enum value;
  const char* text;
};
constexpr Label<StatusClass> statusLabels[] = {
    {StatusClass::success, "2xx"},
    {StatusClass::redirection, "3xx"},
    {StatusClass::clientError, "4xx"},
    {StatusClass::serverError, "5xx"},
};
constexpr Label<ArticleField> fieldLabels[] = {
    {ArticleField::teaser, "teaser"},
    {ArticleField::paragraphs, "paragraphs"},
    {ArticleField::author, "author"},
    {ArticleField::tags, "tags"},
};
constexpr Label<FetchStage> stageLabels[] = {
    {FetchStage::building, "building"},
    {FetchStage::sending, "sending"},
    {FetchStage::parsing, "parsing"},
};

// Whether a table has one line for each value of its enum, in the enum's order.
template <typename Line, std::size_t N, typename Enum>
constexpr bool linesInEnumOrder(const Line (&table)[N], Enum Line::*value, std::size_t count) {
  // i stops at the first line out of place. Values 0, 1, 3, 2 stop it at 2, short of a count of 4;
  // a table of three lines in order reaches 3 and fails on N instead. A duplicate fails the same
  // way as a swap.
  std::size_t i = 0;
  while (i < N && static_cast<std::size_t>(table[i].*value) == i) {
    ++i;
  }
  return N == count && i == count;
}

// A count, a class, a field or a stage without its line would be counted and never written.
static_assert(linesInEnumOrder(countMetrics, &CountMetric::counter, counterCount),
              "countMetrics lists each metrics::Counter once, in the enum's order");
static_assert(linesInEnumOrder(siteMetrics, &SiteMetric::counter, siteCounterCount),
              "siteMetrics lists each metrics::SiteCounter once, in the enum's order");
static_assert(linesInEnumOrder(statusLabels, &Label<StatusClass>::value, statusClassCount),
              "statusLabels lists each metrics::StatusClass once, in the enum's order");
static_assert(linesInEnumOrder(fieldLabels, &Label<ArticleField>::value, articleFieldCount),
              "fieldLabels lists each metrics::ArticleField once, in the enum's order");
static_assert(linesInEnumOrder(stageLabels, &Label<FetchStage>::value, fetchStageCount),
              "stageLabels lists each metrics::FetchStage once, in the enum's order");

bool onSide(Side side, Job job) {
  // both has to be tested first: the comparison alone would take it for "not news" and give it to
  // the schedule job only. For the rest, equal answers match, so schedule with schedule is false
  // == false.
  return side == Side::both || (side == Side::news) == (job == Job::news);
}

void header(std::string& out, std::string_view name, std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
}

void sample(std::string& out, std::string_view name, Job job, std::string_view value) {
  // Doubled braces print as one, so a value of 3 for the news job gives name{job="news"} 3.
  // LastSuccessIn rebuilds this line up to and including the space before the value.
  fmt::format_to(std::back_inserter(out), "{}{{job=\"{}\"}} {}\n", name, JobName(job), value);
}

// A label value as the text format escapes it: a host is a setting of the build and may hold
// anything.
std::string labelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // The backslash is escaped along with the quote, or one already in the value would change the
    // meaning of the character after it: a"b becomes a\"b. A raw line break would end the sample
    // in the middle of its label.
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool writtenFor(SitesOf which, const SiteReadings& site) {
  switch (which) {
    case SitesOf::all:
      return true;
    case SitesOf::articles:
      return site.articles;
    case SitesOf::leaguePages:
      return site.leaguePages;
    case SitesOf::weekPages:
      return site.weekPages;
  }
  // No enumerator gets here. The switch has no default label, so a compiler that warns about
  // unhandled enumerators can point to it when SitesOf grows.
  return false;
}

// One sample of a per-site family; more labels, already written as `,name="value"`, follow the
// site's.
void siteSample(std::string& out, std::string_view name, Job job, std::size_t site, std::string_view more,
                std::uint64_t value) {
  // Only the site is escaped here; more goes in as it is, so its caller answers for the quoting.
  // With `,field="tags"` the labels read {job="news",site="other",field="tags"}.
  fmt::format_to(std::back_inserter(out), "{}{{job=\"{}\",site=\"{}\"{}}} {}\n", name, JobName(job),
                 labelValue(SiteLabel(site)), more, value);
}

// Of the article pages read, those where each field that the site's profile reads came out.
void writeFieldsFound(std::string& out, const RunSummary& run) {
  constexpr std::string_view found = "sportscrape_article_fields_found";
  header(out, found,
         "Article pages of the last run read by their profile where the field came out non-empty.");
  for (std::size_t site = 0; site < siteSlots; ++site) {
    for (const Label<ArticleField>& f : fieldLabels) {
      // A field that the profile reads but never found is written as 0, one that it does not read
      // is left out. Without OwnsItsHost two settings with one host would give two samples with
      // identical labels, which the format does not allow.
      if (OwnsItsHost(site) && run.sites[site].articleFields[static_cast<std::size_t>(f.value)]) {
        siteSample(out, found, run.job, site, fmt::format(",field=\"{}\"", f.text),
                   run.counts.sites(f.value, site));
      }
    }
  }
}

// The per-site families of the run's job, each for the sites that have such pages.
void writeSites(std::string& out, const RunSummary& run) {
  const SiteCounts& counts = run.counts.sites;
  constexpr std::string_view responses = "sportscrape_page_responses";
  header(out, responses,
         "Pages of the last run answered, by the site of the address asked and the class of the "
         "last answer's status code.");
  for (std::size_t site = 0; site < siteSlots; ++site) {
    if (OwnsItsHost(site)) {
      // All four classes are written for a site even at zero, whether or not this job asked it for
      // a page.
      for (const Label<StatusClass>& c : statusLabels) {
        siteSample(out, responses, run.job, site, fmt::format(",code_class=\"{}\"", c.text),
                   counts(c.value, site));
      }
    }
  }
  for (const SiteMetric& m : siteMetrics) {
    // Skipped before the header, so the other job's families leave no trace in the file.
    if (!onSide(m.side, run.job)) {
      continue;
    }
    header(out, m.name, m.help);
    for (std::size_t site = 0; site < siteSlots; ++site) {
      if (OwnsItsHost(site) && writtenFor(m.sites, run.sites[site])) {
        siteSample(out, m.name, run.job, site, "", counts(m.counter, site));
      }
    }
    // articlesRead is on the news side, so the schedule job never gets here. Its samples are
    // complete by now, which keeps the two families from mixing, and its figure is the total that
    // the field counts are compared with.
    if (m.counter == SiteCounter::articlesRead) {
      writeFieldsFound(out, run);
    }
  }
}

// Milliseconds are as fine as an operator reads a run; fmt writes a '.' whatever the locale.
std::string seconds(double s) {
  return fmt::format("{:.3f}", s);
}

}  // namespace

std::string_view JobName(Job job) {
  return job == Job::news ? "news" : "schedule";
}

// The inverse of JobName, exact to the letter: "News" or an empty word names no job.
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
  out.reserve(16384);
  header(out, "sportscrape_run_in_progress",
         "1 from the start of a run until it ends, which a run killed without warning never does; 0 after.");
  // The test is whether a status is present, not what it is: a run that ended with 0 is over and
  // gets "0" here.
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
  // Written for a run in progress too. That marker replaces the earlier file, and a run that then
  // fails reads its last success back from the marker; left out here, the value would be lost.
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
  for (const Label<FetchStage>& s : stageLabels) {
    // Formatted by hand because sample() has room for the job label only. Every stage gets its
    // line, zero included.
    fmt::format_to(std::back_inserter(out), "{}{{job=\"{}\",stage=\"{}\"}} {}\n", failures, JobName(run.job),
                   s.text, run.counts[s.value]);
  }
  writeSites(out, run);
  return out;
}

std::optional<double> LastSuccessIn(std::string_view fileText, Job job) {
  // The closing brace and the space belong to the prefix, so the value starts right behind it.
  // HELP and TYPE lines start with '#' and cannot match.
  const std::string prefix = fmt::format("{}{{job=\"{}\"}} ", lastSuccessName, JobName(job));
  std::size_t start = 0;
  while (start < fileText.size()) {
    std::size_t end = fileText.find('\n', start);
    if (end == std::string_view::npos) {
      end = fileText.size();
    }
    const std::string_view line = fileText.substr(start, end - start);
    // On a last line without a line break this steps past the size and ends the loop: in "a\nb"
    // the lines start at 0 and 2, then start is 4.
    start = end + 1;
    // substr cuts the length to what is there, so a line shorter than the prefix just compares
    // unequal.
    if (line.substr(0, prefix.size()) != prefix) {
      continue;
    }
    const std::string_view value = line.substr(prefix.size());
    double parsed = 0;
    const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The number must fill the rest of the line, so one followed by a sample timestamp is refused.
    // from_chars also accepts "inf" and "nan", hence isfinite.
    if (error == std::errc() && rest == value.data() + value.size() && std::isfinite(parsed) && parsed > 0) {
      return parsed;
    }
    // The first line with the prefix settles the answer, even when its value is unusable; later
    // lines are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace metrics
