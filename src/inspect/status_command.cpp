/*
 * Reports the health of the stored catalogue: leagues and news with errors, news never enriched,
 * field coverage per host, quiet sources and matches per league. showStatus opens the database,
 * reads everything in one call, closes it and works from the result in memory. healthJson turns
 * that result into one JSON object with a list per topic, and printHealth makes a table of each
 * list. The two are tied by key names: a key that a table reads must be written for each row, as
 * null when the value is absent.
 */
#include "inspect/commands.hpp"
#include "news/article.hpp"
#include "postgres/health.hpp"
#include "postgres/store.hpp"

#include <fmt/format.h>

#include <iostream>
#include <optional>
#include <string_view>

namespace inspect {
namespace {

// The number of days goes into the report too, because the printer gets the JSON alone and needs
// it for its titles.
Json healthJson(const postgres::CatalogueHealth& h, std::int64_t days) {
  Json failed = Json::array();
  for (const postgres::FailedLeague& l : h.failedLeagues) {
    // Optional columns go through jsonOrNull, so the key is there even when the database holds
    // nothing, and tableOf can look it up in a const row.
    failed.push_back({{"id", l.Id},
                      {"name", jsonOrNull(l.Name)},
                      {"scheduleUrl", jsonOrNull(l.ScheduleUrl)},
                      {"error", jsonOrNull(l.Error)},
                      {"trace", jsonOrNull(l.Trace)}});
  }
  Json failedNews = Json::array();
  for (const postgres::FailedNews& n : h.failedNews) {
    failedNews.push_back({{"id", n.Id},
                          {"sourceId", n.SourceId},
                          {"source", jsonOrNull(n.SourceName)},
                          {"link", n.Link},
                          {"published", jsonOrNull(n.Published)},
                          {"error", jsonOrNull(n.Error)},
                          {"trace", jsonOrNull(n.Trace)}});
  }
  Json coverage = Json::array();
  for (const postgres::FieldCoverage& c : h.fieldCoverage) {
    const auto share = [&c](std::int64_t count) {
      // The casts avoid integer division, which would turn each share below 1 into 0: 42 of 100
      // news gives 0.42. News has to be above zero for the share to be a number.
      return static_cast<double>(count) / static_cast<double>(c.News);
    };
    // A missing host is looked up as empty text, while the report keeps it as null. The profile is
    // null when the lookup finds none for the host.
    const std::optional<std::string_view> profile = news::ProfileNameOf(c.Host.value_or(""));
    coverage.push_back({{"host", jsonOrNull(c.Host)},
                        {"profile", profile ? Json(std::string(*profile)) : Json(nullptr)},
                        {"news", c.News},
                        {"teaser", share(c.Teaser)},
                        {"paragraphs", share(c.Paragraphs)},
                        {"author", share(c.Author)},
                        {"tags", share(c.Tags)}});
  }
  Json unenriched = Json::array();
  for (const postgres::UnenrichedNews& u : h.unenrichedNews) {
    unenriched.push_back({{"sourceId", u.SourceId},
                          {"source", jsonOrNull(u.SourceName)},
                          {"published", u.Dated},
                          {"undated", u.Undated},
                          {"oldestPublished", jsonOrNull(u.OldestPublished)}});
  }
  Json quiet = Json::array();
  for (const postgres::QuietSource& s : h.quietSources) {
    quiet.push_back({{"id", s.Id},
                     {"name", jsonOrNull(s.Name)},
                     {"feedUrl", jsonOrNull(s.FeedUrl)},
                     {"news", s.News},
                     {"latestPublished", jsonOrNull(s.LatestPublished)}});
  }
  Json leagues = Json::array();
  for (const postgres::LeagueMatches& l : h.leagueMatches) {
    leagues.push_back({{"id", l.Id},
                       {"name", jsonOrNull(l.Name)},
                       {"matches", l.Matches},
                       {"latestKickOff", jsonOrNull(l.LatestKickOff)},
                       {"newestMatchId", jsonOrNull(l.NewestMatchId)}});
  }
  // The keys keep this order in the JSON form. printHealth looks the lists up by name, so its
  // tables may stand in another order, as the coverage does after the unenriched news.
  return {{"days", days},
          {"failedLeagues", failed},
          {"failedNews", failedNews},
          {"unenrichedNews", unenriched},
          {"fieldCoverage", coverage},
          {"quietSources", quiet},
          {"leagueMatches", leagues}};
}

// The rows of one part of the report, with these keys as columns.
Table tableOf(const Json& rows, const std::vector<std::pair<std::string, std::string>>& columns) {
  Table table;
  for (const auto& column : columns) {
    table.headers.push_back(column.second);
  }
  for (const Json& row : rows) {
    std::vector<std::string> cells;
    for (const auto& column : columns) {
      // The row is const, so the key must exist: a column added to a table needs its key in
      // healthJson first.
      cells.push_back(cellText(row[column.first]));
    }
    table.rows.push_back(std::move(cells));
  }
  return table;
}

// "42 %": a share of the coverage, rounded to the percent.
std::string percent(const Json& share) {
  // The JSON form keeps the plain fraction; the percent is for the table alone. Rounding means
  // that 0.996 shows as "100 %" and 0.004 as "0 %", so neither figure proves that all or none of
  // the news have the field.
  return fmt::format("{:.0f} %", share.get<double>() * 100);
}

void printHealth(const Json& j) {
  // Read back from the JSON so that the titles state the same period the report carries.
  const std::string days = std::to_string(j["days"].get<std::int64_t>());
  printTable(std::cout,
             "Leagues with an error recorded (kept until the next failure: compare the schedule page)",
             tableOf(j["failedLeagues"], {{"id", "id"},
                                          {"name", "league"},
                                          {"scheduleUrl", "schedule page"},
                                          {"error", "error"},
                                          {"trace", "trace"}}));
  std::cout << '\n';
  printTable(std::cout,
             "News whose enrichment failed, published in the last " + days +
                 " days or undated (a feed that failed leaves no row: see the news job's log)",
             tableOf(j["failedNews"], {{"id", "id"},
                                       {"source", "source"},
                                       {"published", "published"},
                                       {"error", "error"},
                                       {"link", "link"},
                                       {"trace", "trace"}}));
  std::cout << '\n';
  printTable(std::cout,
             "News stored but never enriched (no teaser, paragraphs or redirect), published in the last " +
                 days + " days or undated",
             tableOf(j["unenrichedNews"], {{"sourceId", "source id"},
                                           {"source", "source"},
                                           {"published", "published"},
                                           {"undated", "undated"},
                                           {"oldestPublished", "oldest"}}));
  std::cout << '\n';
  // Built by hand instead of with tableOf, which would print the shares as raw fractions and a
  // missing profile as "-". The cells of a row must follow the order of these headers.
  Table coverage{{"host", "profile", "news", "teaser", "paragraphs", "author", "tags"}, {}};
  for (const Json& c : j["fieldCoverage"]) {
    // "none" says that no profile was found for the host, while "-" in the first column says that
    // the host itself is missing.
    coverage.rows.push_back({cellText(c["host"]), c["profile"].is_null() ? "none" : cellText(c["profile"]),
                             cellText(c["news"]), percent(c["teaser"]), percent(c["paragraphs"]),
                             percent(c["author"]), percent(c["tags"])});
  }
  printTable(std::cout, "Fields of the news published in the last " + days + " days, per link host",
             coverage);
  std::cout << '\n';
  printTable(std::cout, "Sources without news published in the last " + days + " days",
             tableOf(j["quietSources"], {{"id", "id"},
                                         {"name", "source"},
                                         {"news", "news"},
                                         {"latestPublished", "latest"},
                                         {"feedUrl", "feed"}}));
  std::cout << '\n';
  printTable(std::cout, "Matches per league (the newest by kick-off and by id)",
             tableOf(j["leagueMatches"], {{"id", "id"},
                                          {"name", "league"},
                                          {"matches", "matches"},
                                          {"latestKickOff", "latest kick-off"},
                                          {"newestMatchId", "newest id"}}));
}

}  // namespace

int showStatus(const Options& o) {
  // The jobs' connection: the same variables and pool. Every query then runs in one read-only
  // transaction.
  if (utils::Status opened = openDatabase(o); !opened) {
    return writeFailure(o, opened.error().message);
  }
  utils::Result<postgres::CatalogueHealth> health = postgres::ReadCatalogueHealth(o.days);
  // Closed before the result is checked, so that a failed read releases the connection as well.
  // What follows uses the result already read and must not query again.
  postgres::Close();
  if (!health) {
    return writeFailure(o, health.error().message);
  }
  // Errors found in the catalogue are content of the report, not a failure of the command: the
  // status is 0 even when the lists of failures are full.
  return writeReport(o, healthJson(*health, o.days), printHealth);
}

}  // namespace inspect
