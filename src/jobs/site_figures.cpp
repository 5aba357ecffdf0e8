#include "jobs/site_figures.hpp"

#include "jobs/jobs.hpp"
#include "metrics/counters.hpp"
#include "sites/article_profiles.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"
#include "url/url.hpp"

#include <string>

namespace jobs {
namespace {

std::size_t siteOfAddress(const std::string& address) {
  const utils::Result<url::Url> parsed = url::Parse(address);
  return parsed ? metrics::SiteOf(parsed->host) : metrics::otherSite;
}

void setField(metrics::SiteReadings& site, metrics::ArticleField field, bool read) {
  site.articleFields[static_cast<std::size_t>(field)] = read;
}

}  // namespace

metrics::SiteDescription SitesRead() {
  metrics::SiteDescription readings{};
  for (const sites::ArticleProfile& profile : sites::ArticleProfiles()) {
    metrics::SiteReadings& site = readings[metrics::SiteOf(profile.site.host)];
    // The first profile of a host reads its pages, as sites::ArticleProfileOf finds it.
    if (site.articles) {
      continue;
    }
    site.articles = true;
    setField(site, metrics::ArticleField::teaser, profile.teaser.has_value());
    setField(site, metrics::ArticleField::paragraphs, profile.paragraphs.has_value());
    setField(site, metrics::ArticleField::author, profile.author.has_value());
    setField(site, metrics::ArticleField::tags, profile.tags.has_value());
  }
  // Only the live-score site's week pages are read for fixtures; the portals' rounds are listed.
  metrics::SiteReadings& score = readings[metrics::SiteOf(sites::ScoreSite().site.host)];
  score.leaguePages = true;
  score.weekPages = true;
  for (const sites::SiteHost& portal : sites::RoundsDropDown().sites) {
    readings[metrics::SiteOf(portal.host)].leaguePages = true;
  }
  return readings;
}

// Every item written back from its page counts as enriched, an unknown host also under its own
// name; an item whose page could not be had counts as a failure alone. A new outcome fails the
// build here until it is counted.
void countArticle(const news::News& record, news::Enrichment outcome, const news::PageFields& fields) {
  switch (outcome) {
    case news::Enrichment::enriched: {
      metrics::Add(metrics::Counter::newsEnriched);
      const std::size_t site = siteOfAddress(record.Link);
      metrics::AddForSite(metrics::SiteCounter::articlesRead, site);
      const bool found[] = {fields.teaser, fields.paragraphs, fields.author, fields.tags};
      static_assert(std::size(found) == metrics::articleFieldCount);
      for (std::size_t field = 0; field < metrics::articleFieldCount; ++field) {
        if (found[field]) {
          metrics::AddFieldFound(site, static_cast<metrics::ArticleField>(field));
        }
      }
      return;
    }
    case news::Enrichment::unknownHost:
      metrics::Add(metrics::Counter::newsEnriched);
      metrics::Add(metrics::Counter::newsUnknownHost);
      return;
    case news::Enrichment::linkFailed:
    case news::Enrichment::pageFailed:
      metrics::AddForSite(metrics::SiteCounter::newsEnrichFailures, siteOfAddress(record.Link));
      return;
  }
}

void countFailedSource(const news::Source& source) {
  metrics::AddForSite(metrics::SiteCounter::sourcesFailed, siteOfAddress(source.FeedUrl));
}

void countLeaguePage(const match::League& league, const utils::Result<std::vector<match::source>>& sources) {
  // A league without a schedule page fetched nothing.
  if (!league.ScheduleUrl || !sources) {
    return;
  }
  const std::size_t site = siteOfAddress(*league.ScheduleUrl);
  metrics::AddForSite(metrics::SiteCounter::schedulePagesRead, site);
  if (sources->empty()) {
    metrics::AddForSite(metrics::SiteCounter::schedulePagesWithoutSources, site);
  }
}

void countWeekPage(const match::source& page, const std::vector<match::Match>& matches) {
  const std::size_t site = metrics::SiteOf(page.URL.host);
  metrics::AddForSite(metrics::SiteCounter::weekPagesRead, site);
  if (matches.empty()) {
    metrics::AddForSite(metrics::SiteCounter::weekPagesWithoutFixtures, site);
  }
}

}  // namespace jobs
