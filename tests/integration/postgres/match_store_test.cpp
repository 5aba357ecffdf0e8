/*
 * Runs postgres::InsertTeamBySourceName and postgres::InsertMatch against a PostgreSQL server. A
 * test builds a team or a match in memory, hands it to the store, and then reads the rows back
 * with plain SQL through the fixture, apart from the store's own code. A team is first looked up
 * by its site name and is upserted when that misses; a match is upserted on its sign, a digest of
 * the fields that identify the fixture. Two helpers borrow sessions from the store's pool to
 * inspect index use and prepared statements, and they rely on leases going back to the pool
 * between calls.
 */
#include "postgres/connection.hpp"
#include "postgres/team_index.hpp"
#include "store_fixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace storetest {
namespace {

// The lookup searches a team's names for this dotted form. A write stores the name under a second
// form with hyphens, www-scores-example, so a team that the store has just written is still missed
// by the next lookup.
constexpr const char* siteHost = "www.scores.example";

class MatchStoreTest : public StoreTest {
 protected:
  // The values 7, 1, 33 and 2 differ from one another, so a number written to the wrong column
  // shows in the row.
  void SetUp() override {
    StoreTest::SetUp();
    league_.Id = 7;
    league_.Sport = std::make_shared<match::Sport>();
    league_.Sport->Id = 1;
    league_.Country = std::make_shared<match::Country>();
    league_.Country->Id = 33;
    league_.Gender = 2;
  }

  // Id and Name are left for the store to fill in, from the row that it found or wrote.
  static std::shared_ptr<match::Team> SiteTeam(const std::string& name) {
    auto t = std::make_shared<match::Team>();
    t->Names = std::map<std::string, std::string>{{siteHost, name}};
    return t;
  }

  // The players keep their default Id, which reaches the table as NULL and the sign as an empty
  // field, just as a team Id of 0 does.
  match::Match Fixture(std::int64_t home, std::int64_t away, utils::OptionalString round) {
    match::Match m;
    m.League = &league_;
    m.TeamHome = std::make_shared<match::Team>();
    m.TeamHome->Id = home;
    m.TeamAway = std::make_shared<match::Team>();
    m.TeamAway->Id = away;
    m.PlayerHome = std::make_shared<match::Player>();
    m.PlayerAway = std::make_shared<match::Player>();
    m.Round = std::move(round);
    return m;
  }

  // The server's own digest of a text, to check the sign against.
  std::string ServerSha256(const std::string& text) {
    // The text is pasted between single quotes, so it must not contain one itself. The hash is
    // taken over UTF-8 bytes and given as lower-case hex.
    return Value("SELECT encode(sha256(convert_to('" + text + "', 'UTF8')), 'hex')").value_or("");
  }

  std::string TeamCount() { return Value("SELECT count(*) FROM mainapp_team").value_or(""); }

  // Matches made by Fixture point at this member, so they must not outlive the test. gtest builds
  // a new fixture object for each test, so a test may change the league without affecting the next
  // one.
  match::League league_;
};

// A default team has no name for any site, so there is neither a key to look up nor a name to
// insert.
TEST_F(MatchStoreTest, TeamWithoutSiteNamesRunsNoStatement) {
  match::Team t;
  utils::Status st = postgres::InsertTeamBySourceName(t, league_);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "no source name given");
  EXPECT_EQ(TeamCount(), "0");
}

// With an empty table the lookup misses and the upsert inserts. One site name yields several
// columns: name, long name and the single tag keep it as given, the clean forms are
// paris-saint-germain, and the short name is PAR.
TEST_F(MatchStoreTest, NewTeamTakesTheLeagueSportCountryAndGender) {
  auto t = SiteTeam("Paris Saint-Germain");
  t->Gender = 1;  // the team's own fields are not used
  ASSERT_TRUE(postgres::InsertTeamBySourceName(*t, league_).ok());
  ASSERT_GT(t->Id, 0);
  EXPECT_EQ(t->Name, "Paris Saint-Germain");
  auto rows = Db().Query(
      "SELECT sport_id, country_id, name, clean_name, short_name, long_name, gender, names::text, news_count "
      "FROM mainapp_team WHERE id = " +
      std::to_string(t->Id));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[0][1], "33");
  EXPECT_EQ(rows[0][2], "Paris Saint-Germain");
  EXPECT_EQ(rows[0][3], "paris-saint-germain");
  EXPECT_EQ(rows[0][4], "PAR");
  EXPECT_EQ(rows[0][5], "Paris Saint-Germain");
  EXPECT_EQ(rows[0][6], "2");
  EXPECT_EQ(rows[0][7], "{\"www-scores-example\": \"Paris Saint-Germain\"}");
  EXPECT_EQ(rows[0][8], "0");
  EXPECT_EQ(ArrayColumn("mainapp_team", "tags", t->Id),
            (std::vector<std::optional<std::string>>{"Paris Saint-Germain"}));
  EXPECT_EQ(ArrayColumn("mainapp_team", "clean_tags", t->Id),
            (std::vector<std::optional<std::string>>{"paris-saint-germain"}));
}

