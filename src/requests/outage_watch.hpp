#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace requests {

// What a run of page fetches without any answer looked like when it was taken for an outage.
struct Outage {
  int fetches = 0;        // fetches in the run
  std::size_t hosts = 0;  // the sites they went to
  std::string lastError;  // the error of the last one
};

// Tells a proxy that answers nothing (down, restarting, or without a circuit) from sites that fail
// one by one. It watches the outcome of every page fetch: a fetch that got an answer of a site
// (any status) ends the run of failures; a fetch that got none adds to it. A run of `threshold`
// fetches in a row without an answer, on at least two hosts, is an outage: one dead site alone
// never makes one, however many of its pages fail.
//
// A fetch without an answer waits for the verdict before its caller records anything, so that
// the pages failed in an outage's first moments are not written as failures of their own: it
// ends when another fetch gets an answer (no outage), when the run becomes an outage, or when no
// other fetch is under way to tell either (no outage: the run cannot grow without a new fetch).
// Safe for many threads at once.
class OutageWatch {
 public:
  explicit OutageWatch(int threshold) : threshold_(threshold) {}

  enum class Verdict : std::uint8_t { siteFailure, outage };

  // A fetch begins; each one ends with exactly one of the three calls below.
  void Started();
  // The fetch got an answer of its site.
  void Answered();
  // The fetch ended before anything was sent (a URL that cannot be used, a refused User-Agent).
  void Ended();
  // The fetch of a page on host got no answer, with this error; waits for the verdict.
  Verdict Unanswered(const std::string& host, const std::string& error);

  // The run that was taken for an outage, once one was; it stays set.
  std::optional<Outage> Taken() const;

 private:
  const int threshold_;
  mutable std::mutex mutex_;
  std::condition_variable decided_;
  int underWay_ = 0;           // fetches started and not yet ended
  std::uint64_t answers_ = 0;  // answers so far, so that a waiter sees one that came after it
  int runFetches_ = 0;         // the run of fetches without an answer since the last answer
  std::set<std::string> runHosts_;
  std::optional<Outage> outage_;
};

}  // namespace requests
