#pragma once

#include "jobs/handover_queue.hpp"
#include "log/logger.hpp"

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace jobs {

// Starts n workers that each run `work` on every item they take until the queue closes.
// An exception that escapes a worker ends the process with one fatal line.
template <typename T, typename Work>
std::vector<std::thread> startWorkers(int n, HandOverQueue<T>& queue, WorkerCount& running, Work work) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    running.Add();
    threads.emplace_back([&queue, &running, work] {
      try {
        while (auto item = queue.Take()) {
          work(*item);
        }
      } catch (const std::exception& e) {
        logging::Fatalf("unexpected exception in worker: {}", e.what());
      } catch (...) {
        logging::Fatal("unexpected exception in worker");
      }
      running.Done();
    });
  }
  return threads;
}

// Closes the queue, waits until every worker has ended and reaps the threads.
template <typename T>
void finishWorkers(HandOverQueue<T>& queue, WorkerCount& running, std::vector<std::thread>& threads) {
  queue.Close();
  running.WaitZero();
  for (std::thread& t : threads) {
    t.join();
  }
}

// Ends the process with the page fetcher's line when its fetches fail because the proxy is out:
// a page that failed then is no failure of its league or article, and nothing is recorded.
void stopOnProxyOutage();

// Closes the database pool when a job returns normally; a fatal stop skips it.
class ClosePoolOnReturn {
 public:
  ClosePoolOnReturn() = default;
  ClosePoolOnReturn(const ClosePoolOnReturn&) = delete;
  ClosePoolOnReturn& operator=(const ClosePoolOnReturn&) = delete;
  ~ClosePoolOnReturn();
};

}  // namespace jobs
