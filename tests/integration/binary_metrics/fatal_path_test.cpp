// A fatal line ends the work at once, also while the metrics file is being written: no other
// thread's statement reaches the database after it, and nothing follows it on standard error.
#include "metrics_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using metrics_test::at;
using metrics_test::MetricsRun;

// League 21's team is refused by the database, which ends the run with a fatal line at once.
// Its week page is answered only once league 22's has been asked for, and league 22's answer
// comes a second after that, while the fatal hook of the slow build still writes the metrics
// file (for three seconds): league 22's worker must not write its teams and match.
TEST_F(MetricsRun, NoStatementGoesOutWhileTheFatalHookWrites) {
  Pg().Exec("ALTER TABLE mainapp_team ADD CONSTRAINT no_refused_team CHECK (name <> 'Refusé')");
  AddScoreLeague(21, "/fatal/a/", {"/fatal/a/2021-40/"});
  support::HttpResponse refused =
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Refusé", "Lille", "/m/1"}}}}));
  refused.waitsFor = "league 22 asked";
  Web().Serve(support::scoreHost, "/fatal/a/2021-40/", refused);
  AddScoreLeague(22, "/fatal/b/", {"/fatal/b/2021-40/"});
  support::HttpResponse late =
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"17:00", "Nice", "Brest", "/m/2"}}}}));
  late.opens = "league 22 asked";
  late.delay = std::chrono::seconds(1);
  Web().Serve(support::scoreHost, "/fatal/b/2021-40/", late);

  auto result = support::RunChecked({"schedule"}, {{"SPORTSCRAPE_METRICS_FILE", File()}},
                                    std::chrono::seconds(60), SPORTSCRAPE_SLOW_FATAL_HOOK_BINARY);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const std::vector<std::string> logged = support::LogMessages(result.err);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().rfind("error while saving team home : ", 0), 0u) << result.err;
  EXPECT_TRUE(Web().WaitForRequest(support::scoreHost, "/fatal/b/2021-40/", std::chrono::seconds(0)))
      << "league 22's week page was never asked for";
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_team"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 0);
  EXPECT_EQ(at(ReadBack("schedule"), "sportscrape_run_exit_status", "schedule"), 1);
}

}  // namespace
