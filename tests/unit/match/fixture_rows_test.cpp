/*
 * Follows schedule pages from HTML to match records. TryMatchesFromPage walks the rows of a parsed
 * page and carries two kinds of state from row to row: the current date, kept in the source, and
 * the match-day counters, kept in the league. Pages of one league must therefore be read in order,
 * and a test that wants numbering from the start needs a fresh League. Saved pages cover whole
 * weeks, while small inline tables isolate single rules. The last test covers the address that is
 * derived from a source.
 */
#include "match/fetch.hpp"
#include "match/pages.hpp"
#include "settings.hpp"
#include "utils/datetime.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::int64_t utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0) {
  return utils::FromCivil(utils::CivilTime{y, mo, d, h, mi, 0}, 0);
}

// Binary mode hands the parser the bytes as they were saved. A missing file is reported by name,
// and the reading then goes on with no bytes.
html::Document fixture(const std::string& name) {
  std::ifstream in(std::string(SPORTSCRAPE_FIXTURES) + "/schedule/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return html::Document::Parse(bytes.str()).value();
}

tz::Zone system(const char* name) {
  auto z = tz::Zone::LoadFile(std::string("/usr/share/zoneinfo/") + name);
  EXPECT_TRUE(z.ok()) << z.error().message;
  return z.ok() ? std::move(*z) : tz::Zone::Utc();
}

// Gives the absolute address expected in BaseUrl; the path is added as it stands, so it must
// already be escaped.
std::string site(const std::string& path) {
  return std::string("https://") + settings::scoreSiteHost + path;
}

// The query and the round are empty and the match day is 0, so numbering is left to the league's
// counters. The league goes in by address, which lets several sources advance the same counters.
match::source week(match::League& league, const char* path) {
  return match::newSource(&league, "https", settings::scoreSiteHost, path, "", "", 0);
}

// The matches of a page whose date rows all parse.
std::vector<match::Match> matchesOf(match::source& s, const html::Document& page, const tz::Zone& zone) {
  utils::Result<std::vector<match::Match>> matches = match::TryMatchesFromPage(s, page, zone);
  EXPECT_TRUE(matches.ok()) << matches.error().message;
  // After a failure the caller gets an empty list, so its checks on the size fail too instead of
  // reading a missing value.
  return matches.ok() ? std::move(*matches) : std::vector<match::Match>();
}

// The fields of a read match that the rules decide.
struct Want {
  std::optional<std::int64_t> start;  // UTC instant
  const char* home = nullptr;         // nullptr: no Names
  const char* away = nullptr;
  const char* baseUrl = nullptr;  // nullptr: absent
  // This also decides whether a Trace is expected: a match has one exactly when it has an error.
  const char* error = nullptr;    // nullptr: absent
  // A part of the Trace, searched for only when given.
  const char* trace = nullptr;
  std::optional<std::int64_t> matchDay;
  std::optional<std::int64_t> matchDayId;
};

// An ASSERT leaves only this function, so the caller's loop goes on to the next match; the index
// in the trace tells which one failed.
void expectMatch(const match::Match& m, const Want& w, std::size_t i) {
  SCOPED_TRACE(testing::Message() << "match " << i);
  // Presence is compared first because the value is dereferenced below.
  ASSERT_EQ(m.StartDate.has_value(), w.start.has_value());
  if (w.start) {
    // Only the instant is compared here; offset and zone name are checked in separate tests.
    EXPECT_EQ(m.StartDate->unixSeconds, *w.start);
  }
  for (const auto& [team, name] :
       {std::pair{m.TeamHome.get(), w.home}, std::pair{m.TeamAway.get(), w.away}}) {
    ASSERT_NE(team, nullptr);
    if (name == nullptr) {
      EXPECT_FALSE(team->Names);
    } else {
      // The map must hold exactly one name, filed under the host of the site.
      EXPECT_EQ(team->Names, (std::map<std::string, std::string>{{settings::scoreSiteHost, name}}));
    }
  }
  EXPECT_EQ(m.BaseUrl, w.baseUrl ? utils::OptionalString(w.baseUrl) : std::nullopt);
  EXPECT_EQ(m.Error, w.error ? utils::OptionalString(w.error) : std::nullopt);
  EXPECT_EQ(m.Trace.has_value(), w.error != nullptr);
  if (w.trace != nullptr && m.Trace) {
    EXPECT_NE(m.Trace->find(w.trace), std::string::npos) << *m.Trace;
  }
  EXPECT_EQ(m.MatchDay, w.matchDay);
  EXPECT_EQ(m.MatchDayId, w.matchDayId);
}

// GoogleTest builds a new object for each test, so the league's counters start at zero each time.
// Two matches per match day make a few rows enough to cross from one day to the next.
class LeagueWeeks : public testing::Test {
 protected:
  LeagueWeeks() {
    league_.Gender = 1;
    league_.MatchDays = 38;
    league_.MatchesByMatchDay = 2;
  }
  match::League league_;
  tz::Zone paris_ = system("Europe/Paris");
};

// Two weekly pages of one league, read in order: the match-day numbering runs across both.
TEST_F(LeagueWeeks, ReadsEveryFixtureRowAndNumbersAcrossPages) {
  match::source first = week(league_, "/football/ligue-1/2021-01/");
  match::source second = week(league_, "/football/ligue-1/2021-02/");
  // The first page has to be read before the second, since the second continues the counters that
  // the first leaves in the league.
  const std::vector<match::Match> a = matchesOf(first, fixture("score_week_2021_01.html"), paris_);
  const std::vector<match::Match> b = matchesOf(second, fixture("score_week_2021_02.html"), paris_);

  const std::string lens = site("/match/ligue-1/lens-lorient-3412.html");
  const std::string nice = site("/match/ligue-1/nice-monaco-3413.html");
  const std::string lyon = site("/match/ligue-1/lyon-marseille-3414.html");
  // The "?" and "#" of this href are expected in escaped form, as parts of the path rather than as
  // the start of a query or a fragment.
  const std::string psg = site("/match/psg-brest%3Fid=5%23direct");
  const std::string angers = site("/match/ligue-1/angers-bordeaux-3420.html");
  const std::string lille = site("/match/ligue-1/lille-montpellier-3421.html");
  // With two matches a day the numbered rows run 1/0, 1/1, 2/0, 2/1. The row with the unreadable
  // kick-off takes 2/0, but the column titles and the row without a link take no number, so the
  // row after the latter gets 2/1. The expected hours are two less than those on the page, because
  // CEST is read at +02:00 even in January.
  const Want wantA[] = {
      // The column titles come before any date row.
      {std::nullopt, nullptr, nullptr, nullptr, "parse date error", "no date row", std::nullopt,
       std::nullopt},
      {utc(2021, 1, 9, 11), "RC Lens", "FC Lorient", lens.c_str(), nullptr, nullptr, 1, 0},
      // The placeholder time is midnight; of two "*" one stays.
      {utc(2021, 1, 8, 22), "OGC Nice", "AS Monaco*", nice.c_str(), nullptr, nullptr, 1, 1},
      // A kick-off that does not parse: the match keeps its teams, its link and its number.
      {std::nullopt, "Olympique Lyonnais", "Olympique de Marseille", lyon.c_str(), "parse date error",
       "20h45", 2, 0},
      {utc(2021, 1, 10, 13), "Stade Rennais", "FC Nantes", nullptr, "unable to find href attr",
       "unable to find href attribute for element '.lm3 a'", std::nullopt, std::nullopt},
      // A one-digit hour; the blank before the "*" stays; a relative href with query and fragment.
      {utc(2021, 1, 10, 7, 5), "Paris SG ", "Stade Brestois 29", psg.c_str(), nullptr, nullptr, 2, 1},
  };
  // The first page ended on the last place of day 2, so this one opens day 3.
  const Want wantB[] = {
      {utc(2021, 1, 13, 17), "Angers SCO", "Girondins de Bordeaux", angers.c_str(), nullptr, nullptr, 3, 0},
      {utc(2021, 1, 13, 19), "LOSC Lille", "Montpellier HSC", lille.c_str(), nullptr, nullptr, 3, 1},
  };
  ASSERT_EQ(a.size(), std::size(wantA));
  ASSERT_EQ(b.size(), std::size(wantB));
  for (std::size_t i = 0; i < a.size(); ++i) {
    expectMatch(a[i], wantA[i], i);
  }
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The index runs on across the pages: 6 in a failure message is the first match of the second
    // page.
    expectMatch(b[i], wantB[i], a.size() + i);
  }
  // Six numbered matches fill three days. The place has already wrapped to 0, but the day goes up
  // only when the next match takes that place.
  EXPECT_EQ(league_.currentMatchDay, 3);
  EXPECT_EQ(league_.currentMatchDayId, 0);
  // Each source keeps the last date row of its own page, as midnight UTC.
  EXPECT_EQ(first.currentDate, (utils::DateTime{utc(2021, 1, 10), 0, 0, "UTC"}));
  EXPECT_EQ(second.currentDate, (utils::DateTime{utc(2021, 1, 13), 0, 0, "UTC"}));
}

