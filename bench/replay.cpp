#include "bench/replay.hpp"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t discard(char* /*data*/, std::size_t size, std::size_t count, void* /*user*/) {
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// One handle per worker thread, as each of the program's workers keeps its own: its idle
// connections are reused, none is closed on purpose.
Easy makeEasy(const std::string& proxy) {
  Easy e(curl_easy_init());
  if (!e) {
    throw std::runtime_error("curl_easy_init failed");
  }
  CURL* c = e.get();
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_NONE));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 16L);  // one per article site, and to spare
  // Large reads: the client should spend as little as it can per page.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
  return e;
}

// Fetches url with the handle; true on a 200 answer.
bool fetch(CURL* easy, const std::string& url) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  const CURLcode rc = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return rc == CURLE_OK && status == 200;
}

// The workers: each a thread with its own handle (so its own connections) and its own wake-up.
// Tasks handed over go to sleeping workers at once, and the rest wait in order for the first
// worker that becomes free, which takes the next one without sleeping, as in the job. Each
// sleeping worker is woken on its own: a shared condition variable would wake them one after
// another through its mutex (~15 µs each on this machine, 0.8 ms for 50).
class Pool {
 public:
  struct Task {
    const std::string* urls = nullptr;  // fetched one after another
    std::size_t count = 0;              // none: the worker stops
  };

  Pool(int workers, const std::string& proxy) {
    for (int i = 0; i < workers; ++i) {
      workers_.push_back(std::make_unique<Worker>(makeEasy(proxy)));
    }
    for (auto& w : workers_) {
      w->thread = std::thread([this, w = w.get()] { Run(*w); });
    }
    // Every thread has made its malloc arena before the clock starts: 50 threads making theirs at
    // once wait on each other's mmap calls.
    Drain();
  }

  ~Pool() {
    Drain();
    for (auto& w : workers_) {
      w->task = Task{};
      w->go.release();
    }
    for (auto& w : workers_) {
      w->thread.join();
    }
  }

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Returns once a worker has taken each of the tasks.
  void HandOver(const std::vector<Task>& tasks) {
    std::vector<Worker*> woken;
    std::unique_lock lock(mutex_);
    for (const Task& task : tasks) {
      if (!idle_.empty() && pending_.empty()) {
        Worker* w = idle_.back();
        idle_.pop_back();
        w->task = task;
        woken.push_back(w);
      } else {
        pending_.push_back(task);
      }
    }
    lock.unlock();
    for (Worker* w : woken) {
      w->go.release();
    }
    lock.lock();
    freed_.wait(lock, [&] { return pending_.empty(); });
  }

  // Waits until every worker is idle.
  void Drain() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return pending_.empty() && idle_.size() == workers_.size(); });
  }

  int Transfers() const { return transfers_; }
  int Failures() const { return failures_; }

 private:
  struct Worker {
    explicit Worker(Easy e) : easy(std::move(e)) {}
    Easy easy;
    std::binary_semaphore go{0};
    Task task;  // written before go is released
    std::thread thread;
  };

  void Run(Worker& w) {
    delete[] new char[64 * 1024];  // the thread's first allocation gives it its arena
    for (;;) {
      Task task;
      bool wake = false;  // the producer waits for what just happened
      {
        std::lock_guard lock(mutex_);
        if (!pending_.empty()) {
          task = pending_.front();
          pending_.pop_front();
          wake = pending_.empty();
        } else {
          idle_.push_back(&w);
          wake = idle_.size() == workers_.size();
        }
      }
      if (wake) {
        freed_.notify_one();  // the producer is the only waiter
      }
      if (task.count == 0) {
        w.go.acquire();
        task = w.task;
        if (task.count == 0) {
          return;
        }
      }
      for (std::size_t i = 0; i < task.count; ++i) {
        const bool ok = fetch(w.easy.get(), task.urls[i]);
        ++transfers_;
        failures_ += ok ? 0 : 1;
      }
    }
  }

  std::vector<std::unique_ptr<Worker>> workers_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Worker*> idle_;  // asleep, the last one to become free at the back
  std::deque<Task> pending_;   // handed over, not yet taken
  std::atomic<int> transfers_{0};
  std::atomic<int> failures_{0};
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

ReplayResult ReplayNews(const std::vector<std::string>& feedUrls,
                        const std::vector<std::vector<std::string>>& pageUrls, int workers,
                        const std::string& proxy) {
  // As in the job: the feeds are read one after another by the producer (this thread), and the
  // next feed is read once every page of the previous one has been handed to a worker.
  Pool pool(workers, proxy);
  Easy feedEasy = makeEasy("");
  int feedFailures = 0;
  const auto start = Clock::now();
  for (std::size_t f = 0; f < feedUrls.size(); ++f) {
    feedFailures += fetch(feedEasy.get(), feedUrls[f]) ? 0 : 1;
    std::vector<Pool::Task> pages;
    for (const std::string& url : pageUrls[f]) {
      pages.push_back({&url, 1});
    }
    pool.HandOver(pages);
  }
  pool.Drain();
  ReplayResult result;
  result.wallSeconds = secondsSince(start);
  result.transfers = pool.Transfers() + static_cast<int>(feedUrls.size());
  result.failures = pool.Failures() + feedFailures;
  return result;
}

ReplayResult ReplaySchedule(const std::vector<std::vector<std::string>>& leaguePages, int workers,
                            const std::string& proxy) {
  // Each league to the first free worker, which fetches its pages one after another.
  Pool pool(workers, proxy);
  const auto start = Clock::now();
  std::vector<Pool::Task> leagues;
  for (const std::vector<std::string>& pages : leaguePages) {
    leagues.push_back({pages.data(), pages.size()});
  }
  pool.HandOver(leagues);
  pool.Drain();
  ReplayResult result;
  result.wallSeconds = secondsSince(start);
  result.transfers = pool.Transfers();
  result.failures = pool.Failures();
  return result;
}

}  // namespace bench
