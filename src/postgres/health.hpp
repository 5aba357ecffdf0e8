#pragma once

#include "match/records.hpp"
#include "utils/result.hpp"
#include "utils/text.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the catalogue tells about the jobs' last runs, read in one read-only transaction. Times
// are texts in UTC, "2026-12-20T10:00:00Z".
namespace postgres {

// A league with an error recorded. The schedule job writes the error of a failed run and keeps
// it until the next failure, so it may be old: its current schedule page tells.
struct FailedLeague {
  std::int64_t Id = 0;
  utils::OptionalString Name;
  utils::OptionalString ScheduleUrl;
  utils::OptionalString Error;
  utils::OptionalString Trace;
};

// A news row whose enrichment failed: its error is set, to a label other than the unknown link
// host's (a page without a profile is recorded, not failed).
struct FailedNews {
  std::int64_t Id = 0;
  std::int64_t SourceId = 0;
  utils::OptionalString SourceName;
  std::string Link;
  utils::OptionalString Published;
  utils::OptionalString Error;
  utils::OptionalString Trace;
};

// The fields that the stored news of one link host carry, over the news published within the
// window: how many rows, and of them how many have each field.
struct FieldCoverage {
  utils::OptionalString Host;  // absent for links that are no URL
  std::int64_t News = 0;
  std::int64_t Teaser = 0;
  std::int64_t Paragraphs = 0;  // content
  std::int64_t Author = 0;
  // Tags other than the sport's own name alone, which the job gives a page that has none.
  std::int64_t Tags = 0;
};

// News items of one source that were stored but never enriched: no teaser, no paragraphs and no
// redirect. The table keeps no time of insertion, so the window is read on the publication date;
// items without one are counted apart.
struct UnenrichedNews {
  std::int64_t SourceId = 0;
  utils::OptionalString SourceName;  // absent when the source row is gone
  std::int64_t Dated = 0;            // published within the window
  std::int64_t Undated = 0;          // without a publication date
  utils::OptionalString OldestPublished;
};

// A source none of whose news items was published within the window.
struct QuietSource {
  std::int64_t Id = 0;
  utils::OptionalString Name;
  utils::OptionalString FeedUrl;
  std::int64_t News = 0;                  // items stored, of any date
  utils::OptionalString LatestPublished;  // absent when no item has a date
};

// The matches stored for one league. Match rows keep no time of their last write, so the newest
// is told by its kick-off and by its id, the ids growing with each insert.
struct LeagueMatches {
  std::int64_t Id = 0;
  utils::OptionalString Name;
  std::int64_t Matches = 0;
  utils::OptionalString LatestKickOff;
  utils::OptionalInt NewestMatchId;
};

struct CatalogueHealth {
  std::vector<FailedLeague> failedLeagues;
  std::vector<FailedNews> failedNews;
  std::vector<UnenrichedNews> unenrichedNews;
  std::vector<FieldCoverage> fieldCoverage;
  std::vector<QuietSource> quietSources;
  std::vector<LeagueMatches> leagueMatches;
};

// The reports over the last `days` days, each ordered by id (the coverage by host), in one
// snapshot.
utils::Result<CatalogueHealth> ReadCatalogueHealth(std::int64_t days);

// What a check of the live sites fetches, per site host in the order asked.
struct ProbeTargets {
  // The link of the newest news item (by id) on each article host; a host without any is absent.
  std::vector<std::pair<std::string, std::string>> newestLinks;
  // Up to the number asked of the leagues whose schedule page is on each schedule host, the
  // newest ids first, as the schedule job reads them.
  std::vector<std::pair<std::string, std::vector<std::unique_ptr<match::League>>>> leagues;
};

// Reads the targets in one snapshot; a host is a URL's host part, port included, compared byte
// for byte as the jobs compare it.
utils::Result<ProbeTargets> ReadProbeTargets(const std::vector<std::string>& articleHosts,
                                             const std::vector<std::string>& scheduleHosts,
                                             std::int64_t leaguesPerHost);

}  // namespace postgres
