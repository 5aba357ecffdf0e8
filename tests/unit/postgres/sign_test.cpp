/*
 * Checks the digest made for a match. signInput joins six fields with "/": league id, home and
 * away team ids, home and away player ids, and round; matchSign gives the SHA-256 of that text in
 * hex. The helpers concatWS and sha256Hex are tested first on their own. Texts and digests are
 * pinned exactly, so a change to the order, the separator or the handling of absent fields shows
 * up here.
 */
#include "postgres/sign.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace postgres {
namespace {

struct ConcatCase {
  std::vector<SignValue> values;
  const char* separator;
  const char* joined;
};

class ConcatWSTest : public testing::TestWithParam<ConcatCase> {};

// An absent value still keeps its place, unlike in SQL's concat_ws, which skips NULL: -7, absent
// and "a/b" give "-7//a/b". A separator inside a value is not escaped.
TEST_P(ConcatWSTest, JoinsTextsOfTheValues) {
  EXPECT_EQ(concatWS(GetParam().values, GetParam().separator), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ConcatWSTest,
    testing::Values(
        ConcatCase{{}, "/", ""}, ConcatCase{{SignValue()}, "/", ""},
        ConcatCase{{SignValue(), SignValue()}, "/", "/"},
        ConcatCase{{SignValue(std::int64_t{12})}, "/", "12"},
        ConcatCase{{SignValue(std::int64_t{-7}), SignValue(), SignValue(std::string("a/b"))}, "/", "-7//a/b"},
        ConcatCase{{SignValue(std::string("x")), SignValue(std::string(""))}, ", ", "x, "},
        ConcatCase{{SignValue(std::int64_t{1}), SignValue(std::int64_t{2})}, "", "12"}));

TEST(Sha256HexTest, MatchesKnownDigests) {
  // Reference digests from sha256sum.
  EXPECT_EQ(*sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // This is the text signInput gives for teams 34 and 56 without a round, so the same digest
  // returns in the match test below.
  EXPECT_EQ(*sha256Hex("12/34/56///"), "b34b325ea8fd2d345c29e192852a43b031b437e3517fafacc175679125f86da7");
}

class MatchSignTest : public testing::Test {
 protected:
  match::Match Fixture(std::int64_t home, std::int64_t away, utils::OptionalString round) {
    match::Match m;
    // The match holds a plain pointer to the test object's league, so it must not outlive the
    // test.
    m.League = &league_;
    m.TeamHome = std::make_shared<match::Team>();
    m.TeamHome->Id = home;
    m.TeamAway = std::make_shared<match::Team>();
    m.TeamAway->Id = away;
    // The players exist but keep their default id, which signInput writes as an empty field.
    m.PlayerHome = std::make_shared<match::Player>();
    m.PlayerAway = std::make_shared<match::Player>();
    m.Round = std::move(round);
    return m;
  }
  void SetUp() override { league_.Id = 12; }
  match::League league_;
};

TEST_F(MatchSignTest, SixFieldsWithAbsentPlayersAndRoundEmpty) {
  const match::Match m = Fixture(34, 56, std::nullopt);
  EXPECT_EQ(signInput(m), "12/34/56///");
  EXPECT_EQ(*matchSign(m), "b34b325ea8fd2d345c29e192852a43b031b437e3517fafacc175679125f86da7");
}

TEST_F(MatchSignTest, TeamIdZeroLeavesItsFieldEmptyAndRoundIsTheLastField) {
  // Id 0 counts as absent, but its separator stays, so the away team remains the third field.
  const match::Match m = Fixture(0, 56, "Finale");
  EXPECT_EQ(signInput(m), "12//56///Finale");
  EXPECT_EQ(*matchSign(m), "d86e59cf5c1ce620a52c81488e1018a2215835fea5234cda7b23b113b138023d");
}

TEST_F(MatchSignTest, OnlyLeagueTeamsPlayersAndRoundCount) {
  match::Match a = Fixture(34, 56, "Finale");
  match::Match b = Fixture(34, 56, "Finale");
  // None of these four fields enters the text, so both digests stay equal.
  b.MatchDay = 3;
  b.Leg = 2;
  b.MatchDayId = 1;
  b.BaseUrl = "https://www.scores.example/m/1";
  EXPECT_EQ(*matchSign(a), *matchSign(b));

  // Each Fixture call makes its own players, so this changes b alone. The 9 lands in the fifth
  // field, after the empty home player.
  b.PlayerAway->Id = 9;
  EXPECT_EQ(signInput(b), "12/34/56//9/Finale");
  EXPECT_NE(*matchSign(a), *matchSign(b));
  // A present but empty round writes the same field as an absent one.
  EXPECT_EQ(signInput(Fixture(34, 56, "")), signInput(Fixture(34, 56, std::nullopt)));
}

}  // namespace
}  // namespace postgres
