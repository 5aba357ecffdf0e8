#include "inspect/commands.hpp"
#include "postgres/health.hpp"
#include "postgres/store.hpp"

#include <iostream>

namespace inspect {
namespace {

Json healthJson(const postgres::CatalogueHealth& h, std::int64_t days) {
  Json failed = Json::array();
  for (const postgres::FailedLeague& l : h.failedLeagues) {
    failed.push_back({{"id", l.Id},
                      {"name", jsonOrNull(l.Name)},
                      {"error", jsonOrNull(l.Error)},
                      {"trace", jsonOrNull(l.Trace)}});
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
  return {{"days", days},
          {"failedLeagues", failed},
          {"unenrichedNews", unenriched},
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
      cells.push_back(cellText(row[column.first]));
    }
    table.rows.push_back(std::move(cells));
  }
  return table;
}

void printHealth(const Json& j) {
  const std::string days = std::to_string(j["days"].get<std::int64_t>());
  printTable(std::cout, "Leagues whose last schedule run failed",
             tableOf(j["failedLeagues"],
                     {{"id", "id"}, {"name", "league"}, {"error", "error"}, {"trace", "trace"}}));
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
  // The jobs' connection: the same variables and pool, and the same fatal line when the server
  // cannot be reached. Every query then runs in one read-only transaction.
  postgres::init();
  utils::Result<postgres::CatalogueHealth> health = postgres::ReadCatalogueHealth(o.days);
  postgres::Close();
  if (!health) {
    return writeFailure(o, health.error().message);
  }
  return writeReport(o, healthJson(*health, o.days), printHealth);
}

}  // namespace inspect
