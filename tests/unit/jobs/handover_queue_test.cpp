/*
 * Checks a blocking hand-over between threads: Put returns true once a worker has taken the item,
 * and Close releases both sides. After closing, Put gives false and Take an empty optional. The
 * tests use real threads, with short sleeps to show that a call is still waiting.
 */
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
  // A producer that starts late also leaves this false, so slow scheduling cannot fail the test.
  EXPECT_FALSE(returned.load());
  auto item = queue.Take();
  producer.join();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(*item, 7);
  EXPECT_TRUE(returned.load());
}

// A worker that has taken an item is busy until it asks again: the next item waits for it.
TEST(HandOverQueue, PutWaitsWhileTheOnlyWorkerIsBusy) {
  HandOverQueue<int> queue;
  std::atomic<bool> release{false};
  std::vector<int> got;
  std::thread worker([&] {
    // Dereferencing unchecked is fine here: the queue is not closed in this test, and two Puts
    // feed the two Takes.
    got.push_back(*queue.Take());
    while (!release.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    got.push_back(*queue.Take());
  });
  // Let the worker wait first, so the first hand-over goes straight to it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(queue.Put(1));
  std::atomic<bool> secondReturned{false};
  std::thread producer([&] {
    EXPECT_TRUE(queue.Put(2));
    secondReturned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(secondReturned.load());
  release = true;
  producer.join();
  worker.join();
  EXPECT_TRUE(secondReturned.load());
  // got is a plain vector; joining the worker first is what makes it valid to read here.
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(HandOverQueue, EveryItemGoesToExactlyOneWorkerAndCloseEndsThem) {
  HandOverQueue<int> queue;
  WorkerCount running;
  constexpr int items = 2000;
  // One counter for each item, starting at zero: 0 at the end means lost, 2 means delivered twice.
  std::vector<std::atomic<int>> seen(items);
  std::vector<std::thread> workers;
  for (int w = 0; w < 50; ++w) {
    // Counted before the thread starts, so WaitZero cannot see zero while a worker has yet to run.
    running.Add();
    workers.emplace_back([&] {
      // The optional is tested, not its value, so item 0 does not end the loop.
      while (auto item = queue.Take()) {
        seen[static_cast<std::size_t>(*item)]++;
      }
      running.Done();
    });
  }
  for (int i = 0; i < items; ++i) {
    ASSERT_TRUE(queue.Put(i));
  }
  // All Puts have returned by now, so each item is already with a worker and closing loses none.
  queue.Close();
  running.WaitZero();
  for (auto& t : workers) {
    // Still needed after WaitZero, because destroying a joinable thread ends the process.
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
  // -1 stands for no answer yet, apart from 0 for refused and 1 for taken.
  std::atomic<int> result{-1};
  std::thread producer([&] { result = queue.Put(3) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  queue.Close();
  producer.join();
  EXPECT_EQ(result.load(), 0);
  // The refused item must not stay behind for a later Take.
  EXPECT_FALSE(queue.Take().has_value());
}

}  // namespace
}  // namespace jobs
