#include "requests/outage_watch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

using requests::OutageWatch;
using Verdict = OutageWatch::Verdict;

constexpr int threshold = 4;

// The verdicts of fetches that end without an answer on these hosts, each on a thread of its
// own since each waits for its verdict; all of them start before any ends.
std::vector<Verdict> unanswered(OutageWatch& watch, const std::vector<std::string>& hosts,
                                int othersUnderWay = 0) {
  for (std::size_t i = 0; i < hosts.size() + static_cast<std::size_t>(othersUnderWay); ++i) {
    watch.Started();
  }
  std::vector<std::future<Verdict>> waiting;
  for (const std::string& host : hosts) {
    waiting.push_back(std::async(
        std::launch::async, [&watch, host] { return watch.Unanswered(host, "no answer from " + host); }));
  }
  for (int i = 0; i < othersUnderWay; ++i) {
    watch.Answered();
  }
  std::vector<Verdict> verdicts;
  for (auto& v : waiting) {
    verdicts.push_back(v.get());
  }
  return verdicts;
}

TEST(OutageWatch, ARunOfFetchesWithoutAnswerOnTwoHostsIsAnOutage) {
  OutageWatch watch(threshold);
  EXPECT_EQ(unanswered(watch, {"a.example", "b.example", "a.example", "b.example"}),
            std::vector<Verdict>(4, Verdict::outage));
  const auto outage = watch.Taken();
  ASSERT_TRUE(outage.has_value());
  EXPECT_EQ(outage->fetches, threshold);
  EXPECT_EQ(outage->hosts, 2u);
  EXPECT_NE(outage->lastError.find("no answer from "), std::string::npos);
  // It stays taken: a later fetch without an answer gets the same verdict at once.
  watch.Started();
  EXPECT_EQ(watch.Unanswered("c.example", "x"), Verdict::outage);
}

TEST(OutageWatch, NoOutageFromOneHostOrFromFewerFetchesThanTheThreshold) {
  struct Case {
    const char* name;
    std::vector<std::string> hosts;
  };
  const Case cases[] = {
      {"one dead site", {"a.example", "a.example", "a.example", "a.example", "a.example", "a.example"}},
      {"too few", {"a.example", "b.example", "c.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutageWatch watch(threshold);
    // Nothing else is under way, so each verdict comes once every fetch has ended.
    EXPECT_EQ(unanswered(watch, c.hosts), std::vector<Verdict>(c.hosts.size(), Verdict::siteFailure));
    EXPECT_FALSE(watch.Taken().has_value());
  }
}

TEST(OutageWatch, AnAnswerEndsTheRunAndDecidesTheFetchesWaitingOnIt) {
  OutageWatch watch(threshold);
  // Three fetches fail while a fourth is under way: its answer, before or after them, decides.
  EXPECT_EQ(unanswered(watch, {"a.example", "b.example", "c.example"}, 1),
            std::vector<Verdict>(3, Verdict::siteFailure));
  // After an answer the run starts again: three more are not four in a row.
  watch.Started();
  watch.Answered();
  EXPECT_EQ(unanswered(watch, {"a.example", "b.example", "c.example"}),
            std::vector<Verdict>(3, Verdict::siteFailure));
  EXPECT_FALSE(watch.Taken().has_value());
  // A fetch that sent nothing neither adds to the run nor ends it.
  watch.Started();
  watch.Ended();
  EXPECT_EQ(unanswered(watch, {"d.example"}), std::vector<Verdict>{Verdict::outage});
}

}  // namespace
