#include "match/fetch.hpp"

#include "match/pages.hpp"
#include "requests/fetcher.hpp"
#include "sites/score_site.hpp"
#include "tz/zone.hpp"
#include "url/url.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

// The pages are read in source_pages.cpp and fixture_rows.cpp.
namespace match {

utils::Result<std::vector<source>> ListSources(League& league) {
  if (!league.ScheduleUrl) {
    return std::vector<source>();
  }
  // The page is fetched before its URL is looked at, so an unknown host is fetched too.
  auto page = requests::GetDocumentFromURL(*league.ScheduleUrl);
  if (!page) {
    return std::move(page).error();
  }
  return SourcesFromPage(league, *league.ScheduleUrl, *page);
}

utils::Result<std::string> WeekPageAddress(const source& s) {
  std::string address = url::TextForm(s.URL);
  if (s.URL.host != sites::ScoreSite().site.host) {
    return utils::Error(fmt::format("unexpected source url {}", address));
  }
  return address;
}

utils::Result<std::vector<Match>> GetMatches(source& s) {
  auto address = WeekPageAddress(s);
  if (!address) {
    return std::move(address).error();
  }
  auto page = requests::GetDocumentFromURL(*address);
  if (!page) {
    return std::move(page).error();
  }
  return TryMatchesFromPage(s, *page, tz::Local());
}

}  // namespace match
