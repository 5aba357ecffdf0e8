/*
 * Gathers a health report on the catalogue from four queries, run one after the other in a single
 * read-only transaction. readRows runs a query and hands each row to a lambda that moves its
 * columns into a record. The scan calls name no columns, so their order must follow the SELECT
 * list. The first failure skips the remaining queries and is returned in place of the report,
 * dropping the lists already filled.
 */
#include "postgres/health.hpp"
#include "postgres/read_only.hpp"
#include "postgres/statement.hpp"

#include <fmt/format.h>

namespace postgres {
namespace {

// A league stays listed for as long as its error column is set, whatever the window of days.
constexpr const char* failedLeaguesSql =
    "SELECT id, name, error, trace FROM mainapp_league WHERE error IS NOT NULL ORDER BY id";

// Times leave the server as ISO 8601 texts in UTC, NULL as NULL; $1 is the window in days.
constexpr const char* unenrichedNewsSql = R"(
    SELECT n.source_id, s.name,
           count(*) FILTER (WHERE n.pub_date IS NOT NULL),
           count(*) FILTER (WHERE n.pub_date IS NULL),
           to_char(min(n.pub_date) AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')
    FROM mainapp_news AS n LEFT JOIN mainapp_source AS s ON s.id = n.source_id
    WHERE n.teaser IS NULL AND n.content IS NULL AND n.redirect IS NULL
      AND (n.pub_date IS NULL OR n.pub_date >= now() - make_interval(days => $1::int))
    GROUP BY n.source_id, s.name
    ORDER BY n.source_id)";

// The LEFT JOIN keeps sources without any news: count(n.id) gives 0 for them, where count(*) would
// give 1, and max is NULL, which the first HAVING test lets through. With a window of 7 days, a
// source whose newest item is 8 days old is listed and one with an item 6 days old is not.
constexpr const char* quietSourcesSql = R"(
    SELECT s.id, s.name, s.feed_url, count(n.id),
           to_char(max(n.pub_date) AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')
    FROM mainapp_source AS s LEFT JOIN mainapp_news AS n ON n.source_id = s.id
    GROUP BY s.id, s.name, s.feed_url
    HAVING max(n.pub_date) IS NULL OR max(n.pub_date) < now() - make_interval(days => $1::int)
    ORDER BY s.id)";

// A league without matches is kept too, with a count of 0 and NULL for both max values.
constexpr const char* leagueMatchesSql = R"(
    SELECT l.id, l.name, count(m.id),
           to_char(max(m.start_date) AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'), max(m.id)
    FROM mainapp_league AS l LEFT JOIN mainapp_match AS m ON m.league_id = l.id
    GROUP BY l.id, l.name
    ORDER BY l.id)";

// Runs one query and scans each row with read(scanner, record).
template <typename Record, typename Read>
utils::Status readRows(ReadOnlyTransaction& tx, const char* sql, const Params& params,
                       std::vector<Record>& out, Read read) {
  auto res = tx.Query(sql, params);
  if (!res) {
    return utils::Error(fmt::format("error while querying postgres : {}", res.error().message));
  }
  const int rows = PQntuples(res->get());
  for (int row = 0; row < rows; ++row) {
    RowScanner scan(res->get(), row);
    Record record;
    read(scan, record);
    // Checked once after all columns of the row and before the record is stored, so a half-read
    // record never reaches out.
    if (!scan.Succeeded()) {
      return utils::Error(fmt::format("error while scanning row from postgres : {}", scan.Failure().message));
    }
    out.push_back(std::move(record));
  }
  return utils::Status();
}

}  // namespace

utils::Result<CatalogueHealth> ReadCatalogueHealth(std::int64_t days) {
  auto tx = ReadOnlyTransaction::Begin();
  if (!tx) {
    return utils::Error(fmt::format("error while querying postgres : {}", tx.error().message));
  }
  CatalogueHealth health;
  // Bound as $1 by the two queries that have a window; the other two have no placeholder and get
  // empty Params.
  Params window;
  window.Integer(days);

  utils::Status read =
      readRows(*tx, failedLeaguesSql, Params(), health.failedLeagues, [](RowScanner& scan, FailedLeague& l) {
        scan.Integer(l.Id);
        scan.OptText(l.Name);
        scan.OptText(l.Error);
        scan.OptText(l.Trace);
      });
  // read carries the outcome from query to query, so after a failure none of the later blocks
  // runs.
  if (read) {
    read = readRows(*tx, unenrichedNewsSql, window, health.unenrichedNews,
                    [](RowScanner& scan, UnenrichedNews& u) {
                      scan.Integer(u.SourceId);
                      scan.OptText(u.SourceName);
                      // The counts cannot be NULL, but the oldest date is when all items of the
                      // group are undated, hence the optional read below.
                      scan.Integer(u.Dated);
                      scan.Integer(u.Undated);
                      scan.OptText(u.OldestPublished);
                    });
  }
  if (read) {
    read = readRows(*tx, quietSourcesSql, window, health.quietSources, [](RowScanner& scan, QuietSource& s) {
      scan.Integer(s.Id);
      scan.OptText(s.Name);
      scan.OptText(s.FeedUrl);
      scan.Integer(s.News);
      scan.OptText(s.LatestPublished);
    });
  }
  if (read) {
    read = readRows(*tx, leagueMatchesSql, Params(), health.leagueMatches,
                    [](RowScanner& scan, LeagueMatches& l) {
                      scan.Integer(l.Id);
                      scan.OptText(l.Name);
                      scan.Integer(l.Matches);
                      scan.OptText(l.LatestKickOff);
                      // Optional because max(m.id) is NULL for a league without matches.
                      scan.OptInt(l.NewestMatchId);
                    });
  }
  if (!read) {
    return read.error();
  }
  return health;
}

}  // namespace postgres
