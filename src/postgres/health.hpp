#pragma once

#include "utils/result.hpp"
#include "utils/text.hpp"

#include <cstdint>
#include <string>
#include <vector>

// What the catalogue tells about the jobs' last runs, read in one read-only transaction. Times
// are texts in UTC, "2026-12-20T10:00:00Z".
namespace postgres {

// A league whose pages failed in a schedule run.
struct FailedLeague {
  std::int64_t Id = 0;
  utils::OptionalString Name;
  utils::OptionalString Error;
  utils::OptionalString Trace;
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
  std::vector<UnenrichedNews> unenrichedNews;
  std::vector<QuietSource> quietSources;
  std::vector<LeagueMatches> leagueMatches;
};

// The four reports over the last `days` days, each ordered by id, in one snapshot.
utils::Result<CatalogueHealth> ReadCatalogueHealth(std::int64_t days);

}  // namespace postgres
