#pragma once

#include <vector>

// The wall time of a job whose CPU costs nothing: only the latency of each fetch and the job's
// concurrency rules count. The farm divides the measured wall time by it. The second form of each
// also charges the database statements where the design runs them, one after another, each for
// its round trip.
namespace bench {

// Seconds of statements that the news job runs on its paths.
struct NewsStatementTimes {
  double insert = 0;     // the producer, for each item before its hand-over
  double writeBack = 0;  // the worker, after the item's page
};

// News: feeds are read one after another, each a fetch of `latency`; a feed's items are handed
// one by one to `workers` workers and a hand-over waits for a free one; the next feed is read
// only after the last item was taken; a worker spends `latency` on each item's page.
// itemsPerFeed[k] is the number of items taken from feed k.
double NewsBound(const std::vector<int>& itemsPerFeed, int workers, double latency);
double NewsBound(const std::vector<int>& itemsPerFeed, int workers, double latency,
                 NewsStatementTimes statements);

// Schedule: leagues are handed one by one to `workers` workers; a league is `pagesPerLeague`
// fetches one after another (its schedule page, then each week page).
double ScheduleBound(int leagues, int pagesPerLeague, int workers, double latency);
// The same with `afterWeekPage` seconds of statements after each week page (every page but the
// first), the fixtures of that page written one after another by the league's worker.
double ScheduleBound(int leagues, int pagesPerLeague, int workers, double latency, double afterWeekPage);

}  // namespace bench
