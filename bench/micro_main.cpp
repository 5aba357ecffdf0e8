// The CPU that one page, one feed or one helper call costs, on inputs shaped like the real ones.

#include "bench/hostile.hpp"
#include "bench/pages.hpp"
#include "feed/feed.hpp"
#include "html/document.hpp"
#include "match/pages.hpp"
#include "match/records.hpp"
#include "news/article.hpp"
#include "news/list_news.hpp"
#include "news/records.hpp"
#include "postgres/sign.hpp"
#include "settings.hpp"
#include "tz/zone.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using bench::ArticleSite;

// Built on the first call and kept to the end of the process, so the records of all benchmarks
// share one sport.
const std::shared_ptr<const news::Sport>& footballSport() {
  static const auto sport = std::make_shared<const news::Sport>(news::Sport{1, "Football", "football"});
  return sport;
}

// feedRecord stores the address of this source in each record, so it has to outlive them all,
// which a static does.
const news::Source& newsSource() {
  static const news::Source source = [] {
    news::Source s;
    s.Id = 1;
    s.Sport = footballSport();
    s.Name = "Flux";
    s.CleanName = "flux";
    return s;
  }();
  return source;
}

// A record as the producer hands it over: the feed gave its title, link and two tags.
news::News feedRecord(ArticleSite site) {
  news::News n;
  n.Id = 1;
  n.Source = &newsSource();
  n.Title = "Ligue 1 : le PSG s'impose à Lyon et file vers le titre";
  // Sanitize runs for each record, so its cost is inside the timed loops that call feedRecord.
  n.CleanTitle = utils::Sanitize(n.Title);
  n.Link = "http://" + std::string(bench::HostOf(site)) + bench::ArticlePath(1, 1);
  n.Tags = std::vector<std::string>{"Football", "Ligue 1"};
  n.CleanTags = std::vector<std::string>{"football", "-ligue-1"};
  return n;
}

