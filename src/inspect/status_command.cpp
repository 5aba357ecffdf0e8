/*
 * Reads the health of the catalogue from the database and reports it in four parts: failed
 * leagues, unenriched news, quiet sources and matches per league. Status opens the pool, reads
 * everything in one call and closes the pool before it formats anything. The records then become
 * JSON, and the tables pick their columns from that JSON by key, so a key renamed in one place
 * must be renamed in the other.
 */
#include "inspect/commands.hpp"
#include "postgres/health.hpp"
#include "postgres/store.hpp"

#include <iostream>

namespace inspect {
namespace {

Json healthJson(const postgres::CatalogueHealth& h, std::int64_t days) {
  // Each part starts as an explicit array, so a part without rows is [] in the JSON, not null, and
  // "(none)" in the text.
  Json failed = Json::array();
  for (const postgres::FailedLeague& l : h.failedLeagues) {
    // The inner braces hold pairs of a text key and a value, which makes the JSON library append
    // one object per league.
    failed.push_back(
        {{"id", l.Id}, {"name", OrNull(l.Name)}, {"error", OrNull(l.Error)}, {"trace", OrNull(l.Trace)}});
  }
  Json unenriched = Json::array();
  for (const postgres::UnenrichedNews& u : h.unenrichedNews) {
    // Here "published" carries u.Dated, next to "undated"; in the feed report the same key holds a
    // time.
    unenriched.push_back({{"sourceId", u.SourceId},
                          {"source", OrNull(u.SourceName)},
                          {"published", u.Dated},
                          {"undated", u.Undated},
                          {"oldestPublished", OrNull(u.OldestPublished)}});
  }
  Json quiet = Json::array();
  for (const postgres::QuietSource& s : h.quietSources) {
    quiet.push_back({{"id", s.Id},
                     {"name", OrNull(s.Name)},
                     {"feedUrl", OrNull(s.FeedUrl)},
                     {"news", s.News},
                     {"latestPublished", OrNull(s.LatestPublished)}});
  }
  Json leagues = Json::array();
  for (const postgres::LeagueMatches& l : h.leagueMatches) {
    leagues.push_back({{"id", l.Id},
                       {"name", OrNull(l.Name)},
                       {"matches", l.Matches},
                       {"latestKickOff", OrNull(l.LatestKickOff)},
                       {"newestMatchId", OrNull(l.NewestMatchId)}});
  }
  // The window is stored with the rows, so a script can tell what the lists cover and printHealth
  // can name it in its titles.
  return {{"days", days},
          {"failedLeagues", failed},
          {"unenrichedNews", unenriched},
          {"quietSources", quiet},
          {"leagueMatches", leagues}};
}

// The rows of one part of the report, with these keys as columns.
Table tableOf(const Json& rows, const std::vector<std::pair<std::string, std::string>>& columns) {
  // A column is a pair of JSON key and header: {"name", "league"} prints the value of "name" under
  // "league". The order of the pairs sets the order of the columns, whatever the order of the keys
  // in the row.
  Table table;
  for (const auto& column : columns) {
    table.headers.push_back(column.second);
  }
  for (const Json& row : rows) {
    std::vector<std::string> cells;
    for (const auto& column : columns) {
      // The row is const, so a key that healthJson did not write is not created here: each column
      // must name an existing key. Null values are fine and print as "-".
      cells.push_back(Cell(row[column.first]));
    }
    table.rows.push_back(std::move(cells));
  }
  return table;
}

void printHealth(const Json& j) {
  // Taken from the report and not from the options, so the titles name the window that belongs to
  // these rows.
  const std::string days = std::to_string(j["days"].get<std::int64_t>());
  PrintTable(std::cout, "Leagues whose last schedule run failed",
             tableOf(j["failedLeagues"],
                     {{"id", "id"}, {"name", "league"}, {"error", "error"}, {"trace", "trace"}}));
  std::cout << '\n';
  PrintTable(std::cout,
             "News stored but never enriched (no teaser, paragraphs or redirect), published in the last " +
                 days + " days or undated",
             tableOf(j["unenrichedNews"], {{"sourceId", "source id"},
                                           {"source", "source"},
                                           {"published", "published"},
                                           {"undated", "undated"},
                                           {"oldestPublished", "oldest"}}));
  std::cout << '\n';
  // The feed address is put last, though healthJson writes it third. The last column is not
  // padded, so one long address adds no blanks to the other rows.
  PrintTable(std::cout, "Sources without news published in the last " + days + " days",
             tableOf(j["quietSources"], {{"id", "id"},
                                         {"name", "source"},
                                         {"news", "news"},
                                         {"latestPublished", "latest"},
                                         {"feedUrl", "feed"}}));
  std::cout << '\n';
  PrintTable(std::cout, "Matches per league (the newest by kick-off and by id)",
             tableOf(j["leagueMatches"], {{"id", "id"},
                                          {"name", "league"},
                                          {"matches", "matches"},
                                          {"latestKickOff", "latest kick-off"},
                                          {"newestMatchId", "newest id"}}));
}

}  // namespace

int Status(const Options& o) {
  // The jobs' connection: the same variables and pool, and the same fatal line when the server
  // cannot be reached. Every query then runs in one read-only transaction.
  postgres::init();
  // The same o.days goes to the query and to healthJson below; the two must agree, or the titles
  // would name another window than the one read.
  utils::Result<postgres::CatalogueHealth> health = postgres::ReadCatalogueHealth(o.days);
  // Closed before the result is checked, so the failing path closes the pool as well. What follows
  // works only on the values held in health.
  postgres::Close();
  if (!health) {
    return Failure(o, health.error().message);
  }
  return Report(o, healthJson(*health, o.days), printHealth);
}

}  // namespace inspect
