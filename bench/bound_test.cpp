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

TEST(ScheduleBound, LeaguesRunInWavesOfWorkers) {
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(100, 6, 50, latency), 2 * 6 * latency);
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(101, 6, 50, latency), 3 * 6 * latency);
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(10, 6, 50, latency), 6 * latency);
  EXPECT_DOUBLE_EQ(bench::ScheduleBound(0, 6, 50, latency), 0.0);
}

}  // namespace
