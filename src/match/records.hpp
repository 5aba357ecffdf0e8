/*
 * Holds the plain records that schedule reading fills: a league yields sources, and each source's
 * page yields matches with their teams. A source and a match point back to their league without
 * owning it, so the league must outlive both and stay at the same address. Reading a page also
 * changes state, moving the source's current date and the league's match-day counters, so pages
 * and rows must be taken in order.
 */
#pragma once

#include "url/url.hpp"
#include "utils/datetime.hpp"
#include "utils/text.hpp"

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace match {

// A value of any kind that the program only carries, never reads.
using Untyped = std::any;

struct Country {
  std::int64_t Id = 0;
};

// The schedule side's sport.
struct Sport {
  std::int64_t Id = 0;
  std::string Name;
  std::string CleanName;
};

struct Player {
  std::int64_t Id = 0;  // 0: no player, written as NULL
  std::string FullName;
  std::string CleanName;
  std::int64_t Gender = 0;
};

struct Team {
  std::int64_t Id = 0;
  // The type is qualified because the member of the same name hides it inside the struct.
  const match::Sport* Sport = nullptr;
  const match::Country* Country = nullptr;
  std::string Name;
  std::string CleanName;
  utils::OptionalString ShortName;
  utils::OptionalString LongName;
  utils::OptionalInt Gender;
  // The team's name on each site, keyed by the site host.
  std::optional<std::map<std::string, std::string>> Names;
  utils::OptionalString PlayersUrl;
  std::optional<Untyped> Images;
  utils::OptionalList Tags;
  utils::OptionalList CleanTags;
  std::int64_t NewsCount = 0;
  utils::OptionalString Error;
  utils::OptionalString Trace;
};

struct League {
  std::int64_t Id = 0;
  std::shared_ptr<match::Sport> Sport;
  std::shared_ptr<match::Country> Country;
  std::string Name;
  std::string CleanName;
  utils::OptionalInt Gender;
  utils::OptionalInt Degree;
  utils::OptionalString ScheduleUrl;
  utils::OptionalString RankingUrl;
  utils::OptionalString ChannelUrl;
  utils::OptionalInt MatchDays;
  utils::OptionalInt MatchesByMatchDay;
  std::int64_t TeamCount = 0;
  std::vector<std::string> Rounds;
  std::vector<std::string> Groups;
  Untyped Points;
  Untyped Promotions;
  Untyped Images;
  Untyped Schedule;
  std::vector<std::string> Tags;
  std::vector<std::string> CleanTags;
  std::int64_t NewsCount = 0;
  utils::OptionalString Error;
  utils::OptionalString Trace;
  // Match-day numbering state, carried across the league's pages in reading order.
  std::int64_t currentMatchDay = 0;
  // Zero-based place of the next match in its match day; 0 opens a new day. With 10 matches a day,
  // the first match gets day 1 and place 0, the tenth place 9, and the eleventh day 2 and place 0.
  std::int64_t currentMatchDayId = 0;
};

struct Match {
  std::int64_t Id = 0;
  match::League* League = nullptr;
  std::shared_ptr<Team> TeamHome;
  std::shared_ptr<Team> TeamAway;
  std::shared_ptr<Player> PlayerHome;
  std::shared_ptr<Player> PlayerAway;
  utils::OptionalInt MatchDay;
  utils::OptionalString Round;
  utils::OptionalInt Leg;
  utils::OptionalString BaseUrl;
  utils::OptionalString ScoreUrl;
  utils::OptionalString LiveUrl;
  utils::OptionalList TvChannels;
  utils::OptionalInt MatchDayId;
  utils::OptionalInt Status;
  utils::OptionalString Minute;
  // Stays absent when the kick-off does not parse; Error and Trace then hold the reason, though
  // the match may still have its teams and link.
  std::optional<utils::DateTime> StartDate;
  std::optional<utils::DateTime> EndDate;
  utils::OptionalInt HomeScore;
  utils::OptionalInt AwayScore;
  std::optional<std::vector<Untyped>> SetsScore;
  utils::OptionalInt Winner;
  utils::OptionalInt ExtraTime;
  utils::OptionalInt ShootoutHome;
  utils::OptionalInt ShootoutAway;
  std::optional<std::vector<Untyped>> Squad;
  std::optional<std::vector<Untyped>> Events;
  std::optional<std::vector<Untyped>> Stats;
  std::optional<std::vector<Untyped>> Live;
  std::optional<Untyped> LastEvent;
  std::optional<utils::DateTime> LastEventDate;
  utils::OptionalString Error;
  utils::OptionalString Trace;
};

// One schedule page of a league.
struct source {
  match::League* League = nullptr;
  url::Url URL;
  // 0 when the page gives no match day. A label such as "12e Journée" gives 12 here and an empty
  // round; a label without a match day is kept whole in round.
  std::int64_t matchDay = 0;
  std::string round;
  // Absent until the first date row, and a fixture row read before that gets an error instead of a
  // kick-off.
  std::optional<utils::DateTime> currentDate;
};

// fixtureRow names the teams through its own pointers after this call, so the match must share
// those objects, not copy them.
Match NewMatch(League* league, std::shared_ptr<Team> teamHome, std::shared_ptr<Team> teamAway,
               std::shared_ptr<Player> playerHome, std::shared_ptr<Player> playerAway,
               const std::string& round, std::int64_t matchDay, std::int64_t leg);

source newSource(League* league, std::string scheme, std::string host, std::string path, std::string query,
                 std::string round, std::int64_t matchDay);

}  // namespace match
