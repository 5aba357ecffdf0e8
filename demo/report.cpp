/*
 * Queries the mainapp_ tables and turns the answers into row counts and text tables. CountRows
 * takes a snapshot of the counts and CompareRuns sets two snapshots against each other, so the
 * first has to be taken before the second run changes anything. The Print functions each fill a
 * Table row by row and hand it to print. Cells are matched to columns by position alone, so a
 * change to a SELECT list must be carried over to the column list and the row indexes.
 */
#include "report.hpp"

#include "support/services.hpp"
#include "table.hpp"

#include <ctime>

namespace demo {
namespace {

// NULL prints as "-", while an empty string stays empty, so the two remain distinguishable in a
// table.
std::string text(const std::optional<std::string>& cell) {
  return cell ? *cell : "-";
}

// Reads the first cell of the first row. No row, an empty row or NULL gives 0; text that does not
// start with a number makes std::stol throw.
long number(support::PostgresServer& pg, const std::string& sql) {
  const auto rows = pg.Query(sql);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) {
    return 0;
  }
  return std::stol(*rows[0][0]);
}

void print(std::ostream& out, const std::string& heading, const Table& table) {
  out << "\n" << heading << " (" << table.Size() << ")\n" << table.Render();
}

}  // namespace

Counts CountRows(support::PostgresServer& pg) {
  Counts counts;
  // Only sources with a sport are read by the news job.
  counts.sources =
      number(pg, "SELECT count(*) FROM mainapp_source s JOIN mainapp_sport p ON p.id = s.sport_id");
  counts.news = number(pg, "SELECT count(*) FROM mainapp_news");
  counts.newsNotWrittenBack = number(pg, "SELECT count(*) FROM mainapp_news WHERE haystack IS NULL");
  counts.teams = number(pg, "SELECT count(*) FROM mainapp_team");
  counts.matches = number(pg, "SELECT count(*) FROM mainapp_match");
  // The fixed order matters: CompareRuns compares the two id lists element by element.
  for (const auto& row : pg.Query("SELECT id FROM mainapp_match ORDER BY id")) {
    counts.matchIds.push_back(text(row[0]));
  }
  return counts;
}

// The findings come in a fixed order. With 3 sources, 2 stopped feeds fail the first one.
// newsNotWrittenBack takes no part in the comparison.
std::vector<Finding> CompareRuns(const Counts& before, const Counts& after, long feedsStopped) {
  return {
      {feedsStopped == before.sources, "second run: every feed stops at its first item, already stored"},
      {after.news == before.news, "second run: no news row added"},
      {after.teams == before.teams, "second run: no team added"},
      {after.matches == before.matches && after.matchIds == before.matchIds,
       "second run: the same match rows are updated, none added"},
  };
}

std::string LocalTime(long long epochSeconds) {
  const auto seconds = static_cast<std::time_t>(epochSeconds);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) {
    return "?";
  }
  char buffer[64];
  // strftime returns the length without the terminating null, 20 for "12/09/2020 21:00 UTC", or 0
  // when the text does not fit, which gives an empty string.
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M %Z", &local);
  return std::string(buffer, length);
}

// In PostgreSQL array_length of an empty array is NULL, so coalesce is what makes such an article
// show "0 par."; NULL content shows "redirect". The left join keeps news without a league.
void PrintNews(support::PostgresServer& pg, std::ostream& out) {
  Table table({{"#", 4},
               {"Title", 34},
               {"League", 10},
               {"Tags", 32},
               {"Teaser", 32},
               {"Author", 16},
               {"Article", 9},
               {"Error", 18}});
  // An article page without paragraphs leaves the item as a redirect to that page.
  for (const auto& row : pg.Query("SELECT n.id, n.title, l.name, array_to_string(n.tags, ', '), n.teaser, "
                                  "n.author, CASE WHEN n.content IS NULL THEN 'redirect' "
                                  "ELSE coalesce(array_length(n.content, 1), 0) || ' par.' END, "
                                  "n.error FROM mainapp_news n "
                                  "LEFT JOIN mainapp_league l ON l.id = n.league_id ORDER BY n.id")) {
    std::vector<std::string> cells;
    for (const auto& cell : row) {
      cells.push_back(text(cell));
    }
    table.Add(std::move(cells));
  }
  print(out, "News", table);
}

void PrintTeams(support::PostgresServer& pg, std::ostream& out) {
  Table table({{"#", 4}, {"Name", 24}, {"Short", 5}, {"Clean name", 24}, {"Names by site", 60}});
  for (const auto& row :
       pg.Query("SELECT id, name, short_name, clean_name, names::text FROM mainapp_team ORDER BY id")) {
    table.Add({text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4])});
  }
  print(out, "Teams", table);
}

// Nine values are selected for eight columns: the error, row[8], has no column of its own. The
// left joins keep a match whose team or league is missing, with "-" in that cell.
void PrintMatches(support::PostgresServer& pg, std::ostream& out) {
  Table table({{"#", 4},
               {"Kick-off (local)", 24},
               {"Home", 20},
               {"Away", 20},
               {"Day", 4},
               {"Pos", 4},
               {"League", 12},
               {"Match page", 60}});
  for (const auto& row :
       pg.Query("SELECT m.id, extract(epoch FROM m.start_date)::bigint, h.name, a.name, m.mday, "
                "m.mday_id, l.name, m.base_url, m.error FROM mainapp_match m "
                "LEFT JOIN mainapp_team h ON h.id = m.team_home_id "
                "LEFT JOIN mainapp_team a ON a.id = m.team_away_id "
                "LEFT JOIN mainapp_league l ON l.id = m.league_id ORDER BY m.id")) {
    // The start arrives as whole epoch seconds, so LocalTime picks the zone here. A NULL start
    // must not reach std::stoll, as there is no string to parse.
    const std::string kickOff = row[1] ? LocalTime(std::stoll(*row[1])) : "-";
    // A row that could not be completed shows its error where the page would be.
    const std::string page = row[8] ? "error: " + *row[8] : text(row[7]);
    table.Add(
        {text(row[0]), kickOff, text(row[2]), text(row[3]), text(row[4]), text(row[5]), text(row[6]), page});
  }
  print(out, "Matches", table);
  out << "Kick-off times are shown in this machine's time zone, the one in which the schedule job read the\n"
         "site's times; TZ=Europe/Paris reads them as the site means them.\n";
}

void PrintLeagues(support::PostgresServer& pg, std::ostream& out) {
  Table table({{"#", 4}, {"League", 12}, {"Sport", 16}, {"Schedule page", 56}, {"Error", 20}, {"Trace", 90}});
  for (const auto& row : pg.Query("SELECT l.id, l.name, s.name, l.schedule_url, l.error, l.trace "
                                  "FROM mainapp_league l LEFT JOIN mainapp_sport s ON s.id = l.sport_id "
                                  "ORDER BY l.id")) {
    table.Add({text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4]), text(row[5])});
  }
  print(out, "Leagues", table);
}

}  // namespace demo
