#pragma once

#include "match/records.hpp"
#include "postgres/pool.hpp"
#include "utils/result.hpp"

#include <memory>
#include <vector>

// The league rows as the schedule job reads them, for the store's listing and the read-only
// reports alike.
namespace postgres {

// Every league with its sport, in the server's order; a caller may add conditions with AND.
inline constexpr const char* leagueRowsSql =
    "SELECT mainapp_league.id, sport_id, country_id, mainapp_league.name, mainapp_league.clean_name, gender, "
    "schedule_url, ranking_url, channel_url, mdays, matches_by_mday, rounds, groups, mainapp_sport.name, "
    "mainapp_sport.clean_name "
    "FROM mainapp_league, mainapp_sport WHERE mainapp_sport.id = mainapp_league.sport_id";

// Every row of that query as a league with its sport and country; the first row that does not
// scan fails them all with "error while scanning row from postgres : ...".
utils::Result<std::vector<std::unique_ptr<match::League>>> scanLeagueRows(const PGresult* res);

}  // namespace postgres
