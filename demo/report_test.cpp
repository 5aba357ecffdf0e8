/*
 * Checks the comparison of two runs' counts and the text of local times. Each comparison case
 * changes a copy of one fixed first run and lists exactly the findings that must then fail, so a
 * finding that fails without cause is caught as well as one that wrongly passes. The time test
 * first puts the process in UTC, so its expected texts do not depend on the machine.
 */
#include "report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace demo {
namespace {

// The three sources set the number of feeds that must stop: 3 passes, 2 or 0 fails.
Counts firstRun() {
  Counts c;
  c.sources = 3;
  c.news = 8;
  c.teams = 6;
  c.matches = 3;
  c.matchIds = {"1", "2", "3"};
  return c;
}

// The names of the findings that failed.
std::vector<std::string> failed(const Counts& after, long feedsStopped) {
  std::vector<std::string> out;
  // Keeps the order of CompareRuns, so a case with several failures must list them in that order.
  for (const Finding& f : CompareRuns(firstRun(), after, feedsStopped)) {
    if (!f.passed) {
      out.push_back(f.what);
    }
  }
  return out;
}

TEST(CompareRuns, AnUnchangedCatalogueAndEveryFeedStoppedPasses) {
  EXPECT_EQ(failed(firstRun(), 3), std::vector<std::string>{});
}

TEST(CompareRuns, EachKindOfChangeFailsItsOwnFinding) {
  // These texts repeat the findings word for word; a change of wording in CompareRuns has to be
  // made here too.
  const std::string feeds = "second run: every feed stops at its first item, already stored";
  const std::string news = "second run: no news row added";
  const std::string teams = "second run: no team added";
  const std::string matches = "second run: the same match rows are updated, none added";
  const struct {
    const char* name;
    std::function<void(Counts&)> change;
    long feedsStopped;
    std::vector<std::string> failures;
  } cases[] = {
      {"a feed read on", [](Counts&) {}, 2, {feeds}},
      {"a news item added", [](Counts& c) { ++c.news; }, 3, {news}},
      {"a team added", [](Counts& c) { ++c.teams; }, 3, {teams}},
      {"a match duplicated",
       [](Counts& c) {
         ++c.matches;
         c.matchIds.emplace_back("4");
       },
       3,
       {matches}},
      // Same count, other rows: a match deleted and inserted again is no update.
      {"a match replaced",
       [](Counts& c) {
         c.matchIds.pop_back();
         c.matchIds.emplace_back("4");
       },
       3,
       {matches}},
      {"everything read again",
       [](Counts& c) {
         // News goes from 8 to 16 and matches from 3 to 6, while teams stay at 6, so the team
         // finding still passes.
         c.news *= 2;
         c.matches *= 2;
         c.matchIds = {"1", "2", "3", "4", "5", "6"};
       },
       0,
       {feeds, news, matches}},
  };
  for (const auto& c : cases) {
    Counts after = firstRun();
    c.change(after);
    EXPECT_EQ(failed(after, c.feedsStopped), c.failures) << c.name;
  }
}

TEST(LocalTime, WritesTheDateAndTimeOfTheLocalZone) {
  // Set before the first conversion, which reads the zone once.
  ASSERT_EQ(setenv("TZ", "UTC0", 1), 0);
  // Makes the C library take up the TZ value just set.
  tzset();
  // 1599944400 seconds are 18517 whole days and 21 hours after the epoch.
  EXPECT_EQ(LocalTime(1599944400), "12/09/2020 21:00 UTC");
  EXPECT_EQ(LocalTime(0), "01/01/1970 00:00 UTC");
}

}  // namespace
}  // namespace demo
