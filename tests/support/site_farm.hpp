#pragma once

#include "support/services.hpp"

#include <string>

// A farm of pages per site for the per-site figures of whole runs: pages that a site's markup
// gives in full, pages that give nothing, block pages, league pages with and without their list
// of weeks or rounds, week pages with and without fixtures.
namespace support {

// Serves the farm's pages on the fixture sites (behind the proxy, the feeds on the direct port)
// and lists its feeds and leagues in the catalogue, which must hold the sport 1 (as JobTest
// leaves it). Served again after a reset of the schema, it lists the same rows again.
//
// News: the feed "farm" lists, in this order, on each site with an article profile its page of
// tests/fixtures/articles/, whose selectors all match (/farm/full.html), a page that matches
// none (/farm/bare.html) and a 403 block page (/farm/blocked.html); then on the sports daily a
// 503 page (/farm/unavailable.html) and a redirect to an ftp address, which the fetch refuses
// (/farm/ftp.html); on the portal a 302 without Location, which is the page (/farm/moved.html);
// and a page of a host of no site (www.elsewhere.example/farm/article.html). A second feed,
// "absent", is not served.
//
// Schedule: league 11, on the live-score site, lists two weeks: one with two fixtures, one with a
// date row and no fixture. League 12's page on the live-score site has no week selector, and
// league 13's is a 503 block page. League 14, on the portal, lists its rounds, which the job does
// not read (its first one fails the league); league 15's page on the portal has the request
// address and no round, and league 16's no request address (it fails). League 17 is on a host of
// no site (it fails).
void ServeSiteFarm(FakeWeb& web, PostgresServer& pg);

}  // namespace support
