// Weekly fixture tables of the live-score site: date rows, fixture rows and match-day numbering.
// The first byte picks the league's numbering settings, the rest is the page.
#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "match/pages.hpp"
#include "match/records.hpp"
#include "sites/score_site.hpp"
#include "tz/zone.hpp"
#include "utils/result.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sizes of a match day as leagues hold them, the odd ones included.
constexpr std::int64_t matchDaySizes[] = {1, 2, 3, 10, 0, -1, -3, std::numeric_limits<std::int64_t>::max()};

// Decodes the settings byte. Bit 0 sets the number of match days, bit 1 lets bits 2 to 4 pick an
// entry of matchDaySizes, and bit 5 sets the gender; a field whose bit is clear stays unset. For
// example 0x0F gives 38 match days and index (15 >> 2) & 7 = 3, so 10 matches a day and no gender.
match::League leagueFor(std::uint8_t settingsByte) {
  match::League league;
  league.Id = 7;
  league.Sport = std::make_shared<match::Sport>(match::Sport{1, "Football", "football"});
  league.Country = std::make_shared<match::Country>(match::Country{1});
  league.Name = "Ligue 1";
  league.CleanName = "ligue-1";
  if (settingsByte & 1) {
    league.MatchDays = 38;
  }
  if (settingsByte & 2) {
    league.MatchesByMatchDay = matchDaySizes[(settingsByte >> 2) & 7];
  }
  if (settingsByte & 32) {
    league.Gender = 1;
  }
  return league;
}

// One object for the whole process: checkMatches recognises the UTC pass by this address, so a
// copy of the zone would silently skip its checks.
const tz::Zone& utcZone() {
  static const tz::Zone zone = tz::Zone::Utc();
  return zone;
}

// Replays the numbering over the rows with counters of its own and compares each step with what
// the reader stored. It needs the very league and zone objects that the reading used, since both
// are compared by address.
void checkMatches(const match::League& league, const std::vector<match::Match>& matches,
                  const tz::Zone& zone) {
  const std::string siteHost(sites::ScoreSite().site.host);
  const std::string siteRoot = "https://" + siteHost + "/";
  std::int64_t expectedDay = 0;
  std::int64_t expectedId = 0;
  const std::int64_t perDay = league.MatchesByMatchDay.value_or(0);
  // A size of zero counts as no numbering, which also keeps the remainder at the end of the loop
  // from dividing by zero.
  const bool numbered = league.MatchDays && perDay != 0;
  for (const match::Match& m : matches) {
    fuzz::Check(m.League == &league && m.TeamHome && m.TeamAway && m.PlayerHome && m.PlayerAway,
                "a match refers to its league, teams and players");
    fuzz::Check(m.TeamHome->Gender == league.Gender && m.TeamAway->Gender == league.Gender,
                "teams take the league's gender");
    fuzz::Check(!m.Round && !m.Leg, "a live-score page gives no round and no leg");
    const bool teams = match::HasBothTeams(m);
    // The || makes a row with just one named team fail, because HasBothTeams would then be false.
    fuzz::Check(teams == (m.TeamHome->Names || m.TeamAway->Names), "a row names both teams or neither");
    if (teams) {
      for (const match::Team* team : {m.TeamHome.get(), m.TeamAway.get()}) {
        fuzz::Check(team->Names->size() == 1 && team->Names->count(siteHost) == 1 &&
                        !team->Names->at(siteHost).empty(),
                    "a team has a name on the live-score site");
      }
    }
    // An unset Error compares unequal to the text, so a row without an error, or with a different
    // one, counts as dated.
    const bool dated = m.Error != "parse date error";
    fuzz::Check(dated == m.StartDate.has_value(), "a row has its start unless its date failed");
    if (m.StartDate) {
      fuzz::Check(m.StartDate->nanoseconds == 0, "a start has no fraction of a second");
      if (&zone == &utcZone()) {
        fuzz::Check(m.StartDate->unixSeconds % 60 == 0 && m.StartDate->offsetSeconds == 0 &&
                        m.StartDate->zoneName == "CEST",
                    "a zone without CEST reads the time at UTC under that name");
      }
    }
    // Leaving the loop early here and in the next branch keeps the counters still: a row without
    // both teams or without a link uses up no number.
    if (!teams) {
      fuzz::Check(m.Error && m.Trace && !m.BaseUrl && !m.MatchDay && !m.MatchDayId,
                  "a row without both teams has its error and nothing to store");
      fuzz::Check(!dated || *m.Error == "missing team name", "a dated row without both teams says so");
      continue;
    }
    if (!m.BaseUrl) {
      fuzz::Check(m.Error && m.Trace && !m.MatchDay && !m.MatchDayId,
                  "a row without a link has its error and no match day");
      fuzz::Check(!dated || *m.Error == "unable to find href attr", "a dated row without a link says so");
      continue;
    }
    // A failed date does not end the checks: such a row still takes its place in the numbering
    // below.
    fuzz::Check(dated == !m.Error && dated == !m.Trace, "a row with teams and a link fails only by its date");
    fuzz::Check(m.BaseUrl->starts_with(siteRoot), "a match's page is on the live-score site");
    if (!numbered) {
      fuzz::Check(!m.MatchDay && !m.MatchDayId, "a league without match-day sizes numbers nothing");
      continue;
    }
    // Id 0 opens a new day, so the first numbered match falls on day 1.
    if (expectedId == 0) {
      ++expectedDay;
    }
    fuzz::Check(m.MatchDay == expectedDay && m.MatchDayId == expectedId,
                "matches are numbered in reading order");
    // With a size of 3 the matches run (1,0), (1,1), (1,2), (2,0). A negative size counts the same
    // way, as the remainder takes the sign of the dividend: 1 % -3 is 1 and 3 % -3 is 0.
    expectedId = (expectedId + 1) % perDay;
  }
  // The league holds the id of the next match: after four matches of size 3 it stands at day 2, id
  // 1. Without numbering both counters stay at 0.
  fuzz::Check(league.currentMatchDay == expectedDay && league.currentMatchDayId == expectedId,
              "the league's counters follow the numbered matches");
}

