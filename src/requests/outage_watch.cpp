/*
 * Counts page fetches under one mutex and holds each unanswered one until an answer, an outage or
 * an idle fetcher settles its verdict.
 */
#include "requests/outage_watch.hpp"

namespace requests {

void OutageWatch::Started() {
  std::lock_guard lock(mutex_);
  ++underWay_;
}

void OutageWatch::Answered() {
  std::lock_guard lock(mutex_);
  --underWay_;
  ++answers_;
  runFetches_ = 0;
  runHosts_.clear();
  decided_.notify_all();
}

void OutageWatch::Ended() {
  std::lock_guard lock(mutex_);
  --underWay_;
  // The count may have reached 0, which releases the waiters; the run of failures stays as it was.
  decided_.notify_all();
}

OutageWatch::Verdict OutageWatch::Unanswered(const std::string& host, const std::string& error) {
  std::unique_lock lock(mutex_);
  // Waiters no longer count as under way, or two of them would wait for each other forever.
  --underWay_;
  if (!outage_) {
    ++runFetches_;
    runHosts_.insert(host);
    if (runFetches_ >= threshold_ && runHosts_.size() >= 2) {
      outage_ = Outage{runFetches_, runHosts_.size(), error};
    }
  }
  decided_.notify_all();
  const std::uint64_t answersBefore = answers_;
  decided_.wait(lock, [&] { return outage_ || answers_ != answersBefore || underWay_ == 0; });
  // An outage outranks an answer that came during the same wait.
  return outage_ ? Verdict::outage : Verdict::siteFailure;
}

std::optional<Outage> OutageWatch::Taken() const {
  std::lock_guard lock(mutex_);
  return outage_;
}

}  // namespace requests
