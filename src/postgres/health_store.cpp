/*
 * Answers two read-only questions about the stored catalogue: how the jobs' last runs turned out,
 * and which pages a check of the live sites should fetch. SQL texts at the top are paired by
 * column position with the scanning lambdas further down, so a select list and its lambda have to
 * change together. Both entry points begin one read-only transaction, run their queries on it one
 * after another and return the first error in place of a partial result. The host pattern is
 * shared by the coverage report and the probe queries, so they agree on what a link's host is.
 */
#include "postgres/health.hpp"
#include "postgres/league_rows.hpp"
#include "postgres/read_only.hpp"
#include "postgres/statement.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace postgres {
namespace {

// Takes no window, unlike the news reports: every league with an error is listed, however old the
// error.
constexpr const char* failedLeaguesSql =
    "SELECT id, name, schedule_url, error, trace FROM mainapp_league WHERE error IS NOT NULL ORDER BY id";

// The host part of the URL in column, port included, as the jobs compare it: after the scheme and
// any user information, up to the path, query or fragment. NULL for a text that is no URL.
std::string hostOf(std::string_view column) {
  return fmt::format("substring({} from '^[A-Za-z][A-Za-z0-9+.-]*://(?:[^/?#]*@)?([^/?#]*)')", column);
}

// Undated rows need their own test, since comparing a NULL date with the window would drop them.
// The excluded label must stay equal to the text stored for a host without a profile, or those
// rows would be reported as failures.
constexpr const char* failedNewsSql = R"(
    SELECT n.id, n.source_id, s.name, n.link,
           to_char(n.pub_date AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'), n.error, n.trace
    FROM mainapp_news AS n LEFT JOIN mainapp_source AS s ON s.id = n.source_id
    WHERE n.error IS NOT NULL AND n.error <> 'unknown link host'
      AND (n.pub_date IS NULL OR n.pub_date >= now() - make_interval(days => $1::int))
    ORDER BY n.id)";

// A page without tags still gets one: the name of its source's sport.
const std::string fieldCoverageSql = "SELECT " + hostOf("n.link") + R"(, count(*),
           count(n.teaser), count(n.content), count(n.author),
           count(*) FILTER (WHERE n.clean_tags IS DISTINCT FROM ARRAY[sp.clean_name]::text[]
                              AND n.clean_tags IS NOT NULL)
    FROM mainapp_news AS n
      LEFT JOIN mainapp_source AS s ON s.id = n.source_id
      LEFT JOIN mainapp_sport AS sp ON sp.id = s.sport_id
    WHERE n.pub_date >= now() - make_interval(days => $1::int)
    GROUP BY 1
    ORDER BY 1)";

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

// The window is tested in HAVING because it concerns a source's newest item, not single rows: with
// 7 days, a source whose newest item is 8 days old is listed with its full count. count(n.id)
// gives 0 for a source without news, where count(*) would count the joined empty row as 1.
constexpr const char* quietSourcesSql = R"(
    SELECT s.id, s.name, s.feed_url, count(n.id),
           to_char(max(n.pub_date) AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')
    FROM mainapp_source AS s LEFT JOIN mainapp_news AS n ON n.source_id = s.id
    GROUP BY s.id, s.name, s.feed_url
    HAVING max(n.pub_date) IS NULL OR max(n.pub_date) < now() - make_interval(days => $1::int)
    ORDER BY s.id)";

// A league without matches is kept by the left join, with count 0 and both maxima NULL.
constexpr const char* leagueMatchesSql = R"(
    SELECT l.id, l.name, count(m.id),
           to_char(max(m.start_date) AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'), max(m.id)
    FROM mainapp_league AS l LEFT JOIN mainapp_match AS m ON m.league_id = l.id
    GROUP BY l.id, l.name
    ORDER BY l.id)";

// The probes of a check: the newest item or leagues of one host, found by id from the newest on.
// A host without any item scans the whole table: the plain search for the host's text passes
// over most rows before the pattern runs (0.36 s in place of 2.9 s for a million items).
const std::string newestLinkSql = "SELECT link FROM mainapp_news WHERE strpos(link, $1) > 0 AND " +
                                  hostOf("link") + " = $1 ORDER BY id DESC LIMIT 1";
// The text goes on with AND, so leagueRowsSql has to end inside a WHERE clause. strpos alone would
// also accept the host's text in a path; the equality decides, and no matching row is lost because
// a URL contains its own host.
const std::string newestLeaguesSql = std::string(leagueRowsSql) + " AND strpos(schedule_url, $1) > 0 AND " +
                                     hostOf("schedule_url") +
                                     " = $1 ORDER BY mainapp_league.id DESC LIMIT $2";

