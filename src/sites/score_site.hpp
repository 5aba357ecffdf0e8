#pragma once

#include "html/document.hpp"
#include "sites/site_hosts.hpp"

#include <optional>
#include <string_view>

namespace sites {

// The live-score site. Its league pages list the weeks of a season in a selector whose options
// hold the path of each week's page; a week's page is one table of date rows (a single header
// cell holding a French date) and fixture rows below them.
struct ScoreSiteLayout {
  SiteHost site;

  // The week selector of a league page; each option's attribute holds its week's path.
  html::Selector weekOption;
  std::string_view weekPathAttribute;

  // The fixture table of a week page: its rows, and the header cell that makes a date row when
  // a row has exactly one.
  html::Selector row;
  html::Selector dateHeader;
  // Inside a fixture row: the kick-off cell, the two team cells and the link to the match's page.
  html::Selector kickOff;
  html::Selector homeTeam;
  html::Selector awayTeam;
  html::Selector matchLink;
  std::string_view matchLinkAttribute;

  // What the site shows in place of a kick-off time that is not fixed yet, and the time read
  // in its place.
  std::string_view unknownKickOff;
  std::string_view unknownKickOffAs;
  // The zone abbreviation that the site's kick-off times are written in.
  std::string_view kickOffZone;
  // The mark that the site may put after a team name; one is cut off.
  char teamNameMark;
};

// The layout, built on first use so that each selector is compiled a single time.
const ScoreSiteLayout& ScoreSite();

// The year and the week that a week option's value names, as texts for the decimal conversion.
struct WeekTexts {
  std::string_view year;
  std::string_view week;
};

// Reads a week option's value "/<sport>/<league>/<year>-<week>/": its fourth "/" field, split at
// "-" into the year and the week. Absent when the value names no week: fewer than four fields,
// or a fourth field without "-" that is a decimal number. Any other fourth field without "-"
// comes back whole as the year with an empty week, so that the conversion of the year refuses it.
std::optional<WeekTexts> WeekOfOption(std::string_view value);

}  // namespace sites