TEST_F(LeagueWeeks, GivesEveryMatchTheLeagueAndFreshTeams) {
  match::source first = week(league_, "/football/ligue-1/2021-01/");
  const std::vector<match::Match> matches = matchesOf(first, fixture("score_week_2021_01.html"), paris_);
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(matches.empty());
  for (const match::Match& m : matches) {
    EXPECT_EQ(m.League, &league_);
    EXPECT_EQ(m.TeamHome->Gender, 1);
    EXPECT_EQ(m.TeamAway->Gender, 1);
    // The pointers are compared, so home and away must be two separate objects even in rows that
    // name no team.
    EXPECT_NE(m.TeamHome, m.TeamAway);
    // Players are present in each match as well, with Id 0.
    ASSERT_TRUE(m.PlayerHome && m.PlayerAway);
    EXPECT_EQ(m.PlayerHome->Id, 0);
    EXPECT_EQ(m.PlayerAway->Id, 0);
    EXPECT_FALSE(m.Round);
    EXPECT_FALSE(m.Leg);
  }
  // The kick-off is read at +02:00 in winter too, and expressed in the local zone of that instant.
  EXPECT_EQ(matches[1].StartDate, (utils::DateTime{utc(2021, 1, 9, 11), 0, 3600, "CET"}));
}

