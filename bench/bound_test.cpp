#include "bench/bound.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr double latency = 0.05;

TEST(NewsBound, FullFeedsOverlapTheNextFeedWithTheirPages) {
  // Each feed's 50 pages run while the next feed is read: one latency per feed, one for the last pages.
  EXPECT_DOUBLE_EQ(bench::NewsBound(std::vector<int>(50, 50), 50, latency), 51 * latency);
  EXPECT_DOUBLE_EQ(bench::NewsBound({50}, 50, latency), 2 * latency);
}

TEST(NewsBound, MoreItemsThanWorkersWaitForAFreeWorker) {
  // 60 items: 50 start at once after the feed, the last 10 when the first pages come back.
  EXPECT_DOUBLE_EQ(bench::NewsBound({60}, 50, latency), 3 * latency);
  // The second feed is read only once its predecessor's 60th item was taken (at 2 latencies).
  EXPECT_DOUBLE_EQ(bench::NewsBound({60, 10}, 50, latency), 4 * latency);
}

TEST(NewsBound, EmptyFeedsCostTheirFetchOnly) {
  EXPECT_DOUBLE_EQ(bench::NewsBound({0, 0, 0}, 50, latency), 3 * latency);
  EXPECT_DOUBLE_EQ(bench::NewsBound({}, 50, latency), 0.0);
}

TEST(NewsBoundWithStatements, ChargesTheInsertOnTheProducerAndTheWriteBackOnTheWorker) {
  struct Case {
    const char* shape;
    std::vector<int> itemsPerFeed;
    int workers;
    bench::NewsStatementTimes statements;
    double expected;
  };
  // Latency 1 and costs in binary fractions, so that every sum is exact.
  const std::vector<Case> cases = {
      // Feed read at 1, items stored and taken at 1.25 and 1.5, written back 1.5 later.
      {"one feed", {2}, 2, {0.25, 0.5}, 3.0},
      // The second feed is read at 2.5; its workers are free at 2.75 and 3.0, when its items are
      // stored: nobody waits. The last write-back ends at 3.0 + 1.5.
      {"two feeds, no wait", {2, 2}, 2, {0.25, 0.5}, 4.5},
      // Write-backs of 1 keep the first feed's workers until 3.25 and 3.5: the second feed's
      // first item, stored at 2.75, waits for 3.25; the second, stored at 3.5, goes at once.
      {"two feeds, the hand-over waits", {2, 2}, 2, {0.25, 1.0}, 5.5},
      // One worker: the producer's inserts run while the worker is busy.
      {"one worker", {3}, 1, {0.25, 0.5}, 1.25 + 3 * 1.5},
      {"no statements", {2, 2}, 2, {0.0, 0.0}, 3.0},
      {"empty feeds cost their fetch only", {0, 0}, 2, {0.25, 0.5}, 2.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(bench::NewsBound(c.itemsPerFeed, c.workers, 1.0, c.statements), c.expected) << c.shape;
  }
}

TEST(NewsBoundWithStatements, FullFeedsAddTheirInsertsToEachCycle) {
  // 50 inserts of 0.1 ms take 5 ms, more than one write-back of 1 ms: no hand-over waits, each feed
  // costs its fetch and its inserts, and the last pages end one latency and one write-back later.
  const bench::NewsStatementTimes statements{0.0001, 0.001};
  EXPECT_NEAR(bench::NewsBound(std::vector<int>(50, 50), 50, latency, statements),
              50 * (latency + 0.005) + latency + 0.001, 1e-9);
  // Without statements the first form gives the same figure as before.
  EXPECT_DOUBLE_EQ(bench::NewsBound(std::vector<int>(50, 50), 50, latency, {}),
                   bench::NewsBound(std::vector<int>(50, 50), 50, latency));
}

TEST(ScheduleBoundWithStatements, ChargesEachWeekPageButTheScheduleOne) {
  // 100 leagues of a schedule page and 5 week pages, 10 fixtures of 5 statements of 100 µs per
  // week page: each league takes 6 latencies and 5 × 5 ms, two waves of 50.
  const double afterWeekPage = 10 * 5 * 0.0001;
  EXPECT_NEAR(bench::ScheduleBound(100, 6, 50, latency, afterWeekPage), 2 * (6 * latency + 5 * afterWeekPage),
              1e-9);
  EXPECT_NEAR(bench::ScheduleBound(10, 6, 50, latency, afterWeekPage), 6 * latency + 5 * afterWeekPage, 1e-9);
  // A league of its schedule page alone writes nothing.
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(3, 1, 2, latency, afterWeekPage), 2 * latency);
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(0, 6, 50, latency, afterWeekPage), 0.0);
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(101, 6, 50, latency, 0.0), bench::ScheduleBound(101, 6, 50, latency));
}

TEST(ScheduleBound, LeaguesRunInWavesOfWorkers) {
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(100, 6, 50, latency), 2 * 6 * latency);
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(101, 6, 50, latency), 3 * 6 * latency);
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(10, 6, 50, latency), 6 * latency);
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(0, 6, 50, latency), 0.0);
}

}  // namespace