const tz::Zone& centralEurope() {
  // Read from the host's database when it has one; without it the UTC zone stands in.
  static const tz::Zone zone = tz::ReadTz("Europe/Paris").zone;
  return zone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // A page past the parser's caps is a fetch error, which html_document checks.
  const utils::Result<html::Document> parsed = html::Document::Parse(fuzz::Bytes(data + 1, size - 1));
  if (!parsed) {
    return 0;
  }
  const html::Document& page = *parsed;
  const sites::ScoreSiteLayout& layout = sites::ScoreSite();
  std::size_t fixtureRows = 0;
  for (const html::Element& row : page.FindAll(layout.row)) {
    // Only a row with exactly one date header is a date row; one with none, or with two or more,
    // counts as a fixture.
    fixtureRows += row.FindAll(layout.dateHeader).size() != 1 ? 1 : 0;
  }

  // UTC has to come first: a date row that fails must fail in this first pass, and the check below
  // treats a failure that shows up only in the second zone as broken.
  for (const tz::Zone* zone : {&utcZone(), &centralEurope()}) {
    // A fresh league for each pass, because reading a page moves its counters and checkMatches
    // expects them to have started at 0.
    match::League league = leagueFor(data[0]);
    match::source s = match::newSource(&league, "https", std::string(layout.site.host),
                                       "/football/france/ligue-1/2021-01/", "", "", 0);
    // A date row that does not parse fails the whole page, as it fails the league's page in the
    // job; nothing else does.
    const utils::Result<std::vector<match::Match>> matches = match::TryMatchesFromPage(s, page, *zone);
    if (!matches) {
      fuzz::Check(zone == &utcZone(), "a date row reads alike in every zone");
      fuzz::Check(matches.error().message.starts_with("unexpected error while parsing date : "),
                  "only a date row stops the reading of a page");
      return 0;
    }
    fuzz::Check(matches->size() == fixtureRows, "one match per fixture row");
    checkMatches(league, *matches, *zone);
  }
  return 0;
}