// The cut counts characters, not bytes: é takes two bytes in UTF-8, so three bytes of "étoile"
// would end after the t, while ÉTO is expected. Names shorter than three characters are kept
// whole, and the quoted "B" checks that quotes in a name survive the write.
TEST_F(MatchStoreTest, ShortNameIsTheFirstThreeCharactersUpperCased) {
  struct Case {
    const char* name;
    const char* shortName;
  };
  const Case cases[] = {
      {"OM", "OM"}, {"a", "A"}, {"étoile du Sahel", "ÉTO"}, {"Ça", "ÇA"}, {"Lyon \"B\"", "LYO"}};
  league_.Gender = std::nullopt;
  for (const Case& c : cases) {
    auto t = SiteTeam(c.name);
    ASSERT_TRUE(postgres::InsertTeamBySourceName(*t, league_).ok()) << c.name;
    auto rows = Db().Query("SELECT short_name, gender FROM mainapp_team WHERE id = " + std::to_string(t->Id));
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0][0], c.shortName) << c.name;
    EXPECT_FALSE(rows[0][1].has_value());
  }
}

// The stored row has sport 9 and country 9 while the league has 1 and 33, so the site name alone
// decides the match. Id and Name are taken from the row, and its names do not gain the hyphenated
// key.
TEST_F(MatchStoreTest, TeamFoundUnderThePlainHostIsNotWritten) {
  Db().Exec(
      "INSERT INTO mainapp_team (id, sport_id, country_id, name, clean_name, short_name, names) VALUES "
      "(50, 9, 9, 'Paris SG', 'paris-sg', 'PSG', '{\"www.scores.example\": \"PSG\"}')");
  auto t = SiteTeam("PSG");
  ASSERT_TRUE(postgres::InsertTeamBySourceName(*t, league_).ok());
  EXPECT_EQ(t->Id, 50);
  EXPECT_EQ(t->Name, "Paris SG");
  EXPECT_EQ(TeamCount(), "1");
  EXPECT_EQ(Value("SELECT names::text FROM mainapp_team WHERE id = 50"), "{\"www.scores.example\": \"PSG\"}");
}

// Makes every idle session of the store send its statistics to the server at once, before it
// answers: a session otherwise sends them after a statement at most once a second, so that the
// counts read from another session would lag behind by a time that no test can know.
void sendStoreStatistics() {
  std::vector<postgres::Lease> sessions;
  // The leases are kept in the vector until the function ends. If one were given back inside the
  // loop, the next Acquire could return the same session and others would not be flushed. The idle
  // count is read once, since each Acquire lowers it.
  for (std::size_t idle = postgres::pg.psqlConn->IdleCount(); idle > 0; --idle) {
    utils::Result<postgres::Lease> lease = postgres::pg.psqlConn->Acquire();
    ASSERT_TRUE(lease.ok()) << lease.error().message;
    postgres::PgResult res(PQexec(lease->Connection(), "SELECT pg_stat_force_next_flush()"));
    ASSERT_EQ(PQresultStatus(res.get()), PGRES_TUPLES_OK) << PQerrorMessage(lease->Connection());
    sessions.push_back(std::move(*lease));
  }
}

