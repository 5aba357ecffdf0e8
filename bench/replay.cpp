#include "bench/replay.hpp"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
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

// One multi handle whose connection cache every transfer shares, as the program's threads each
// keep theirs: idle connections are reused, none is closed on purpose.
class Multi {
 public:
  Multi() : multi_(curl_multi_init()) {
    if (multi_ == nullptr) {
      throw std::runtime_error("curl_multi_init failed");
    }
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 2000L);
  }
  ~Multi() { curl_multi_cleanup(multi_); }
  Multi(const Multi&) = delete;
  Multi& operator=(const Multi&) = delete;

  static Easy MakeEasy(const std::string& proxy) {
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
    // Large reads: the client should spend as little as it can per page.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
    return e;
  }

  void Start(CURL* easy, const std::string& url, void* owner) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, owner);
    curl_multi_add_handle(multi_, easy);
    ++running_;
  }

  // Waits for transfers to end and calls done(easy, ok) for each.
  template <typename Done>
  void Step(Done done) {
    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);
    int queued = 0;
    bool any = false;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) {
        continue;
      }
      CURL* easy = msg->easy_handle;
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      const bool ok = msg->data.result == CURLE_OK && status == 200;
      curl_multi_remove_handle(multi_, easy);
      --running_;
      any = true;
      done(easy, ok);
    }
    if (!any) {
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  int running() const { return running_; }
  // Ends a wait in Step from another thread.
  void Wake() { curl_multi_wakeup(multi_); }

 private:
  CURLM* multi_;
  int running_ = 0;
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

ReplayResult ReplayNews(const std::vector<std::string>& feedUrls, const std::vector<std::vector<std::string>>& pageUrls,
                        int workers, const std::string& proxy) {
  // As in the job, the feeds are read on a thread of their own, so that a feed answer never waits
  // behind the pages that arrive at the same moment.
  ReplayResult result;
  Multi multi;
  std::vector<Easy> slots;
  std::vector<CURL*> freeSlots;
  for (int i = 0; i < workers; ++i) {
    slots.push_back(Multi::MakeEasy(proxy));
    freeSlots.push_back(slots.back().get());
  }
  std::mutex mutex;
  std::condition_variable allTaken;
  std::deque<const std::string*> handOvers;  // the read feed's pages not yet taken by a worker
  bool feedsDone = false;
  int feedFailures = 0;

  const auto start = Clock::now();
  std::thread producer([&] {
    Easy feedEasy = Multi::MakeEasy("");
    for (std::size_t f = 0; f < feedUrls.size(); ++f) {
      curl_easy_setopt(feedEasy.get(), CURLOPT_URL, feedUrls[f].c_str());
      long status = 0;
      const CURLcode rc = curl_easy_perform(feedEasy.get());
      curl_easy_getinfo(feedEasy.get(), CURLINFO_RESPONSE_CODE, &status);
      std::unique_lock lock(mutex);
      feedFailures += rc == CURLE_OK && status == 200 ? 0 : 1;
      for (const std::string& url : pageUrls[f]) {
        handOvers.push_back(&url);
      }
      multi.Wake();
      allTaken.wait(lock, [&] { return handOvers.empty(); });
    }
    std::lock_guard lock(mutex);
    feedsDone = true;
    multi.Wake();
  });
  for (;;) {
    {
      std::lock_guard lock(mutex);
      while (!handOvers.empty() && !freeSlots.empty()) {
        CURL* easy = freeSlots.back();
        freeSlots.pop_back();
        multi.Start(easy, *handOvers.front(), nullptr);
        handOvers.pop_front();
      }
      if (handOvers.empty()) {
        allTaken.notify_all();
      }
      if (feedsDone && handOvers.empty() && multi.running() == 0) {
        break;
      }
    }
    multi.Step([&](CURL* easy, bool ok) {
      ++result.transfers;
      result.failures += ok ? 0 : 1;
      freeSlots.push_back(easy);
    });
  }
  producer.join();
  result.wallSeconds = secondsSince(start);
  result.transfers += static_cast<int>(feedUrls.size());
  result.failures += feedFailures;
  return result;
}

ReplayResult ReplaySchedule(const std::vector<std::vector<std::string>>& leaguePages, int workers,
                            const std::string& proxy) {
  ReplayResult result;
  Multi multi;
  struct Worker {
    Easy easy;
    std::size_t league = 0;
    std::size_t page = 0;
  };
  std::vector<Worker> pool(static_cast<std::size_t>(workers));
  std::vector<Worker*> idle;
  for (Worker& w : pool) {
    w.easy = Multi::MakeEasy(proxy);
    idle.push_back(&w);
  }
  std::size_t nextLeague = 0;
  const auto start = Clock::now();
  for (;;) {
    while (!idle.empty() && nextLeague < leaguePages.size()) {
      Worker* w = idle.back();
      idle.pop_back();
      w->league = nextLeague++;
      w->page = 0;
      multi.Start(w->easy.get(), leaguePages[w->league][0], w);
    }
    if (multi.running() == 0) {
      break;
    }
    multi.Step([&](CURL* easy, bool ok) {
      ++result.transfers;
      result.failures += ok ? 0 : 1;
      void* owner = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
      auto* w = static_cast<Worker*>(owner);
      if (++w->page < leaguePages[w->league].size()) {
        multi.Start(easy, leaguePages[w->league][w->page], w);
      } else {
        idle.push_back(w);
      }
    });
  }
  result.wallSeconds = secondsSince(start);
  return result;
}

}  // namespace bench
