/*
 * Keeps the process's per-site tallies in three tables of atomics, indexed by site slot and then
 * by enum value. SiteOf turns a host into a slot, the Add functions count into it from any thread,
 * and ReadSites copies the tables into plain numbers. Nothing sets them back to zero.
 */
#include "metrics/site_counts.hpp"

#include <atomic>

namespace metrics {
namespace {

// Constant-initialised like the other counters; relaxed, as only the totals matter.
std::array<std::array<std::atomic<std::uint64_t>, siteCounterCount>, siteSlots> siteCounters{};
std::array<std::array<std::atomic<std::uint64_t>, statusClassCount>, siteSlots> responses{};
std::array<std::array<std::atomic<std::uint64_t>, articleFieldCount>, siteSlots> fieldsFound{};

template <std::size_t N>
void readInto(const std::array<std::array<std::atomic<std::uint64_t>, N>, siteSlots>& from,
              std::array<std::array<std::uint64_t, N>, siteSlots>& to) {
  // Each cell is loaded on its own, so a copy taken while workers count may mix moments.
  for (std::size_t site = 0; site < siteSlots; ++site) {
    for (std::size_t i = 0; i < N; ++i) {
      to[site][i] = from[site][i].load(std::memory_order_relaxed);
    }
  }
}

// The class of a status code is its hundreds less two.
static_assert(static_cast<std::size_t>(StatusClass::success) == 0 &&
              static_cast<std::size_t>(StatusClass::serverError) == 3);

}  // namespace

std::size_t SiteOf(std::string_view host) {
  for (std::size_t site = 0; site < sites::siteList.size(); ++site) {
    if (sites::siteList[site].host == host) {
      return site;
    }
  }
  return otherSite;
}

bool OwnsItsHost(std::size_t site) {
  // otherSite is tested first because it lies one past the list, where at() would throw.
  return site == otherSite || SiteOf(sites::siteList.at(site).host) == site;
}

std::string_view SiteLabel(std::size_t site) {
  return site < sites::siteList.size() ? sites::siteList[site].host : "other";
}

void AddForSite(SiteCounter counter, std::size_t site) {
  // at() throws for a slot beyond otherSite; the counter is not checked, so SiteCounter::count
  // must not be passed.
  siteCounters.at(site)[static_cast<std::size_t>(counter)].fetch_add(1, std::memory_order_relaxed);
}

void AddResponse(std::size_t site, long status) {
  if (status < 200 || status > 599) {
    return;
  }
  // 204 gives 0 and 404 gives 2; the range test above keeps the index within 0 to 3.
  responses.at(site)[static_cast<std::size_t>(status / 100 - 2)].fetch_add(1, std::memory_order_relaxed);
}

void AddFieldFound(std::size_t site, ArticleField field) {
  fieldsFound.at(site)[static_cast<std::size_t>(field)].fetch_add(1, std::memory_order_relaxed);
}

SiteCounts ReadSites() {
  SiteCounts out;
  readInto(siteCounters, out.counters);
  readInto(responses, out.responses);
  readInto(fieldsFound, out.fields);
  return out;
}

}  // namespace metrics