double mebibytes(std::size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Times the parse alone. The page is made once, outside the loop, and the parser's memory is taken
// on another thread before timing starts, so neither adds to the result. The three article
// benchmarks use the same seed, so for one site their times are about the same page and can be
// compared.
void articleParse(benchmark::State& state, ArticleSite site) {
  const std::string page = bench::ArticlePage(site, 7);
  state.counters["parser_mib"] = mebibytes(bench::ParseOnFreshThread(page).peakBytes);
  for (auto _ : state) {
    // Declared inside the loop, so freeing the document is timed along with the parse.
    html::Document doc = html::Document::Parse(page).value();
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["page_kb"] = static_cast<double>(page.size()) / 1024.0;
}

// What a worker spends on one article besides the network: parse, then the site's profile.
void articleParseAndProfile(benchmark::State& state, ArticleSite site) {
  const std::string page = bench::ArticlePage(site, 7);
  const std::string host(bench::HostOf(site));
  // Holds the count of the last pass and is checked after the loop, where the test costs no
  // measured time.
  std::size_t paragraphs = 0;
  for (auto _ : state) {
    html::Document doc = html::Document::Parse(page).value();
    // A new record for each pass, because EnrichFromPage fills the one it is given; a reused one
    // would enter the next pass with its content already set.
    news::News n = feedRecord(site);
    news::EnrichFromPage(n, host, doc);
    paragraphs = n.Content ? n.Content->size() : 0;
    benchmark::DoNotOptimize(n);
  }
  // Without this check, markup that the profile no longer matches would show up as a very fast
  // profile instead of a failure.
  if (paragraphs == 0) {
    state.SkipWithError("the profile read no paragraph: the generated page does not fit the site");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
}

// The profile alone, on a page parsed once.
void articleProfileOnly(benchmark::State& state, ArticleSite site) {
  const std::string page = bench::ArticlePage(site, 7);
  const std::string host(bench::HostOf(site));
  const html::Document doc = html::Document::Parse(page).value();
  for (auto _ : state) {
    // Making the record is measured here too, so the figure is the profile plus feedRecord.
    news::News n = feedRecord(site);
    news::EnrichFromPage(n, host, doc);
    benchmark::DoNotOptimize(n);
  }
}

// A league of 20 clubs that meet twice: 38 rounds of 10 matches. It is handed on as a raw pointer,
// so the fixture must stay in scope while sources and matches made from it are in use.
struct LeagueFixture {
  std::unique_ptr<match::League> league = [] {
    auto l = std::make_unique<match::League>();
    l->Id = 3;
    l->Sport = std::make_shared<match::Sport>();
    l->Country = std::make_shared<match::Country>();
    l->MatchDays = 38;
    l->MatchesByMatchDay = 10;
    return l;
  }();
};

// A week page of 10 date rows and 60 fixture rows: parse and read every row.
void weekPage(benchmark::State& state, bool parseOnly) {
  // 120 clubs make 60 pairs, so the 60 fixtures are exactly one round, spread as 6 under each of
  // the 10 dates.
  const std::string page = bench::WeekPage(3, 7, 10, 60, 120);
  state.counters["parser_mib"] = mebibytes(bench::ParseOnFreshThread(page).peakBytes);
  LeagueFixture fixture;
  const tz::Zone& local = tz::Local();
  std::size_t matches = 0;
  for (auto _ : state) {
    html::Document doc = html::Document::Parse(page).value();
    if (!parseOnly) {
      match::source s = match::newSource(fixture.league.get(), "http", settings::scoreSiteHost,
                                         bench::WeekPath(3, 7), "", "", 0);
      std::vector<match::Match> found = match::TryMatchesFromPage(s, doc, local).value();
      matches = found.size();
      benchmark::DoNotOptimize(found);
    }
    // Outside the if, so that the parse-only variant also has a use of the document and its work
    // cannot be optimized away.
    benchmark::DoNotOptimize(doc);
  }
  // The parse-only variant never counts matches and leaves them at 0, so it has to be exempt.
  if (!parseOnly && matches != 60) {
    state.SkipWithError("the week page did not give 60 matches");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["page_kb"] = static_cast<double>(page.size()) / 1024.0;
}

// Times finding a league's sources on its schedule page. With rounds it is the portal's dropdown
// of rounds, otherwise the score site's week selector. The url names the site that the page
// imitates, so url and page must be switched together.
void scheduleDiscovery(benchmark::State& state, bool rounds) {
  const std::string url = rounds
                              ? "http://" + std::string(settings::portalHost) + "/football/ligue-1/resultats/"
                              : "http://" + std::string(settings::scoreSiteHost) + "/football/league-3/";
  const std::string page = rounds ? bench::RoundsPage(3, 38) : bench::WeekSelectorPage(3, 38, 20);
  LeagueFixture fixture;
  std::size_t sources = 0;
  for (auto _ : state) {
    html::Document doc = html::Document::Parse(page).value();
    auto found = match::SourcesFromPage(*fixture.league, url, doc);
    sources = found ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  // The week selector offers 58 options, 20 of 2020 and 38 of 2021, and 38 sources come out only
  // when the older ones are left out. The rounds page has just its 38 entries.
  if (sources != 38) {
    state.SkipWithError("the schedule page did not give 38 sources");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The largest count of each hostile kind that the parser reads, found once per kind.
std::size_t largestCount(bench::HostileKind kind) {
  // The search parses many pages, some of them large, and the five shares of a kind as well as
  // repeated runs of one benchmark need the same answer. The map has no lock, which is enough
  // while no benchmark is registered with several threads.
  static std::map<bench::HostileKind, std::size_t> found;
  auto it = found.find(kind);
  if (it == found.end()) {
    it = found.emplace(kind, bench::LargestReadCount(kind)).first;
  }
  return it->second;
}

// A hostile page at `share` of the largest count the parser reads (2: past its caps, the time a
// refusal takes). Counters: the pieces, the page, the library's peak memory during one parse,
// its set-up included, and whether it was read; items per second are pieces per second.
void hostileParse(benchmark::State& state, bench::HostileKind kind, double share) {
  // Rounded down to whole pieces: with a largest count of 1001, a share of 0.125 gives 125 pieces.
  // A share of 1 gives the largest count itself, which is the last one still read.
  const auto count = static_cast<std::size_t>(static_cast<double>(largestCount(kind)) * share);
  const std::string page = bench::HostilePage(kind, count);
  const bench::FreshParse fresh = bench::ParseOnFreshThread(page);
  for (auto _ : state) {
    // The result is kept as it is, without value(), because at a share of 2 a refusal is the
    // expected outcome and the thing being timed.
    utils::Result<html::Document> doc = html::Document::Parse(page);
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["pieces"] = static_cast<double>(count);
  state.counters["page_kb"] = static_cast<double>(page.size()) / 1024.0;
  state.counters["parser_mib"] = mebibytes(fresh.peakBytes);
  state.counters["read"] = fresh.read ? 1 : 0;
}

void feedParse(benchmark::State& state, bench::FeedFormat format) {
  // 5 MiB at LargeFeed's 1100 bytes per item comes to 4766 items.
  const std::string body = bench::LargeFeed(format, 5 * 1024 * 1024);
  std::size_t items = 0;
  for (auto _ : state) {
    auto parsed = feed::Parse(body);
    items = parsed ? parsed->size() : 0;
    benchmark::DoNotOptimize(parsed);
  }
  if (items == 0) {
    state.SkipWithError("the feed gave no item");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["items"] = static_cast<double>(items);
  state.counters["feed_mb"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
}

// What the producer spends on one feed of the farm before its first insertion: the parse and the
// mapping of its 50 items to records.
void feedToRecords(benchmark::State& state, bench::FeedFormat format) {
  const std::string body = bench::RenderFeed(format, "Flux 1", bench::FeedEntries(1, 50));
  std::size_t records = 0;
  for (auto _ : state) {
    auto parsed = feed::Parse(body);
    if (!parsed) {
      state.SkipWithError("the feed did not parse");
      // After SkipWithError the loop has to be left by hand, and there are no parsed items to map
      // anyway.
      break;
    }
    std::vector<news::News> all = news::NewsFromItems(newsSource(), *parsed);
    records = all.size();
    benchmark::DoNotOptimize(all);
  }
  // Exactly 50, so an item that the parse or the mapping drops fails the benchmark instead of
  // making it faster.
  if (records != 50) {
    state.SkipWithError("the feed did not give 50 records");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["feed_kb"] = static_cast<double>(body.size()) / 1024.0;
}

// One pass cleans all four texts, so the items per second are texts per second. Their bytes are
// added up before the loop to keep the sum out of the timing.
void sanitize(benchmark::State& state) {
  const std::vector<std::string> texts = {"Paris Saint-Germain",
                                          "Ligue 1 : le PSG s'impose à Lyon et file vers le titre",
                                          "Équipe de France féminine", "Olympique Lyonnais"};
  std::size_t bytes = 0;
  for (const std::string& t : texts) {
    bytes += t.size();
  }
  for (auto _ : state) {
    for (const std::string& t : texts) {
      benchmark::DoNotOptimize(utils::Sanitize(t));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The texts mix plain and accented months with one that has spaces around it, so a pass covers
// more than the simplest form.
void englishDateString(benchmark::State& state) {
  const std::vector<std::string> texts = {"Samedi 12 Octobre 2019", "  Dimanche 01 Mars 2020 ",
                                          "Mercredi 18 Août 2021", "Vendredi 24 Décembre 2021"};
  for (auto _ : state) {
    for (const std::string& t : texts) {
      benchmark::DoNotOptimize(utils::EnglishDateString(t));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void matchSign(benchmark::State& state) {
  LeagueFixture fixture;
  auto home = std::make_shared<match::Team>();
  auto away = std::make_shared<match::Team>();
  home->Id = 34;
  away->Id = 56;
  // The match is built once before the loop, so only the signing is measured.
  match::Match m = match::NewMatch(fixture.league.get(), home, away, std::make_shared<match::Player>(),
                                   std::make_shared<match::Player>(), "", 0, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(postgres::matchSign(m));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Names are paths such as article_parse/daily, so the library's filter option can pick a family, a
// site or a single case. A changed name also breaks the comparison with results saved under the
// old one.
void registerAll() {
  for (ArticleSite site : bench::allArticleSites) {
    const std::string name(bench::NameOf(site));
    benchmark::RegisterBenchmark(("article_parse/" + name).c_str(), articleParse, site)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("article_parse_and_profile/" + name).c_str(), articleParseAndProfile, site)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("article_profile_only/" + name).c_str(), articleProfileOnly, site)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("week_page_parse/10_dates_60_fixtures", weekPage, true)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("week_page_parse_and_rows/10_dates_60_fixtures", weekPage, false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("schedule_discovery/week_selector_58_options", scheduleDiscovery, false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("schedule_discovery/rounds_dropdown_38_rounds", scheduleDiscovery, true)
      ->Unit(benchmark::kMicrosecond);
  for (bench::FeedFormat format :
       {bench::FeedFormat::rss, bench::FeedFormat::atom, bench::FeedFormat::json}) {
    benchmark::RegisterBenchmark(("feed_parse_5mb/" + std::string(bench::NameOf(format))).c_str(), feedParse,
                                 format)
        ->Unit(benchmark::kMillisecond);
  }
  for (bench::FeedFormat format :
       {bench::FeedFormat::rss, bench::FeedFormat::atom, bench::FeedFormat::json}) {
    benchmark::RegisterBenchmark(("feed_to_records_50_items/" + std::string(bench::NameOf(format))).c_str(),
                                 feedToRecords, format)
        ->Unit(benchmark::kMicrosecond);
  }
  // Parts of the largest count that still parses. Doubling from an eighth to the cap shows how
  // time grows: about twice per step for linear cost, about four times for quadratic.
  const std::pair<const char*, double> shares[] = {{"eighth_of_cap", 0.125},
                                                   {"quarter_of_cap", 0.25},
                                                   {"half_of_cap", 0.5},
                                                   {"cap", 1.0},
                                                   {"past_cap", 2.0}};
  for (bench::HostileKind kind : bench::allHostileKinds) {
    for (const auto& [label, share] : shares) {
      // Only the kind and the share are stored here. The search for the largest count runs inside
      // hostileParse, so a kind that the filter leaves out costs nothing.
      benchmark::RegisterBenchmark(
          ("hostile_parse/" + std::string(bench::NameOf(kind)) + "/" + label).c_str(), hostileParse, kind,
          share)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("utils/Sanitize", sanitize);
  benchmark::RegisterBenchmark("utils/EnglishDateString", englishDateString);
  benchmark::RegisterBenchmark("postgres/matchSign", matchSign);
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the flags it knows out of argv, so whatever is left for the next check is a
  // mistake in the command line.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Has to come before RunSpecifiedBenchmarks, which runs only what is registered by then.
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
