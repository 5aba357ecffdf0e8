#pragma once

#include "metrics/site_counts.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// What a run did, counted by any thread without a lock: each count is one relaxed atomic, read
// once at the end of the run (or after a fatal line) for the metrics file.
namespace metrics {

enum class Counter {
  sourcesRead,         // feeds read
  newsAdded,           // news items inserted
  newsEnriched,        // news items written back after enrichment from their page
  newsUnknownHost,     // enriched items whose link is on a host without a page profile
  leagues,             // leagues taken by a worker
  leaguesFailed,       // leagues whose error state was written
  matchesWritten,      // matches upserted, one "New match" line each
  fixtureRowsLeftOut,  // fixture rows without both team names, not stored
  pagesFetched,        // page fetches that gave a document
  pageFetchRetries,    // page fetches tried again after a transport failure
  count,               // not a counter: how many there are, which sizes the tables of counts
};
inline constexpr std::size_t counterCount = static_cast<std::size_t>(Counter::count);

// Where a page fetch failed, after the fetcher's three error texts.
enum class FetchStage {
  building,  // "error while building request: ..."
  sending,   // "error while sending request: ..."
  parsing,   // "error while parsing response: ..."
  count,     // not a stage: how many there are
};
inline constexpr std::size_t fetchStageCount = static_cast<std::size_t>(FetchStage::count);

void Add(Counter counter, std::uint64_t n = 1);
void AddFetchFailure(FetchStage stage);

// The counts at one moment.
struct Counts {
  std::array<std::uint64_t, counterCount> counters{};
  std::array<std::uint64_t, fetchStageCount> fetchFailures{};
  SiteCounts sites;

  std::uint64_t& operator[](Counter c) { return counters[static_cast<std::size_t>(c)]; }
  std::uint64_t operator[](Counter c) const { return counters[static_cast<std::size_t>(c)]; }
  std::uint64_t& operator[](FetchStage s) { return fetchFailures[static_cast<std::size_t>(s)]; }
  std::uint64_t operator[](FetchStage s) const { return fetchFailures[static_cast<std::size_t>(s)]; }
};

// The process's counts so far; other threads may go on counting meanwhile.
Counts Read();

}  // namespace metrics
