#include "bench/bound.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

namespace bench {
namespace {

// The times at which each worker is free again; the earliest first.
using FreeTimes = std::priority_queue<double, std::vector<double>, std::greater<>>;

FreeTimes idleWorkers(int workers) {
  FreeTimes free;
  for (int i = 0; i < workers; ++i) {
    free.push(0.0);
  }
  return free;
}

double lastFree(FreeTimes free) {
  double end = 0.0;
  while (!free.empty()) {
    end = std::max(end, free.top());
    free.pop();
  }
  return end;
}

// The producer at time `now` hands one record over for `busy` seconds of work: the hand-over
// completes when the earliest free worker takes it. Gives the time of the hand-over.
double handOver(FreeTimes& free, double now, double busy) {
  const double taken = std::max(now, free.top());
  free.pop();
  free.push(taken + busy);
  return taken;
}

}  // namespace

double NewsBound(const std::vector<int>& itemsPerFeed, int workers, double latency) {
  return NewsBound(itemsPerFeed, workers, latency, NewsStatementTimes{});
}

double NewsBound(const std::vector<int>& itemsPerFeed, int workers, double latency,
                 NewsStatementTimes statements) {
  FreeTimes free = idleWorkers(workers);
  double producer = 0.0;
  for (int items : itemsPerFeed) {
    producer += latency;  // the feed itself
    for (int i = 0; i < items; ++i) {
      // The item is stored before it is handed over; the worker writes it back after its page.
      producer = handOver(free, producer + statements.insert, latency + statements.writeBack);
    }
  }
  return std::max(producer, lastFree(free));
}

double ScheduleBound(int leagues, int pagesPerLeague, int workers, double latency) {
  return ScheduleBound(leagues, pagesPerLeague, workers, latency, 0.0);
}

double ScheduleBound(int leagues, int pagesPerLeague, int workers, double latency, double afterWeekPage) {
  const double league = pagesPerLeague * latency + std::max(pagesPerLeague - 1, 0) * afterWeekPage;
  FreeTimes free = idleWorkers(workers);
  double producer = 0.0;
  for (int l = 0; l < leagues; ++l) {
    producer = handOver(free, producer, league);
  }
  return std::max(producer, lastFree(free));
}

}  // namespace bench
