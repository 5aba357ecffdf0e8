#include "metrics/counters.hpp"

#include <atomic>

namespace metrics {
namespace {

// Constant-initialised, so they exist before main and need no allocation at any time. Only the
// totals matter, never the order of the increments against other memory: relaxed is enough.
std::array<std::atomic<std::uint64_t>, counterCount> counters{};
std::array<std::atomic<std::uint64_t>, fetchStageCount> fetchFailures{};

}  // namespace

void Add(Counter counter, std::uint64_t n) {
  counters[static_cast<std::size_t>(counter)].fetch_add(n, std::memory_order_relaxed);
}

void AddFetchFailure(FetchStage stage) {
  fetchFailures[static_cast<std::size_t>(stage)].fetch_add(1, std::memory_order_relaxed);
}

Counts Read() {
  Counts out;
  for (std::size_t i = 0; i < counterCount; ++i) {
    out.counters[i] = counters[i].load(std::memory_order_relaxed);
  }
  for (std::size_t i = 0; i < fetchStageCount; ++i) {
    out.fetchFailures[i] = fetchFailures[i].load(std::memory_order_relaxed);
  }
  out.sites = ReadSites();
  return out;
}

}  // namespace metrics
