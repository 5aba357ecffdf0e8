/*
 * Tests how leagues are read from and written to PostgreSQL, using the store's listing and update
 * calls on a small seeded table. The setup inserts a complete league, one with its optional
 * columns null and one whose sport does not exist; each test may then alter rows or the schema
 * before calling the store. Listing joins the sport and turns columns and text arrays into fields,
 * and one unreadable row fails the whole call. Updates are checked by querying the table directly,
 * so a mistake shared by reading and writing would not hide.
 */
#include "store_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace storetest {
namespace {

class LeagueStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The rounds of league 1 hold what array parsing can get wrong: a comma, quotes, a backslash,
    // an empty string and the word NULL as text. Its groups are an empty array, whereas those of
    // league 2 are null.
    Db().Exec(
        "INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football');"
        "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, gender, schedule_url, "
        "ranking_url, "
        "channel_url, mdays, matches_by_mday, rounds, groups) VALUES "
        "(1, 1, 33, 'Ligue 1', 'ligue-1', 1, 'https://www.scores.example/l1', "
        "'https://www.scores.example/r', "
        "'https://tv.example/l1', 34, 9, ARRAY['Journée 1', 'a,b', 'say \"hi\"', 'back\\slash', '', 'NULL'], "
        "'{}'),"
        "(2, 1, 33, 'Coupe', 'coupe', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        "(3, 99, 33, 'Orphan', 'orphan', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);");
  }

  // Lists the leagues and moves ownership of each into a map by id. A failed listing is recorded
  // and gives an empty map, so callers check that an id is present before using it.
  std::map<std::int64_t, std::unique_ptr<match::League>> ListById() {
    auto listed = postgres::ListLeagues();
    std::map<std::int64_t, std::unique_ptr<match::League>> out;
    if (!listed.ok()) {
      ADD_FAILURE() << listed.error().message;
      return out;
    }
    for (auto& l : *listed) {
      out[l->Id] = std::move(l);
    }
    return out;
  }
};

TEST_F(LeagueStoreTest, ListsEveryColumnIntoItsField) {
  auto leagues = ListById();
  ASSERT_EQ(leagues.count(1), 1U);
  const match::League& l = *leagues[1];
  ASSERT_NE(l.Sport, nullptr);
  ASSERT_NE(l.Country, nullptr);
  EXPECT_EQ(l.Sport->Id, 1);
  EXPECT_EQ(l.Sport->Name, "Football");
  EXPECT_EQ(l.Sport->CleanName, "football");
  EXPECT_EQ(l.Country->Id, 33);
  EXPECT_EQ(l.Name, "Ligue 1");
  EXPECT_EQ(l.CleanName, "ligue-1");
  EXPECT_EQ(l.Gender, 1);
  EXPECT_EQ(l.ScheduleUrl, "https://www.scores.example/l1");
  EXPECT_EQ(l.RankingUrl, "https://www.scores.example/r");
  EXPECT_EQ(l.ChannelUrl, "https://tv.example/l1");
  EXPECT_EQ(l.MatchDays, 34);
  // The line above and this one tell the two match day numbers apart: 34 days of 9 matches, so
  // swapped columns would be seen.
  EXPECT_EQ(l.MatchesByMatchDay, 9);
  // The quoted text NULL must come back as a string; an unquoted NULL element is an error, as the
  // scan failure cases show.
  EXPECT_EQ(l.Rounds,
            (std::vector<std::string>{"Journée 1", "a,b", "say \"hi\"", "back\\slash", "", "NULL"}));
  EXPECT_TRUE(l.Groups.empty());
  // The current match day is not filled by the listing and keeps its zero.
  EXPECT_EQ(l.currentMatchDay, 0);
  EXPECT_EQ(l.currentMatchDayId, 0);
  EXPECT_FALSE(l.Error.has_value());
}

TEST_F(LeagueStoreTest, NullOptionalColumnsGiveAbsentFieldsAndEmptyLists) {
  auto leagues = ListById();
  ASSERT_EQ(leagues.count(2), 1U);
  const match::League& l = *leagues[2];
  EXPECT_FALSE(l.Gender.has_value());
  EXPECT_FALSE(l.ScheduleUrl.has_value());
  EXPECT_FALSE(l.RankingUrl.has_value());
  EXPECT_FALSE(l.ChannelUrl.has_value());
  EXPECT_FALSE(l.MatchDays.has_value());
  EXPECT_FALSE(l.MatchesByMatchDay.has_value());
  // Unlike the scalar columns, a null array has no absent state: it reads the same as an empty
  // one.
  EXPECT_TRUE(l.Rounds.empty());
  EXPECT_TRUE(l.Groups.empty());
}

TEST_F(LeagueStoreTest, LeagueWithoutSportRowIsNotListed) {
  auto leagues = ListById();
  // Three leagues are stored, but number 3 refers to sport 99, which has no row, so two remain. It
  // is left out silently, not reported as an error.
  EXPECT_EQ(leagues.size(), 2U);
  EXPECT_EQ(leagues.count(3), 0U);
}

TEST_F(LeagueStoreTest, ArraysWithOtherBoundsAreRead) {
  // PostgreSQL writes the bounds in front of an array whose lower bound is not 1, so the reader
  // receives "[0:1]=" before the brace and has to skip it.
  Db().Exec("UPDATE mainapp_league SET groups = '[0:1]={A,\"B C\"}' WHERE id = 2");
  auto leagues = ListById();
  ASSERT_EQ(leagues.count(2), 1U);
  EXPECT_EQ(leagues[2]->Groups, (std::vector<std::string>{"A", "B C"}));
}

