#pragma once

#include "sites/site_table.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The figures of a run per site, counted as the other counts are: a fixed array per family, one
// slot for each site of the build's list and one for every other host, so that a worker adds to
// a relaxed atomic without a lock and without a look-up beyond a few string compares.
namespace metrics {

// A site of the figures is the index of its host in sites::siteList; otherSite stands for every
// host that no site of the build has. Two settings that hold one host are one site, the first.
inline constexpr std::size_t otherSite = sites::siteList.size();
inline constexpr std::size_t siteSlots = sites::siteList.size() + 1;

// The site of a URL's host part, port included, compared byte for byte as the jobs compare it.
std::size_t SiteOf(std::string_view host);
// Whether site is the first slot of its host, the one that SiteOf gives: a second setting with
// the same host has no samples of its own.
bool OwnsItsHost(std::size_t site);
// The value of the site label: the configured host, or "other".
std::string_view SiteLabel(std::size_t site);

enum class SiteCounter {
  articlesRead,                 // article pages that the profile of their host read
  newsEnrichFailures,           // news items stored with the failure of their link or page
  sourcesFailed,                // feeds that could not be fetched or read, each ending its source
  schedulePagesRead,            // league pages read without error
  schedulePagesWithoutSources,  // of those, the pages from which no week or round page came
  weekPagesRead,                // week and round pages read without error
  weekPagesWithoutFixtures,     // of those, the pages without a fixture row
  count,                        // not a counter: how many there are
};
inline constexpr std::size_t siteCounterCount = static_cast<std::size_t>(SiteCounter::count);

// The class of the status code of a page's last answer, after the redirects.
enum class StatusClass {
  success,      // 2xx
  redirection,  // 3xx: a redirect without a usable Location, taken as the page
  clientError,  // 4xx: 403 and 429 are the usual block pages
  serverError,  // 5xx
  count,        // not a class: how many there are
};
inline constexpr std::size_t statusClassCount = static_cast<std::size_t>(StatusClass::count);

// The fields of an article page that a profile reads.
enum class ArticleField {
  teaser,
  paragraphs,
  author,
  tags,
  count,  // not a field: how many there are
};
inline constexpr std::size_t articleFieldCount = static_cast<std::size_t>(ArticleField::count);

// What the jobs read of one site, which decides the samples of the file: a family is written for
// the sites that have such pages to read, so that a field that no profile reads or a league page
// that no layout reads is no sample that stays at zero for ever.
struct SiteReadings {
  bool articles = false;                                // an article profile reads its pages
  std::array<bool, articleFieldCount> articleFields{};  // the fields that this profile reads
  bool leaguePages = false;                             // a layout reads its league pages
  bool weekPages = false;                               // its week or round pages are read for fixtures
};
using SiteDescription = std::array<SiteReadings, siteSlots>;

void AddForSite(SiteCounter counter, std::size_t site);
// Counts a page answered with this status code; a code outside 200 to 599 is counted nowhere.
void AddResponse(std::size_t site, long status);
void AddFieldFound(std::size_t site, ArticleField field);

// The per-site counts at one moment.
struct SiteCounts {
  std::array<std::array<std::uint64_t, siteCounterCount>, siteSlots> counters{};
  std::array<std::array<std::uint64_t, statusClassCount>, siteSlots> responses{};
  std::array<std::array<std::uint64_t, articleFieldCount>, siteSlots> fields{};

  std::uint64_t& operator()(SiteCounter c, std::size_t site) {
    return counters.at(site)[static_cast<std::size_t>(c)];
  }
  std::uint64_t operator()(SiteCounter c, std::size_t site) const {
    return counters.at(site)[static_cast<std::size_t>(c)];
  }
  std::uint64_t& operator()(StatusClass c, std::size_t site) {
    return responses.at(site)[static_cast<std::size_t>(c)];
  }
  std::uint64_t operator()(StatusClass c, std::size_t site) const {
    return responses.at(site)[static_cast<std::size_t>(c)];
  }
  std::uint64_t& operator()(ArticleField f, std::size_t site) {
    return fields.at(site)[static_cast<std::size_t>(f)];
  }
  std::uint64_t operator()(ArticleField f, std::size_t site) const {
    return fields.at(site)[static_cast<std::size_t>(f)];
  }
};

// The process's per-site counts so far; other threads may go on counting meanwhile.
SiteCounts ReadSites();

}  // namespace metrics
