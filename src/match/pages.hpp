#pragma once

#include "html/document.hpp"
#include "match/records.hpp"
#include "tz/zone.hpp"
#include "utils/datetime.hpp"
#include "utils/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The reading of fetched schedule pages, apart from the fetch itself.
namespace match {

// The sources of a fetched schedule page: the URL is parsed and its host picks the layout. A
// week's year or number, or a round's match day, that does not convert fails the whole page
// with the conversion's error ("error while converting '...' to int : ...").
utils::Result<std::vector<source>> SourcesFromPage(League& league, const std::string& scheduleUrl,
                                                   const html::Document& page);

// The match day of a round label such as "12e Journée", absent when the label names none; fails
// when its run of digits does not fit 64 bits.
utils::Result<std::optional<std::int64_t>> MatchDayOfLabel(std::string_view label);

// The fixtures of a fetched page of the live-score site, with kick-off abbreviations resolved in
// the given local zone. A date row that does not parse fails the whole page with "unexpected
// error while parsing date : ..." (the rows before it are dropped too).
utils::Result<std::vector<Match>> TryMatchesFromPage(source& s, const html::Document& page,
                                                     const tz::Zone& local);

// Whether a fixture row's match names both teams, which the job needs to store it: a row without
// them (a row of column titles, a cell left empty) gives a match that the job leaves out.
bool HasBothTeams(const Match& m);

// "Saturday 12 October 2019" (names in any letter case) to midnight UTC of that date.
utils::Result<utils::DateTime> ParseDateRow(std::string_view text);

// "2019-10-12 20:45 CEST" to the instant, the abbreviation resolved in the local zone.
utils::Result<utils::DateTime> ParseStartText(std::string_view text, const tz::Zone& local);

}  // namespace match
