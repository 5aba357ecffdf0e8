/*
 * Reads leagues out of postgres and writes a league's error and trace back. ListLeagues runs the
 * shared league query and hands the result to scanLeagueRows, which builds one league per row
 * through scanLeagueRow. UpdateLeague goes the other way, touching a single row by its id.
 */
#include "postgres/league_rows.hpp"
#include "postgres/statement.hpp"
#include "postgres/store.hpp"

#include <fmt/format.h>

namespace postgres {
namespace {

constexpr const char* updateLeagueSql = "UPDATE mainapp_league SET error = $1, trace = $2 WHERE id = $3";

// The scanner takes columns by position, so these calls must keep the order of leagueRowsSql:
// sport_id is column 2, but the sport's names are columns 14 and 15, hence last.
void scanLeagueRow(RowScanner& scan, std::unique_ptr<match::League>& league) {
  league = std::make_unique<match::League>();
  // Leagues of one sport don't share this object; each row makes its own.
  league->Sport = std::make_shared<match::Sport>();
  league->Country = std::make_shared<match::Country>();
  scan.Integer(league->Id);
  scan.Integer(league->Sport->Id);
  scan.Integer(league->Country->Id);
  scan.Text(league->Name);
  scan.Text(league->CleanName);
  scan.OptInt(league->Gender);
  scan.OptText(league->ScheduleUrl);
  scan.OptText(league->RankingUrl);
  scan.OptText(league->ChannelUrl);
  scan.OptInt(league->MatchDays);
  scan.OptInt(league->MatchesByMatchDay);
  scan.List(league->Rounds);
  scan.List(league->Groups);
  scan.Text(league->Sport->Name);
  scan.Text(league->Sport->CleanName);
}

}  // namespace

utils::Result<std::vector<std::unique_ptr<match::League>>> scanLeagueRows(const PGresult* res) {
  std::vector<std::unique_ptr<match::League>> leagues;
  if (utils::Status scanned = scanRows(res, leagues, scanLeagueRow); !scanned) {
    return scanned.error();
  }
  return leagues;
}

utils::Result<std::vector<std::unique_ptr<match::League>>> ListLeagues() {
  // As for the sources: the result is complete before scanning, and an error after some rows
  // fails the whole listing rather than shortening it.
  auto res = run(leagueRowsSql, Params(), PGRES_TUPLES_OK);
  if (!res) {
    return utils::Error(fmt::format("error while querying postgres : {}", res.error().message));
  }
  return scanLeagueRows(res->get());
}

utils::Result<std::int64_t> UpdateLeague(const match::League& l) {
  Params p;
  // Bound in placeholder order: $1 error, $2 trace, $3 id.
  p.OptText(l.Error).OptTrace(l.Trace).Integer(l.Id);
  auto res = run(updateLeagueSql, p, PGRES_COMMAND_OK);
  if (!res) {
    return std::move(res).error();
  }
  // An id without a row is no error here: the count is 0.
  return rowsAffected(res->get());
}

}  // namespace postgres