// The same 13:00 kick-off that Paris reads as 11:00 UTC is 13:00 UTC here: the zone has no "CEST",
// so the offset is 0 and the written name is kept.
TEST_F(LeagueWeeks, AHostInUtcReadsKickOffsAtZero) {
  match::source first = week(league_, "/football/ligue-1/2021-01/");
  const tz::Zone utcZone = system("UTC");
  const std::vector<match::Match> matches = matchesOf(first, fixture("score_week_2021_01.html"), utcZone);
  ASSERT_GE(matches.size(), 2u);
  EXPECT_EQ(matches[1].StartDate, (utils::DateTime{utc(2021, 1, 9, 13), 0, 0, "CEST"}));
}

// The page has four matches that can take a number. With three per day they become 1/0, 1/1, 1/2
// and 2/0. A negative count works like its positive twin, while zero or a missing count leaves the
// matches unnumbered.
TEST_F(LeagueWeeks, NumbersOnlyWhenBothCountsArePresentAndUsable) {
  struct Case {
    utils::OptionalInt matchDays;
    utils::OptionalInt perMatchDay;
    std::vector<std::pair<std::int64_t, std::int64_t>> numbers;  // of the four matches with teams and a link
  };
  const Case cases[] = {
      {38, 2, {{1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {38, 3, {{1, 0}, {1, 1}, {1, 2}, {2, 0}}},
      {38, 1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {38, -1, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {38, -2, {{1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {0, 2, {{1, 0}, {1, 1}, {2, 0}, {2, 1}}},  // only the presence of MatchDays counts
      {std::nullopt, 2, {}},
      {38, std::nullopt, {}},
      {38, 0, {}},
  };
  for (const Case& c : cases) {
    // A new league for each case, since counters left by the case before would shift the numbers.
    match::League l;
    l.MatchDays = c.matchDays;
    l.MatchesByMatchDay = c.perMatchDay;
    match::source s = week(l, "/football/ligue-1/2021-01/");
    std::vector<std::pair<std::int64_t, std::int64_t>> numbers;
    for (const match::Match& m : matchesOf(s, fixture("score_week_2021_01.html"), paris_)) {
      // Day and place come together or not at all when the source itself gives neither a round nor
      // a match day.
      EXPECT_EQ(m.MatchDay.has_value(), m.MatchDayId.has_value());
      if (m.MatchDay) {
        numbers.emplace_back(*m.MatchDay, *m.MatchDayId);
      }
    }
    // -99 only marks a missing count in the failure message.
    EXPECT_EQ(numbers, c.numbers) << (c.perMatchDay ? *c.perMatchDay : -99);
  }
}

// The round is trimmed, so "  Finale " is stored as "Finale", and its matches get neither day nor
// place. A match day given by the source goes to each match as it is, without a place. Neither
// page may move the league's own counter, which must still be 0 at the end.
TEST_F(LeagueWeeks, APageRoundOrMatchDayStopsTheNumbering) {
  match::source finale =
      match::newSource(&league_, "https", settings::scoreSiteHost, "/f", "", "  Finale ", 0);
  match::source day = match::newSource(&league_, "https", settings::scoreSiteHost, "/d", "", "", 7);
  for (const match::Match& m : matchesOf(finale, fixture("score_week_2021_02.html"), paris_)) {
    EXPECT_EQ(m.Round, "Finale");
    EXPECT_FALSE(m.MatchDay);
    EXPECT_FALSE(m.MatchDayId);
  }
  for (const match::Match& m : matchesOf(day, fixture("score_week_2021_02.html"), paris_)) {
    EXPECT_EQ(m.MatchDay, 7);
    EXPECT_FALSE(m.MatchDayId);
  }
  EXPECT_EQ(league_.currentMatchDay, 0);
}

// The second page does have a row, but its table lacks the id "livescore" that the other inline
// pages carry, so it gives neither a match nor a date.
TEST(TryMatchesFromPage, APageWithoutRowsGivesNoMatch) {
  match::League league;
  match::source s = week(league, "/x");
  const tz::Zone zone = tz::Zone::Utc();
  EXPECT_TRUE(
      matchesOf(s, html::Document::Parse("<p>Aucun match cette semaine.</p><table></table>").value(), zone)
          .empty());
  EXPECT_TRUE(
      matchesOf(s, html::Document::Parse("<table><tr><td>x</td></tr></table>").value(), zone).empty());
  EXPECT_FALSE(s.currentDate);
}

// An empty href resolves to the root of the site and is not an error. A link without the attribute
// is one, which is why the two rows differ only in that.
TEST(TryMatchesFromPage, AnEmptyHrefIsAPathOfItsOwn) {
  const std::string teams = "<span class=lm3_eq1>A</span><span class=lm3_eq2>B</span>";
  match::League league;
  match::source s = week(league, "/x");
  const auto matches =
      matchesOf(s,
                html::Document::Parse("<table id=livescore><tr><th>Lundi 01 Mars 2021</th></tr>"
                                      "<tr><td class=lm1>18:00</td><td class=lm3><a href=''>" +
                                      teams +
                                      "</a><a href='/b'>b</a></td></tr>"
                                      "<tr><td class=lm1>18:00</td><td class=lm3><a>" +
                                      teams + "</a><a href='/b'>b</a></td></tr></table>")
                    .value(),
                tz::Zone::Utc());
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].BaseUrl, site("/"));
  // Only the first link counts, even when a later one has the attribute.
  EXPECT_EQ(matches[1].Error, "unable to find href attr");
}

// A row whose kick-off does not parse, or that lacks a team name, never stops the page. Its match
// keeps both teams when the row names them (the job stores it, without a start), and has no team
// names at all otherwise (the job leaves it out): no team is ever made with an empty name.
TEST(TryMatchesFromPage, AnUnreadableRowKeepsItsTeamsOnlyWhenItNamesBoth) {
  struct Case {
    const char* name;
    std::string row;  // inside the table, after a date row
    bool start;
    const char* error;
    const char* trace;  // a part of it
    // Decides more than the names: the link, the place in the match day and the number of the
    // following row depend on it too.
    bool teams;
  };
  // Complete teams and link, shared by the cases in which only the kick-off is wrong.
  const std::string teams =
      "<td class=lm3><a href='/m/x'><span class=lm3_eq1>Lens</span> - <span "
      "class=lm3_eq2>Lille</span></a></td>";
  // The trace of the title row shows the text that was tried: the date, an empty time and "CEST",
  // hence the two blanks. The home name " * " is empty once its star and blanks are gone, so it
  // counts as missing. That row has two faults, and the error about the kick-off is the one
  // reported.
  const Case cases[] = {
      {"postponed", "<td class=lm1>Reporté</td>" + teams, false, "parse date error", "Reporté", true},
      {"cancelled", "<td class=lm1>Annulé</td>" + teams, false, "parse date error", "Annulé", true},
      {"no such hour", "<td class=lm1>25:99</td>" + teams, false, "parse date error", "25:99", true},
      {"column titles", "<th>Heure</th><th>Match</th><th>Score</th>", false, "parse date error",
       "2021-10-09  CEST", false},
      {"no away team",
       "<td class=lm1>15:00</td><td class=lm3><a href='/m/x'><span class=lm3_eq1>Lens</span></a></td>", true,
       "missing team name", "both team names", false},
      {"blank home team",
       "<td class=lm1>Reporté</td><td class=lm3><a href='/m/x'><span class=lm3_eq1> * </span>"
       "<span class=lm3_eq2>Lille</span></a></td>",
       false, "parse date error", "Reporté", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    match::League league;
    league.MatchDays = 38;
    // Ten places a day keep both rows in the same match day, so the second row's place shows
    // whether the first one used any.
    league.MatchesByMatchDay = 10;
    match::source s = week(league, "/x");
    const auto matches =
        matchesOf(s,
                  html::Document::Parse(
                      "<table id=livescore><tr><th>Samedi 09 Octobre 2021</th></tr><tr>" + c.row +
                      "</tr><tr><td class=lm1>17:00</td><td class=lm3><a href='/m/y'>"
                      "<span class=lm3_eq1>Nice</span><span class=lm3_eq2>Brest</span></a></td></tr></table>")
                      .value(),
                  tz::Zone::Utc());
    ASSERT_EQ(matches.size(), 2u);
    const match::Match& m = matches[0];
    EXPECT_EQ(m.StartDate.has_value(), c.start);
    EXPECT_EQ(m.Error, c.error);
    ASSERT_TRUE(m.Trace.has_value());
    EXPECT_NE(m.Trace->find(c.trace), std::string::npos) << *m.Trace;
    EXPECT_EQ(match::HasBothTeams(m), c.teams);
    EXPECT_EQ(m.TeamHome->Names.has_value(), c.teams);
    EXPECT_EQ(m.TeamAway->Names.has_value(), c.teams);
    // A stored match has its link and its place among the match day's matches; the row after it
    // is read as usual.
    EXPECT_EQ(m.BaseUrl.has_value(), c.teams);
    EXPECT_EQ(m.MatchDayId, c.teams ? utils::OptionalInt(0) : std::nullopt);
    // Place 1 means that the row before was counted; 0 means that it was passed over.
    EXPECT_EQ(matches[1].MatchDayId, c.teams ? 1 : 0);
    EXPECT_TRUE(match::HasBothTeams(matches[1]));
    EXPECT_FALSE(matches[1].Error.has_value());
  }
}

// A date row that does not parse fails the whole page, the rows read before it included: the job
// records the failure on the league and the command that shows a week page reports it.
TEST(TryMatchesFromPage, ADateRowThatDoesNotParseFailsThePage) {
  // The texts break the layout in the day's digits, by extra text, by a line feed or a no-break
  // space, by a date that does not exist, or by holding no date at all. A lone th cell is taken as
  // a date row even when it is empty, unlike the title row with three of them in the test above.
  for (const char* row :
       {"Samedi 9 Janvier 2021", "Samedi 09 Janvier 2021 à 21h00", "Samedi\n09 Janvier 2021",
        "Samedi&nbsp;09 Janvier 2021", "Samedi 30 Février 2021", "Semaine 1", ""}) {
    SCOPED_TRACE(row);
    match::League league;
    league.MatchDays = 38;
    league.MatchesByMatchDay = 2;
    match::source s = week(league, "/x");
    // Called directly and not through matchesOf, which would report the expected error as a test
    // failure. The page opens with a good date and a complete match, so something had been read
    // before the bad row.
    const auto matches = match::TryMatchesFromPage(
        s,
        html::Document::Parse(std::string("<table id=livescore><tr><th>Samedi 09 Janvier 2021</th></tr>"
                                          "<tr><td class=lm1>18:00</td><td class=lm3><a href='/m'>"
                                          "<span class=lm3_eq1>A</span><span class=lm3_eq2>B</span></a></td>"
                                          "</tr><tr><th>") +
                              row + "</th></tr></table>")
            .value(),
        tz::Zone::Utc());
    ASSERT_FALSE(matches.ok());
    // Only the start of the message is fixed; what follows may vary with the row.
    EXPECT_EQ(matches.error().message.rfind("unexpected error while parsing date : ", 0), 0u)
        << matches.error().message;
  }
}

TEST(TryMatchesFromPage, APageThatParsesGivesWhatTheJobReads) {
  match::League league;
  match::source s = week(league, "/x");
  const auto matches = match::TryMatchesFromPage(
      s,
      html::Document::Parse("<table id=livescore><tr><th>Samedi 09 Janvier 2021</th></tr>"
                            "<tr><td class=lm1>18:00</td><td class=lm3><a href='/m'>"
                            "<span class=lm3_eq1>A</span><span class=lm3_eq2>B</span></a></td></tr></table>")
          .value(),
      tz::Zone::Utc());
  ASSERT_TRUE(matches.ok()) << matches.error().message;
  ASSERT_EQ(matches->size(), 1u);
  // In UTC the name "CEST" has no offset of its own, so 18:00 on the page is 18:00 UTC.
  EXPECT_EQ((*matches)[0].StartDate->unixSeconds, utc(2021, 1, 9, 18));
  EXPECT_EQ((*matches)[0].BaseUrl, site("/m"));
}

// A blank in the path is escaped as %20 and the query follows after "?". The host must match in
// full: the right name with a port added is refused just like another host, and the error quotes
// the whole address.
TEST(WeekPageAddress, OnlyPagesOfTheLiveScoreSiteHaveOne) {
  match::League league;
  struct Case {
    match::source s;
    std::string want;  // the address, or the error
    bool ok;
  };
  const std::vector<Case> cases = {
      {week(league, "/ligue-1/2021-01/"), site("/ligue-1/2021-01/"), true},
      {match::newSource(&league, "https", settings::scoreSiteHost, "/a b", "x=1", "", 0), site("/a%20b?x=1"),
       true},
      {match::newSource(&league, "https", settings::portalHost, "/ajax", "roundid=3", "", 0),
       std::string("unexpected source url https://") + settings::portalHost + "/ajax?roundid=3", false},
      {match::newSource(&league, "https", std::string(settings::scoreSiteHost) + ":8443", "/w", "", "", 0),
       std::string("unexpected source url https://") + settings::scoreSiteHost + ":8443/w", false},
  };
  for (const Case& c : cases) {
    const auto address = match::WeekPageAddress(c.s);
    ASSERT_EQ(address.ok(), c.ok) << c.want;
    // A result holds either the address or the error, so the expression reads the side that the
    // check above has confirmed.
    EXPECT_EQ(c.ok ? *address : address.error().message, c.want);
  }
}

}  // namespace
