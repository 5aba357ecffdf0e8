#pragma once

#include "support/services.hpp"

#include <string>

// A farm of pages per site, for the per-site figures of whole runs and for the check of the live
// sites: pages that a site's markup gives in full, pages that give nothing, block pages, league
// pages with and without their list of weeks or rounds, week pages with and without fixtures.
namespace support {

// Where the farm's pages are: paths on the fixture sites.
// On each site with an article profile: its page of tests/fixtures/articles/, whose selectors all
// match; a page that matches none; a 403 block page.
inline constexpr const char* farmFullArticle = "/farm/full.html";
inline constexpr const char* farmBareArticle = "/farm/bare.html";
inline constexpr const char* farmBlockedArticle = "/farm/blocked.html";
// On the live-score site: a league page that lists two weeks, the first with two fixtures, the
// second (farmEmptyWeek) with a date row and no fixture; a league page without a week selector;
// a 503 block page; a league page whose only week is farmEmptyWeek.
inline constexpr const char* farmWeeksLeague = "/farm/ligue/";
inline constexpr const char* farmEmptyWeek = "/farm/ligue/2021-41/";
inline constexpr const char* farmNoWeeksLeague = "/farm/sans-semaines/";
inline constexpr const char* farmBlockedLeague = "/farm/bloquee/";
inline constexpr const char* farmEmptyWeekLeague = "/farm/semaine-vide/";
// On the live-score site, its league page of tests/fixtures/schedule/ (three weeks) and its
// first week page, at the paths that the page's selector names.
inline constexpr const char* farmFixtureLeague = "/football/ligue-1/";
inline constexpr const char* farmFixtureWeek = "/football/ligue-1/2020-34/";
// On the portal: its league page that lists rounds, one with the request address and no round,
// one without the request address.
inline constexpr const char* farmRoundsLeague = "/farm/journees/";
inline constexpr const char* farmNoRoundsLeague = "/farm/sans-journees/";
inline constexpr const char* farmNoAddressLeague = "/farm/sans-adresse/";
// On the sports daily: an article page whose body is cut off halfway.
inline constexpr const char* farmCutArticle = "/farm/cut.html";

// Serves the farm's pages on the fixture sites (behind the proxy, the feed on the direct port),
// for a test that writes a catalogue of its own.
//
// The feed "farm" lists, in this order, on each site with an article profile its full, bare and
// block pages; then on the sports daily a 503 page (/farm/unavailable.html) and a redirect to an
// ftp address, which the fetch refuses (/farm/ftp.html); on the portal a 302 without Location,
// which is the page (/farm/moved.html); and a page of a host of no site
// (www.elsewhere.example/farm/article.html). The cut article, the league page whose only week is
// empty and the fixture league are in no feed and no catalogue of ServeSiteFarm.
void ServeFarmPages(FakeWeb& web);

// Serves the farm's pages and lists its feeds and leagues in the catalogue, which must hold the
// sport 1 (as JobTest leaves it). Served again after a reset of the schema, it lists the same
// rows again.
//
// News: the feed "farm"; a second feed, "absent", is not served.
//
// Schedule: league 11 is farmWeeksLeague, 12 farmNoWeeksLeague and 13 farmBlockedLeague on the
// live-score site. League 14, on the portal, lists its rounds, which the job does not read (its
// first one fails the league); league 15 is farmNoRoundsLeague and 16 farmNoAddressLeague (it
// fails). League 17 is on a host of no site (it fails).
void ServeSiteFarm(FakeWeb& web, PostgresServer& pg);

}  // namespace support
