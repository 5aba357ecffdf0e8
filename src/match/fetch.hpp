#pragma once

#include "match/records.hpp"
#include "utils/result.hpp"

#include <string>
#include <vector>

// The two operations that fetch schedule pages; pages.hpp reads what they fetch.
namespace match {

// The league's schedule pages, in the order the schedule page lists them; fails with the fetch
// or URL error, "unknown source url : ...", "ajax-container url not found" or the error of a
// number of the page that does not convert. The league is only read; each source refers to it.
utils::Result<std::vector<source>> ListSources(League& league);

// The fixture rows of one page of the live-score site; moves the source's date and the league's
// match-day counters. Fails with the fetch error, "unexpected source url ..." or "unexpected
// error while parsing date : ..." for a date row that does not parse.
utils::Result<std::vector<Match>> GetMatches(source& s);

// The address that GetMatches fetches for s, or "unexpected source url ..." for a page that is
// not one of the live-score site.
utils::Result<std::string> WeekPageAddress(const source& s);

}  // namespace match
