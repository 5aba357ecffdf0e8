#include "jobs/handover_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace jobs {
namespace {

TEST(HandOverQueue, PutWaitsUntilAWorkerTakesTheItem) {
  HandOverQueue<int> queue;
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    EXPECT_TRUE(queue.Put(7));
    returned = true;
  });
  // Nobody takes yet: the hand-over cannot complete.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  auto item = queue.Take();
  producer.join();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(*item, 7);
  EXPECT_TRUE(returned.load());
}

TEST(HandOverQueue, EveryItemGoesToExactlyOneWorkerAndCloseEndsThem) {
  HandOverQueue<int> queue;
  WorkerCount running;
  constexpr int items = 2000;
  std::vector<std::atomic<int>> seen(items);
  std::vector<std::thread> workers;
  for (int w = 0; w < 50; ++w) {
    running.Add();
    workers.emplace_back([&] {
      while (auto item = queue.Take()) {
        seen[static_cast<std::size_t>(*item)]++;
      }
      running.Done();
    });
  }
  for (int i = 0; i < items; ++i) {
    ASSERT_TRUE(queue.Put(i));
  }
  queue.Close();
  running.WaitZero();
  for (auto& t : workers) {
    t.join();
  }
  for (int i = 0; i < items; ++i) {
    EXPECT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << "item " << i;
  }
}

TEST(HandOverQueue, ClosedQueueGivesNothingAndRefusesItems) {
  HandOverQueue<int> queue;
  queue.Close();
  EXPECT_FALSE(queue.Take().has_value());
  EXPECT_FALSE(queue.Put(1));
}

TEST(HandOverQueue, ClosingReleasesAProducerNobodyServes) {
  HandOverQueue<int> queue;
  std::atomic<int> result{-1};
  std::thread producer([&] { result = queue.Put(3) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  queue.Close();
  producer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(queue.Take().has_value());
}

}  // namespace
}  // namespace jobs