// An index on the host's key serves the lookup by site name even in a session that ran the lookup
// many times while the table was small, as each session of a first run does: the lookup is
// planned with its host every time. A plan kept for the session would have been made without the
// host while a scan of the small table cost less than the index, and no index on one key serves
// such a plan once the table has grown.
TEST_F(MatchStoreTest, TeamLookupUsesAnIndexOnTheHostsKey) {
  // Both ends are included. The name is stored under the dotted host, so these rows are found by
  // the lookup itself.
  const auto addTeams = [this](int from, int to) {
    Db().Exec(
        "INSERT INTO mainapp_team (sport_id, country_id, name, clean_name, short_name, names) "
        "SELECT 1, 1, 'Equipe ' || i, 'equipe-' || i, 'EQU', jsonb_build_object('" +
        std::string(siteHost) + "', 'Equipe ' || i) FROM generate_series(" + std::to_string(from) + ", " +
        std::to_string(to) + ") AS i");
  };
  Db().Exec(postgres::TeamLookupIndexStatement(siteHost));
  addTeams(1, 20);
  // The planner's statistics are taken while the table holds 20 rows, the state in which a scan
  // looks cheaper than the index.
  Db().Exec("ANALYZE mainapp_team");
  // More lookups than the server takes to settle on one plan for a session.
  for (int i = 0; i < 10; ++i) {
    // No stored team has these names, so each call runs the lookup, misses, and adds a row through
    // the upsert.
    auto t = SiteTeam("Club " + std::to_string(i));
    ASSERT_TRUE(postgres::InsertTeamBySourceName(*t, league_).ok());
  }
  addTeams(21, 20000);
  // The scans of the index that the store's sessions have made so far.
  const auto indexScans = [this] {
    sendStoreStatistics();
    // Without a matching index both readings are -1, and the comparison below fails instead of
    // passing by accident.
    return std::stoll(
        Value("SELECT idx_scan FROM pg_stat_user_indexes WHERE indexrelname LIKE 'mainapp_team_names_%'")
            .value_or("-1"));
  };
  // Read after the table has grown, so that the one lookup that follows accounts for the
  // difference.
  const long long before = indexScans();
  auto t = SiteTeam("Equipe 777");
  ASSERT_TRUE(postgres::InsertTeamBySourceName(*t, league_).ok());
  EXPECT_EQ(t->Name, "Equipe 777");
  EXPECT_GT(indexScans(), before) << "the lookup did not use the index on the host's key";
  // 20 and 19980 generated teams plus the 10 clubs; the lookup of "Equipe 777" added none.
  EXPECT_EQ(TeamCount(), "20010");
}

// "Lyon" cleans to lyon, the clean name of row 60, while the lookup misses because the row has no
// dotted key. The upsert then replaces "old" with "Lyon" under the hyphenated key and leaves
// other-site and the remaining columns alone. Gender stays 1 although the league says 2, so a
// different gender does not prevent the conflict. The caller gets the stored name, not the one it
// sent.
TEST_F(MatchStoreTest, ConflictSetsOnlyTheCleanHostKey) {
  Db().Exec(
      "INSERT INTO mainapp_team (id, sport_id, country_id, name, clean_name, short_name, long_name, gender, "
      "names, "
      "tags, news_count) VALUES (60, 1, 33, 'Olympique Lyonnais', 'lyon', 'OL', 'Olympique Lyonnais', 1, "
      "'{\"other-site\": \"OL\", \"www-scores-example\": \"old\"}', '{x}', 12)");
  auto t = SiteTeam("Lyon");
  ASSERT_TRUE(postgres::InsertTeamBySourceName(*t, league_).ok());
  EXPECT_EQ(t->Id, 60);
  EXPECT_EQ(t->Name, "Olympique Lyonnais");
  auto rows = Db().Query(
      "SELECT name, short_name, long_name, gender, names::text, tags::text, news_count FROM mainapp_team "
      "WHERE id = 60");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "Olympique Lyonnais");
  EXPECT_EQ(rows[0][1], "OL");
  EXPECT_EQ(rows[0][2], "Olympique Lyonnais");
  EXPECT_EQ(rows[0][3], "1");
  EXPECT_EQ(rows[0][4], "{\"other-site\": \"OL\", \"www-scores-example\": \"Lyon\"}");
  EXPECT_EQ(rows[0][5], "{x}");
  EXPECT_EQ(rows[0][6], "12");
  EXPECT_EQ(TeamCount(), "1");
}

// The upsert adds its key to an existing object and does not create one, so a row with NULL names
// keeps NULL and is still reached through its clean name.
TEST_F(MatchStoreTest, ConflictWithNullNamesKeepsThemNull) {
  Db().Exec(
      "INSERT INTO mainapp_team (id, sport_id, country_id, name, clean_name, names) VALUES "
      "(70, 1, 33, 'Nantes', 'nantes', NULL)");
  auto t = SiteTeam("Nantes");
  ASSERT_TRUE(postgres::InsertTeamBySourceName(*t, league_).ok());
  EXPECT_EQ(t->Id, 70);
  EXPECT_FALSE(Value("SELECT names FROM mainapp_team WHERE id = 70").has_value());
}

TEST_F(MatchStoreTest, TeamWrittenTwiceKeepsOneRow) {
  auto first = SiteTeam("Stade Rennais");
  ASSERT_TRUE(postgres::InsertTeamBySourceName(*first, league_).ok());
  // The row holds the clean host only, so the second lookup misses and the upsert finds the row.
  auto second = SiteTeam("Stade Rennais");
  ASSERT_TRUE(postgres::InsertTeamBySourceName(*second, league_).ok());
  EXPECT_EQ(second->Id, first->Id);
  EXPECT_EQ(TeamCount(), "1");
}

