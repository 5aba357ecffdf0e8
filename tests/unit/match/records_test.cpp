/*
 * Checks how NewMatch and newSource turn plain arguments into records. NewMatch is where blanks
 * are trimmed and where empty or zero arguments become absent fields; newSource stores what it is
 * given, so a source may carry an untrimmed round and a match day of 0. URL escaping happens later
 * still, when the text form is built.
 */
#include "match/records.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct NewMatchCase {
  const char* round = nullptr;
  std::int64_t matchDay = 0;
  std::int64_t leg = 0;
  utils::OptionalString wantRound;
  utils::OptionalInt wantMatchDay;
  utils::OptionalInt wantLeg;
};

// Zero means absent for match day and leg, while negative numbers are kept. Whether a round exists
// is decided before trimming: "" gives no round, but three blanks give a round that is empty.
// Trimming also removes no-break spaces at both ends and leaves inner double blanks alone.
TEST(NewMatch, OptionalFieldsFollowZeroAndEmpty) {
  const NewMatchCase cases[] = {
      {"", 0, 0, std::nullopt, std::nullopt, std::nullopt},
      {" Finale ", 0, 0, "Finale", std::nullopt, std::nullopt},
      {"   ", 0, 0, "", std::nullopt, std::nullopt},
      {"\xC2\xA0Quarts de finale\xC2\xA0", 0, 0, "Quarts de finale", std::nullopt, std::nullopt},
      {"Groupe A  1", 0, 0, "Groupe A  1", std::nullopt, std::nullopt},
      {"", 12, 2, std::nullopt, 12, 2},
      {"", -3, -1, std::nullopt, -3, -1},
  };
  for (const NewMatchCase& c : cases) {
    // Null references are accepted here, which lets the cases deal with the three optional fields
    // alone.
    const match::Match m =
        match::NewMatch(nullptr, nullptr, nullptr, nullptr, nullptr, c.round, c.matchDay, c.leg);
    EXPECT_EQ(m.Round, c.wantRound) << c.round;
    EXPECT_EQ(m.MatchDay, c.wantMatchDay) << c.matchDay;
    EXPECT_EQ(m.Leg, c.wantLeg) << c.leg;
  }
}

TEST(NewMatch, StoresTheReferencesAndLeavesTheRestEmpty) {
  match::League league;
  auto home = std::make_shared<match::Team>();
  auto away = std::make_shared<match::Team>();
  auto playerHome = std::make_shared<match::Player>();
  auto playerAway = std::make_shared<match::Player>();
  // The shared pointers are compared by address below, so the match must refer to these very
  // objects and not to copies of them.
  const match::Match m = match::NewMatch(&league, home, away, playerHome, playerAway, "", 0, 0);
  EXPECT_EQ(m.League, &league);
  EXPECT_EQ(m.TeamHome, home);
  EXPECT_EQ(m.TeamAway, away);
  EXPECT_EQ(m.PlayerHome, playerHome);
  EXPECT_EQ(m.PlayerAway, playerAway);
  EXPECT_EQ(m.Id, 0);
  EXPECT_FALSE(m.MatchDayId);
  EXPECT_FALSE(m.StartDate);
  EXPECT_FALSE(m.BaseUrl);
  EXPECT_FALSE(m.Error);
  EXPECT_FALSE(m.Trace);
}

// Page reading counts on from these values, and its first numbered match gets day 1, index 0.
TEST(League, StartsWithBothCountersAtZero) {
  const match::League league;
  EXPECT_EQ(league.currentMatchDay, 0);
  EXPECT_EQ(league.currentMatchDayId, 0);
}

TEST(NewSource, StoresItsArgumentsUnchanged) {
  match::League league;
  const match::source s = match::newSource(&league, "https", "www.sports-portal.example", "/ajax/compétition",
                                           "a=1&roundid=%C3%A9", " Quarts de finale ", 0);
  EXPECT_EQ(s.League, &league);
  EXPECT_EQ(s.URL.scheme, "https");
  EXPECT_EQ(s.URL.host, "www.sports-portal.example");
  EXPECT_EQ(s.URL.path, "/ajax/compétition");
  EXPECT_EQ(s.URL.rawQuery, "a=1&roundid=%C3%A9");
  EXPECT_TRUE(s.URL.user.empty());
  EXPECT_TRUE(s.URL.fragment.empty());
  EXPECT_EQ(s.round, " Quarts de finale ");
  EXPECT_EQ(s.matchDay, 0);
  EXPECT_FALSE(s.currentDate);
  // The path is stored unescaped and escaped only in the text form; the query stays as given.
  EXPECT_EQ(url::TextForm(s.URL),
            "https://www.sports-portal.example/ajax/comp%C3%A9tition?a=1&roundid=%C3%A9");

  // The path has no leading slash, and the text form puts one between host and path. A lone
  // percent sign is escaped as %25.
  const match::source week =
      match::newSource(&league, "https", "www.scores.example", "football/100%", "", "", 7);
  EXPECT_EQ(week.matchDay, 7);
  EXPECT_EQ(url::TextForm(week.URL), "https://www.scores.example/football/100%25");
}

}  // namespace
