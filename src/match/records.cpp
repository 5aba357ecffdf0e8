/*
 * Assembles match and source records from their parts, moving in the strings and shared pointers
 * that are passed by value. The league is held as a plain pointer in both records, so it must
 * outlive them.
 */
#include "match/records.hpp"

#include <utility>

namespace match {

Match NewMatch(League* league, std::shared_ptr<Team> teamHome, std::shared_ptr<Team> teamAway,
               std::shared_ptr<Player> playerHome, std::shared_ptr<Player> playerAway,
               const std::string& round, std::int64_t matchDay, std::int64_t leg) {
  Match m;
  m.League = league;
  m.TeamHome = std::move(teamHome);
  m.TeamAway = std::move(teamAway);
  m.PlayerHome = std::move(playerHome);
  m.PlayerAway = std::move(playerAway);
  m.MatchDay = utils::IntPointer(matchDay);
  m.Round = utils::StringPointer(round);
  m.Leg = utils::IntPointer(leg);
  return m;
}

source newSource(League* league, std::string scheme, std::string host, std::string path, std::string query,
                 std::string round, std::int64_t matchDay) {
  source s;
  s.League = league;
  s.URL.scheme = std::move(scheme);
  s.URL.host = std::move(host);
  s.URL.path = std::move(path);
  s.URL.rawQuery = std::move(query);
  // Tests the stored member because the parameter has already been moved from; an empty query
  // leaves the flag false.
  s.URL.hasQuery = !s.URL.rawQuery.empty();
  s.round = std::move(round);
  s.matchDay = matchDay;
  return s;
}

}  // namespace match