TEST_F(MatchStoreTest, UpsertRefusedByTheServerGivesItsError) {
  // The zero is sent as a number: a CHECK accepts NULL, so state 23514, a check violation, could
  // not arise if it were turned into NULL as a match's team Id is.
  league_.Country->Id = 0;
  Db().Exec("ALTER TABLE mainapp_team ADD CONSTRAINT known_country CHECK (country_id > 0)");
  auto t = SiteTeam("Brest");
  utils::Status st = postgres::InsertTeamBySourceName(*t, league_);
  ASSERT_FALSE(st.ok());
  ASSERT_TRUE(st.error().server.has_value()) << st.error().message;
  EXPECT_EQ(st.error().server->sqlState, "23514");
  EXPECT_EQ(t->Id, 0);
}

// The columns that the second write may change are base_url, start_date, error and trace. The
// match day, its id and the leg keep what the first write gave them, so leg stays NULL although
// the second match has 2.
TEST_F(MatchStoreTest, SameFixtureTwiceUpdatesOnlyTheFourColumns) {
  match::Match m = Fixture(34, 56, std::nullopt);
  m.MatchDay = 3;
  m.MatchDayId = 1;
  m.BaseUrl = "https://www.scores.example/m/1";
  m.StartDate = utils::DateTime{1700000000, 0, 3600, "CET"};
  m.Error = "score missing";
  ASSERT_TRUE(postgres::InsertMatch(m).ok());
  ASSERT_GT(m.Id, 0);

  match::Match again = Fixture(34, 56, std::nullopt);
  again.MatchDay = 4;
  again.MatchDayId = 2;
  again.Leg = 2;
  again.BaseUrl = "https://www.scores.example/m/1b";
  again.StartDate = utils::DateTime{1700003600, 0, 0, "UTC"};
  again.Trace = "late trace";
  ASSERT_TRUE(postgres::InsertMatch(again).ok());
  EXPECT_EQ(again.Id, m.Id);

  auto rows = Db().Query(
      "SELECT league_id, team_home_id, team_away_id, player_home_id, player_away_id, mday, round, leg, "
      "mday_id, "
      "base_url, extract(epoch FROM start_date)::bigint::text, error, trace, sign FROM mainapp_match");
  ASSERT_EQ(rows.size(), 1U);
  const auto& r = rows[0];
  EXPECT_EQ(r[0], "7");
  EXPECT_EQ(r[1], "34");
  EXPECT_EQ(r[2], "56");
  EXPECT_FALSE(r[3].has_value());
  EXPECT_FALSE(r[4].has_value());
  EXPECT_EQ(r[5], "3");
  EXPECT_FALSE(r[6].has_value());
  EXPECT_FALSE(r[7].has_value());
  EXPECT_EQ(r[8], "1");
  EXPECT_EQ(r[9], "https://www.scores.example/m/1b");
  EXPECT_EQ(r[10], "1700003600");
  EXPECT_FALSE(r[11].has_value());  // absent on the second write: NULL
  EXPECT_EQ(r[12], "late trace");
  // The sign joins six fields with slashes: league, home team, away team, home player, away player
  // and round. Here the last three are empty, which leaves the text ending in three slashes.
  EXPECT_EQ(r[13], ServerSha256("7/34/56///"));
}

TEST_F(MatchStoreTest, HomeTeamIdZeroIsNullAndAnEmptySignField) {
  match::Match m = Fixture(0, 56, "Finale");
  ASSERT_TRUE(postgres::InsertMatch(m).ok());
  auto rows = Db().Query("SELECT team_home_id, team_away_id, round, sign FROM mainapp_match WHERE id = " +
                         std::to_string(m.Id));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_FALSE(rows[0][0].has_value());
  EXPECT_EQ(rows[0][1], "56");
  EXPECT_EQ(rows[0][2], "Finale");
  EXPECT_EQ(rows[0][3], ServerSha256("7//56///Finale"));
}

// The match day and the error are not part of the sign but the round is. Hence a and b meet in one
// row, which takes the later error, and the final gets a row of its own.
TEST_F(MatchStoreTest, FixturesDifferingOnlyOutsideTheSignShareOneRow) {
  match::Match a = Fixture(34, 56, "Demi-finale");
  a.MatchDay = 1;
  match::Match b = Fixture(34, 56, "Demi-finale");
  b.MatchDay = 2;
  b.Error = "set by the later write";
  match::Match other = Fixture(34, 56, "Finale");
  ASSERT_TRUE(postgres::InsertMatch(a).ok());
  ASSERT_TRUE(postgres::InsertMatch(b).ok());
  ASSERT_TRUE(postgres::InsertMatch(other).ok());
  EXPECT_EQ(a.Id, b.Id);
  EXPECT_NE(other.Id, a.Id);
  EXPECT_EQ(Value("SELECT count(*) FROM mainapp_match"), "2");
  EXPECT_EQ(Value("SELECT error FROM mainapp_match WHERE id = " + std::to_string(a.Id)),
            "set by the later write");
}

