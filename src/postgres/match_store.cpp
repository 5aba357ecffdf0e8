#include "postgres/array_literal.hpp"
#include "postgres/sign.hpp"
#include "postgres/statement.hpp"
#include "postgres/store.hpp"
#include "utils/text.hpp"

namespace postgres {
namespace {

constexpr const char* findTeamSql = "SELECT id, name FROM mainapp_team WHERE names->>$1 = $2";

constexpr const char* upsertTeamSql =
    "INSERT INTO mainapp_team (sport_id, country_id, name, clean_name, short_name, long_name, gender, names, "
    "tags, clean_tags, news_count) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, jsonb_set('{}', $8, to_jsonb($9::text), true), $10, $11, 0) "
    "ON CONFLICT ON CONSTRAINT custom_unique_team "
    "DO UPDATE SET names = jsonb_set(mainapp_team.names, $12, to_jsonb($13::text), true) "
    "RETURNING id, name";

constexpr const char* upsertMatchSql =
    "INSERT INTO mainapp_match (league_id, team_home_id, team_away_id, player_home_id, player_away_id, mday, "
    "round, leg, sign, mday_id, base_url, start_date, error, trace) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14) "
    "ON CONFLICT ON CONSTRAINT mainapp_match_sign_key "
    "DO UPDATE SET base_url = $11, start_date = $12, error = $13, trace = $14 "
    "RETURNING id";

// Reads the id and name of the first row into the team; a missing row is a scan failure.
utils::Status scanTeam(const PGresult* res, match::Team& t) {
  std::int64_t id = 0;
  std::string name;
  RowScanner scan(res, 0);
  scan.Integer(id);
  scan.Text(name);
  if (!scan.Succeeded()) {
    return scan.Failure();
  }
  t.Id = id;
  t.Name = std::move(name);
  return utils::Status();
}

}  // namespace

utils::Status InsertTeamBySourceName(match::Team& t, const match::League& l) {
  // Callers give exactly one site name; of several, the first key in order is taken.
  if (!t.Names || t.Names->empty()) {
    return utils::Error("no source name given");
  }
  if (l.Sport == nullptr || l.Country == nullptr) {
    return utils::Error("league without a sport and country");
  }
  const std::string host = t.Names->begin()->first;
  const std::string name = t.Names->begin()->second;

  // Rows are looked up under the plain host but written under its clean name: a row written here
  // is found again only by the conflict clause of the upsert, unless it also holds the plain host.
  // The lookup is planned with its host each time: a plan kept for the session may have been
  // made without it (a session that ran it while the table was small does that), and then no
  // index on the host's key, which an operator may add, can serve it.
  auto found = run(findTeamSql, Params().Text(host).Text(name), PGRES_TUPLES_OK, Planning::withEachValues);
  if (found && scanTeam(found->get(), t)) {
    return utils::Status();
  }

  const std::string shortName = utils::FirstCodePoints(utils::ToUpper(name), 3);
  const std::string path = arrayLiteral({utils::Sanitize(host)});
  Params p;
  p.Integer(l.Sport->Id)
      .Integer(l.Country->Id)
      .Text(name)
      .Text(utils::Sanitize(name))
      .Text(shortName)
      .Text(name)
      .OptInt(l.Gender)
      .Text(path)
      .Text(name)
      .List({name})
      .List({utils::Sanitize(name)})
      .Text(path)
      .Text(name);
  auto res = run(upsertTeamSql, p, PGRES_TUPLES_OK);
  if (!res) {
    return std::move(res).error();
  }
  return scanTeam(res->get(), t);
}

utils::Status InsertMatch(match::Match& m) {
  if (m.League == nullptr || m.TeamHome == nullptr || m.TeamAway == nullptr || m.PlayerHome == nullptr ||
      m.PlayerAway == nullptr) {
    return utils::Error("match without its league, teams and players");
  }
  auto sign = matchSign(m);
  if (!sign) {
    return sign.error();
  }
  Params p;
  p.Integer(m.League->Id)
      .IdOrNull(m.TeamHome->Id)
      .IdOrNull(m.TeamAway->Id)
      .IdOrNull(m.PlayerHome->Id)
      .IdOrNull(m.PlayerAway->Id)
      .OptInt(m.MatchDay)
      .OptText(m.Round)
      .OptInt(m.Leg)
      .Text(*sign)
      .OptInt(m.MatchDayId)
      .OptText(m.BaseUrl)
      .OptTime(m.StartDate)
      .OptText(m.Error)
      .OptTrace(m.Trace);
  return runReturningId(upsertMatchSql, p, m.Id);
}

}  // namespace postgres