// Runs one query and scans each row with read(scanner, record).
template <typename Record, typename Read>
utils::Status readRows(ReadOnlyTransaction& tx, const char* sql, const Params& params,
                       std::vector<Record>& out, Read read) {
  auto res = tx.Query(sql, params);
  if (!res) {
    return utils::Error(fmt::format("error while querying postgres : {}", res.error().message));
  }
  // A scan error goes back as it is; only a failed query gets the prefix.
  return scanRows(res->get(), out, read);
}

}  // namespace

// The status read carries the outcome from step to step: after a failure each later query is
// skipped, and the records gathered so far are dropped.
utils::Result<CatalogueHealth> ReadCatalogueHealth(std::int64_t days) {
  auto tx = ReadOnlyTransaction::Begin();
  if (!tx) {
    return utils::Error(fmt::format("error while querying postgres : {}", tx.error().message));
  }
  CatalogueHealth health;
  // The same single parameter, $1, serves the four queries that have a window.
  Params window;
  window.Integer(days);

  utils::Status read =
      readRows(*tx, failedLeaguesSql, Params(), health.failedLeagues, [](RowScanner& scan, FailedLeague& l) {
        scan.Integer(l.Id);
        scan.OptText(l.Name);
        scan.OptText(l.ScheduleUrl);
        scan.OptText(l.Error);
        scan.OptText(l.Trace);
      });
  if (read) {
    read = readRows(*tx, failedNewsSql, window, health.failedNews, [](RowScanner& scan, FailedNews& n) {
      scan.Integer(n.Id);
      scan.Integer(n.SourceId);
      scan.OptText(n.SourceName);
      scan.Text(n.Link);
      scan.OptText(n.Published);
      scan.OptText(n.Error);
      scan.OptText(n.Trace);
    });
  }
  if (read) {
    read = readRows(*tx, unenrichedNewsSql, window, health.unenrichedNews,
                    [](RowScanner& scan, UnenrichedNews& u) {
                      scan.Integer(u.SourceId);
                      scan.OptText(u.SourceName);
                      scan.Integer(u.Dated);
                      scan.Integer(u.Undated);
                      scan.OptText(u.OldestPublished);
                    });
  }
  if (read) {
    read = readRows(*tx, fieldCoverageSql.c_str(), window, health.fieldCoverage,
                    [](RowScanner& scan, FieldCoverage& c) {
                      // NULL for links that are no URL; grouping gathers them all in one row,
                      // which the ascending order puts last.
                      scan.OptText(c.Host);
                      scan.Integer(c.News);
                      scan.Integer(c.Teaser);
                      scan.Integer(c.Paragraphs);
                      scan.Integer(c.Author);
                      scan.Integer(c.Tags);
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
                      scan.OptInt(l.NewestMatchId);
                    });
  }
  if (!read) {
    return read.error();
  }
  return health;
}

// Runs one query per host, so results keep the order of the arguments and a host given twice is
// looked up and listed twice.
utils::Result<ProbeTargets> ReadProbeTargets(const std::vector<std::string>& articleHosts,
                                             const std::vector<std::string>& scheduleHosts,
                                             std::int64_t leaguesPerHost) {
  auto tx = ReadOnlyTransaction::Begin();
  if (!tx) {
    return utils::Error(fmt::format("error while querying postgres : {}", tx.error().message));
  }
  ProbeTargets targets;
  for (const std::string& host : articleHosts) {
    Params p;
    p.Text(host);
    std::vector<std::string> links;
    if (utils::Status read = readRows(*tx, newestLinkSql.c_str(), p, links,
                                      [](RowScanner& scan, std::string& link) { scan.Text(link); });
        !read) {
      return read.error();
    }
    // The query has LIMIT 1, so there is one link or none.
    if (!links.empty()) {
      targets.newestLinks.emplace_back(host, std::move(links.front()));
    }
  }
  for (const std::string& host : scheduleHosts) {
    Params p;
    // The order of these calls numbers the parameters: the host is $1, the limit $2.
    p.Text(host).Integer(leaguesPerHost);
    auto res = tx->Query(newestLeaguesSql.c_str(), p);
    if (!res) {
      return utils::Error(fmt::format("error while querying postgres : {}", res.error().message));
    }
    // League rows go through the scanner that belongs to the shared select, so the column order is
    // not repeated here.
    auto leagues = scanLeagueRows(res->get());
    if (!leagues) {
      return std::move(leagues).error();
    }
    // Added even when no league was found, unlike an article host without news, which is left out.
    targets.leagues.emplace_back(host, std::move(*leagues));
  }
  return targets;
}

}  // namespace postgres