// A statement that makes the stored data unreadable, and the column the resulting error must name.
struct BadRow {
  const char* name;
  const char* update;
  const char* column;
};

class LeagueScanFailureTest : public LeagueStoreTest, public ::testing::WithParamInterface<BadRow> {};

TEST_P(LeagueScanFailureTest, FailsTheWholeListingNamingTheColumn) {
  Db().Exec(GetParam().update);
  // League 1 is still readable in the cases that spoil only league 2, yet no partial list is
  // returned.
  auto listed = postgres::ListLeagues();
  ASSERT_FALSE(listed.ok());
  const std::string& message = listed.error().message;
  EXPECT_EQ(message.rfind("error while scanning row from postgres : ", 0), 0U) << message;
  EXPECT_NE(message.find(GetParam().column), std::string::npos) << message;
}

// The sport case first has to lift the NOT NULL rule of the table. In the array cases a null
// element and a second dimension are refused, since a flat list of strings can hold neither.
INSTANTIATE_TEST_SUITE_P(
    Rows, LeagueScanFailureTest,
    ::testing::Values(
        BadRow{"NullCountry", "UPDATE mainapp_league SET country_id = NULL WHERE id = 2", "country_id"},
        BadRow{"NullName", "UPDATE mainapp_league SET name = NULL WHERE id = 2", "name"},
        BadRow{"NullSportName",
               "ALTER TABLE mainapp_sport ALTER COLUMN clean_name DROP NOT NULL;"
               "UPDATE mainapp_sport SET clean_name = NULL",
               "clean_name"},
        BadRow{"NullRound", "UPDATE mainapp_league SET rounds = ARRAY['a', NULL] WHERE id = 2", "rounds"},
        BadRow{"NullGroup", "UPDATE mainapp_league SET groups = '{NULL}' WHERE id = 2", "groups"},
        BadRow{"TwoDimensions", "UPDATE mainapp_league SET rounds = '{{a},{b}}' WHERE id = 2", "rounds"}),
    [](const ::testing::TestParamInfo<BadRow>& p) { return std::string(p.param.name); });

TEST_F(LeagueStoreTest, FailedQueryIsWrapped) {
  // Removing a column that the listing selects makes the query itself fail, which carries a
  // different prefix from a row that cannot be scanned.
  Db().Exec("ALTER TABLE mainapp_league DROP COLUMN groups");
  auto listed = postgres::ListLeagues();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message.rfind("error while querying postgres : ERROR: column \"groups\"", 0), 0U)
      << listed.error().message;
}

TEST_F(LeagueStoreTest, UpdateWritesTheErrorStateAndAbsentValuesAsNull) {
  // Only the id and the two error fields are set, so the name read back below shows that the
  // update leaves other columns alone.
  match::League l;
  l.Id = 1;
  l.Error = "no schedule";
  l.Trace = "error while sending request: \"quoted\"";
  auto updated = postgres::UpdateLeague(l);
  ASSERT_TRUE(updated.ok()) << updated.error().message;
  EXPECT_EQ(*updated, 1);
  auto rows = Db().Query("SELECT error, trace, name FROM mainapp_league WHERE id = 1");
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0], "no schedule");
  EXPECT_EQ(rows[0][1], "error while sending request: \"quoted\"");
  EXPECT_EQ(rows[0][2], "Ligue 1");

  // An absent value and an empty string must stay distinct: the first is stored as NULL, the
  // second as an empty text.
  l.Error = std::nullopt;
  l.Trace = "";
  ASSERT_EQ(*postgres::UpdateLeague(l), 1);
  rows = Db().Query("SELECT error, trace FROM mainapp_league WHERE id = 1");
  EXPECT_FALSE(rows[0][0].has_value());
  EXPECT_EQ(rows[0][1], "");
}

TEST_F(LeagueStoreTest, UpdateOfADeletedLeagueAffectsNothing) {
  // Taken while the row still exists, so the update later works from an outdated copy.
  auto leagues = ListById();
  ASSERT_EQ(leagues.count(2), 1U);
  Db().Exec("DELETE FROM mainapp_league WHERE id = 2");
  leagues[2]->Error = "late";
  auto updated = postgres::UpdateLeague(*leagues[2]);
  ASSERT_TRUE(updated.ok()) << updated.error().message;
  // A missing row is no error: the call succeeds and the count of 0 is how the caller learns of
  // it.
  EXPECT_EQ(*updated, 0);
}

TEST_F(LeagueStoreTest, UpdateRefusedByTheServerGivesItsError) {
  // A row whose error is null passes, because the comparison then gives null and a CHECK rejects
  // only false. The 12 characters of "far too long" break the limit.
  Db().Exec("ALTER TABLE mainapp_league ADD CONSTRAINT short_error CHECK (length(error) < 5)");
  match::League l;
  l.Id = 1;
  l.Error = "far too long";
  auto updated = postgres::UpdateLeague(l);
  ASSERT_FALSE(updated.ok());
  ASSERT_TRUE(updated.error().server.has_value());
  // 23514 is PostgreSQL's code for a check violation. Server fields are present here because the
  // server itself refused the statement.
  EXPECT_EQ(updated.error().server->sqlState, "23514");
}

}  // namespace
}  // namespace storetest