TEST_F(MatchStoreTest, ConcurrentWritesOfOneFixtureEndInOneRow) {
  constexpr int threads = 50;
  // Both vectors have their full size before any thread starts, and each thread writes to its own
  // index, so they need no lock.
  std::vector<std::int64_t> ids(threads, 0);
  std::vector<std::string> errors(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      match::Match m = Fixture(34, 56, std::nullopt);
      utils::Status st = postgres::InsertMatch(m);
      if (!st.ok()) {
        errors[i] = st.error().message;
      }
      ids[i] = m.Id;
    });
  }
  for (auto& w : workers) {
    w.join();
  }
  for (int i = 0; i < threads; ++i) {
    EXPECT_EQ(errors[i], "");
  }
  // A failed write would leave a 0 among the ids. Were all of them to fail, the set would still
  // have one element, which is why the errors are checked as well.
  EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 1U);
  EXPECT_EQ(Value("SELECT count(*) FROM mainapp_match"), "1");
}

// The team statements prepared in the session that the store takes next (the top of the idle
// stack, where the last statement left it).
std::vector<std::string> teamStatementsPreparedInNextSession() {
  // The view queried below lists the statements of its own session. The lease goes back on return,
  // so that session is again the next one taken.
  auto lease = postgres::pg.psqlConn->Acquire();
  if (!lease) {
    ADD_FAILURE() << lease.error().message;
    return {};
  }
  postgres::PgResult res(
      PQexec(lease->Connection(),
             "SELECT name FROM pg_prepared_statements WHERE statement LIKE '%mainapp_team%' ORDER BY name"));
  std::vector<std::string> names;
  for (int row = 0; row < PQntuples(res.get()); ++row) {
    names.emplace_back(PQgetvalue(res.get(), row, 0));
  }
  return names;
}

TEST_F(MatchStoreTest, SessionThatLostItsStatementsPreparesThemAgain) {
  auto first = SiteTeam("Olympique Lyonnais");
  ASSERT_TRUE(postgres::InsertTeamBySourceName(*first, league_).ok());
  const std::vector<std::string> prepared = teamStatementsPreparedInNextSession();
  ASSERT_EQ(prepared.size(), 1U);  // the upsert: the lookup is planned with its values each time
  for (const std::string& name : prepared) {
    EXPECT_EQ(name.rfind("sportscrape_", 0), 0U) << name;
  }

  {
    // The inner scope returns the lease before the helper acquires one. If it were still held, the
    // helper would look at a different session.
    auto lease = postgres::pg.psqlConn->Acquire();
    ASSERT_TRUE(lease.ok()) << lease.error().message;
    postgres::PgResult res(PQexec(lease->Connection(), "DEALLOCATE ALL"));
    ASSERT_EQ(PQresultStatus(res.get()), PGRES_COMMAND_OK);
  }
  EXPECT_TRUE(teamStatementsPreparedInNextSession().empty());

  auto second = SiteTeam("Stade Rennais");
  // The server has dropped the statement without the store being told, yet this first call must
  // succeed, with no retry by the caller.
  utils::Status st = postgres::InsertTeamBySourceName(*second, league_);
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_GT(second->Id, first->Id);
  EXPECT_EQ(TeamCount(), "2");
  // The statement comes back under the same name as before.
  EXPECT_EQ(teamStatementsPreparedInNextSession(), prepared);
}

// The constraint rejects league 7, the one that Fixture uses. An Id of 0 after the call tells the
// caller that nothing was stored.
TEST_F(MatchStoreTest, FailedMatchWriteLeavesTheIdUnset) {
  Db().Exec("ALTER TABLE mainapp_match ADD CONSTRAINT known_league CHECK (league_id <> 7)");
  match::Match m = Fixture(34, 56, std::nullopt);
  utils::Status st = postgres::InsertMatch(m);
  ASSERT_FALSE(st.ok());
  ASSERT_TRUE(st.error().server.has_value());
  EXPECT_EQ(st.error().server->sqlState, "23514");
  EXPECT_EQ(m.Id, 0);
}

}  // namespace
}  // namespace storetest
