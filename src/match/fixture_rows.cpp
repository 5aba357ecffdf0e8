#include "match/pages.hpp"
#include "match/records.hpp"
#include "sites/score_site.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace match {
namespace {

// The team name of a cell: trimmed, then one trailing mark of the site cut off.
std::string teamName(const html::Element& row, const html::Selector& cell, char mark) {
  std::string name = utils::Trim(html::Text(row.FindAll(cell)));
  if (!name.empty() && name.back() == mark) {
    name.pop_back();
  }
  return name;
}

// The trace of a fixture row without a link names the selector that found none.
std::string missingLinkTrace(const html::Selector& selector) {
  return fmt::format("unable to find href attribute for element '{}'", selector.Text());
}

void fail(Match& m, std::string_view error, std::string_view trace) {
  m.Error = utils::StringPointer(error);
  m.Trace = utils::StringPointer(trace);
}

// Numbers the league's matches into match days of MatchesByMatchDay matches, in reading order.
void numberMatch(Match& m, League& league) {
  if (m.Round || m.MatchDay || !league.MatchDays || !league.MatchesByMatchDay) {
    return;
  }
  const std::int64_t perMatchDay = *league.MatchesByMatchDay;
  if (perMatchDay == 0) {
    return;  // no size of a match day: the matches stay unnumbered
  }
  if (league.currentMatchDayId == 0) {
    ++league.currentMatchDay;
  }
  m.MatchDay = league.currentMatchDay;
  m.MatchDayId = league.currentMatchDayId;
  // The remainder takes the sign of the dividend, so a negative size acts as its magnitude.
  league.currentMatchDayId = (league.currentMatchDayId + 1) % perMatchDay;
}

// The kick-off of a fixture row on the day of the last date row above it, or why there is none.
utils::Result<utils::DateTime> kickOffOf(const source& s, const html::Element& row,
                                         const sites::ScoreSiteLayout& layout, const tz::Zone& local) {
  std::string kickOff = utils::Trim(html::Text(row.FindAll(layout.kickOff)));
  if (kickOff == layout.unknownKickOff) {
    kickOff = layout.unknownKickOffAs;
  }
  if (!s.currentDate) {
    return utils::Error("no date row before this fixture row");
  }
  const utils::CivilTime day = utils::ToCivil(s.currentDate->unixSeconds, 0);
  std::string startText = fmt::format("{:04}-{:02}-{:02} ", day.year, day.month, day.day);
  startText.append(kickOff).append(" ").append(layout.kickOffZone);
  return ParseStartText(startText, local);
}

// A row whose kick-off does not parse (a postponed or cancelled match, "Reporté") is still a
// match when it names both teams: it keeps its teams, its link and its place in the match-day
// numbering, so that it is stored, and the run that reads its new kick-off later finds the same
// row by the sign. A row without both names (a row of column titles) gets no Names at all, so
// that no team with an empty name is ever made of it.
Match fixtureRow(source& s, const html::Element& row, const sites::ScoreSiteLayout& layout,
                 const tz::Zone& local) {
  League& league = *s.League;
  auto home = std::make_shared<Team>();
  auto away = std::make_shared<Team>();
  home->Gender = league.Gender;
  away->Gender = league.Gender;
  Match m = NewMatch(&league, home, away, std::make_shared<Player>(), std::make_shared<Player>(), s.round,
                     s.matchDay, 0);

  auto start = kickOffOf(s, row, layout, local);
  if (start) {
    m.StartDate = std::move(*start);
  } else {
    fail(m, "parse date error", start.error().message);
  }
  std::string homeName = teamName(row, layout.homeTeam, layout.teamNameMark);
  std::string awayName = teamName(row, layout.awayTeam, layout.teamNameMark);
  if (homeName.empty() || awayName.empty()) {
    if (!m.Error) {
      fail(m, "missing team name", "a fixture row without both team names");
    }
    return m;
  }
  home->Names = std::map<std::string, std::string>{{std::string(layout.site.host), std::move(homeName)}};
  away->Names = std::map<std::string, std::string>{{std::string(layout.site.host), std::move(awayName)}};

  const std::optional<std::string> href =
      html::AttrOfFirst(row.FindAll(layout.matchLink), layout.matchLinkAttribute);
  if (!href) {
    if (!m.Error) {
      fail(m, "unable to find href attr", missingLinkTrace(layout.matchLink));
    }
    return m;
  }
  // The href is taken as a plain path on the source's site; its query and fragment get escaped.
  url::Url matchUrl;
  matchUrl.scheme = s.URL.scheme;
  matchUrl.host = s.URL.host;
  matchUrl.path = *href;
  m.BaseUrl = utils::StringPointer(url::TextForm(matchUrl));
  numberMatch(m, league);
  return m;
}

}  // namespace

utils::Result<std::vector<Match>> TryMatchesFromPage(source& s, const html::Document& page,
                                                     const tz::Zone& local) {
  const sites::ScoreSiteLayout& layout = sites::ScoreSite();
  std::vector<Match> matches;
  for (const html::Element& row : page.FindAll(layout.row)) {
    const std::vector<html::Element> headers = row.FindAll(layout.dateHeader);
    if (headers.size() != 1) {
      matches.push_back(fixtureRow(s, row, layout, local));
      continue;
    }
    // A date row: every fixture row below it takes its date.
    auto date = ParseDateRow(utils::EnglishDateString(headers.front().Text()));
    if (!date) {
      return utils::Error(fmt::format("unexpected error while parsing date : {}", date.error().message));
    }
    s.currentDate = std::move(*date);
  }
  return matches;
}

bool HasBothTeams(const Match& m) {
  return m.TeamHome && m.TeamAway && m.TeamHome->Names && m.TeamAway->Names;
}

}  // namespace match
