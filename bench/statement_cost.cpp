/*
 * Times the store's insert, update and upsert calls and reduces each series to its median in
 * microseconds. Both measuring functions open the pool for their own duration, list the sources or
 * leagues already in the database, and build records from generated feeds or pages with the
 * program's own parsers. Parsing and enrichment run between the timed calls, so they cost nothing
 * in the samples. Sources and leagues are paired with feeds and pages by position, so they must be
 * in the database beforehand. The first failing step ends a measurement with its error.
 */
#include "bench/statement_cost.hpp"

#include "bench/pages.hpp"
#include "feed/feed.hpp"
#include "html/document.hpp"
#include "match/pages.hpp"
#include "match/records.hpp"
#include "news/article.hpp"
#include "news/list_news.hpp"
#include "postgres/store.hpp"
#include "settings.hpp"
#include "tz/zone.hpp"
#include "url/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy because the selection reorders the values. An empty series gives 0, so a
// measurement without samples reports 0.
double median(std::vector<double> values) {
  if (values.empty()) {
    return 0.0;
  }
  const std::size_t middle = values.size() / 2;
  // Afterwards values[middle] is what a full sort would put there, and nothing before it is
  // greater. For {4, 1, 3, 2}, middle is 2 and upper is 3.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) {
    return upper;
  }
  // With an even count the lower of the two middle values is the largest of the first half, here
  // 2, so the result is 2.5. The count is at least 2, so that half is not empty.
  return (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle))) /
         2.0;
}

// Runs the call and adds its duration in microseconds to `times`; gives what the call gave.
template <typename Call>
auto timed(std::vector<double>& times, Call call) {
  const auto start = Clock::now();
  auto result = call();
  // The sample is added whether the call succeeded or not; the callers return on a failure, so no
  // failed call reaches a median.
  times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  return result;
}

// The pool is the program's process-wide one: opened here, closed whatever happens, so that
// the job's session count starts after it.
struct OpenPool {
  OpenPool() { postgres::init(); }
  ~OpenPool() { postgres::Close(); }
  // A copy's destructor would close the shared pool a second time.
  OpenPool(const OpenPool&) = delete;
  OpenPool& operator=(const OpenPool&) = delete;
};

}  // namespace

utils::Result<NewsStatementCost> MeasureNewsStatements(const std::vector<FeedBody>& feeds, int samples) {
  // Declared first, so it is destroyed last: the sources and records are gone before the pool
  // closes, on the error returns too.
  OpenPool pool;
  auto sources = postgres::ListSources();
  if (!sources) {
    return std::move(sources).error();
  }
  // Feed f is stored under source f, so the indexing below needs at least as many sources as
  // feeds; further sources stay unused.
  if (sources->size() < feeds.size()) {
    return utils::Error(fmt::format("{} sources for {} feeds", sources->size(), feeds.size()));
  }
  std::vector<double> inserts;
  std::vector<double> writeBacks;
  for (std::size_t f = 0; f < feeds.size() && static_cast<int>(inserts.size()) < samples; ++f) {
    auto items = feed::Parse(feeds[f].body);
    if (!items) {
      return std::move(items).error();
    }
    std::vector<news::News> records = news::NewsFromItems(*(*sources)[f], *items);
    // Only items that have both a record and a page count: 10 records and 8 pages give 8 pairs.
    const std::size_t count = std::min(records.size(), feeds[f].articlePages.size());
    for (std::size_t i = 0; i < count && static_cast<int>(inserts.size()) < samples; ++i) {
      news::News& record = records[i];
      if (utils::Status inserted = timed(inserts, [&] { return postgres::InsertNews(record); }); !inserted) {
        return inserted.error();
      }
      // The worker's part, untimed: the page read by its site's profile.
      const html::Document page = html::Document::Parse(feeds[f].articlePages[i]).value();
      auto link = url::Parse(record.Link);
      if (!link) {
        return std::move(link).error();
      }
      // Changes the record in place, so the update that follows writes the page's content to the
      // row inserted above.
      news::EnrichFromPage(record, link->host, page);
      if (auto updated = timed(writeBacks, [&] { return postgres::UpdateNews(record); }); !updated) {
        return std::move(updated).error();
      }
    }
  }
  // Every insert counted here was also written back, since a failure in between has already
  // returned; one sample count serves both medians.
  return NewsStatementCost{median(inserts), median(writeBacks), static_cast<int>(inserts.size())};
}

utils::Result<ScheduleStatementCost> MeasureScheduleStatements(int weeks, int dates, int fixtures,
                                                               int samples) {
  OpenPool pool;
  auto leagues = postgres::ListLeagues();
  if (!leagues) {
    return std::move(leagues).error();
  }
  const tz::Zone& local = tz::Local();
  std::vector<double> fixtureTimes;
  // The number of times taken is the sample count. When leagues and weeks run out first, the
  // result simply has fewer samples.
  for (std::size_t l = 0; l < leagues->size() && static_cast<int>(fixtureTimes.size()) < samples; ++l) {
    match::League* league = (*leagues)[l].get();
    for (int w = 1; w <= weeks && static_cast<int>(fixtureTimes.size()) < samples; ++w) {
      const int leagueIndex = static_cast<int>(l);
      const html::Document page = html::Document::Parse(WeekPage(leagueIndex, w, dates, fixtures)).value();
      match::source s =
          match::newSource(league, "http", settings::scoreSiteHost, WeekPath(leagueIndex, w), "", "", 0);
      utils::Result<std::vector<match::Match>> matches = match::TryMatchesFromPage(s, page, local);
      if (!matches) {
        return std::move(matches).error();
      }
      for (match::Match& m : *matches) {
        // The cap must also hold inside a page: with 5 samples and 4 fixtures a page, the second
        // page gives one.
        if (static_cast<int>(fixtureTimes.size()) >= samples) {
          break;
        }
        // The worker's order: home team, away team, then the match.
        const utils::Status saved = timed(fixtureTimes, [&] {
          // One sample spans all three calls. An error from either team returns at once, so the
          // match is not written without its teams.
          if (utils::Status home = postgres::InsertTeamBySourceName(*m.TeamHome, *league); !home) {
            return home;
          }
          if (utils::Status away = postgres::InsertTeamBySourceName(*m.TeamAway, *league); !away) {
            return away;
          }
          return postgres::InsertMatch(m);
        });
        if (!saved) {
          return saved.error();
        }
      }
    }
  }
  return ScheduleStatementCost{median(fixtureTimes), static_cast<int>(fixtureTimes.size())};
}

}  // namespace bench
