// The files of real runs and the README's alert rules, as Prometheus's own checker reads them.
#include "metrics_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using metrics_test::MetricsRun;

constexpr const char* promtool = "/usr/bin/promtool";

// CI installs promtool (scripts/install-deps, Debian package prometheus); a developer's machine
// may lack it.
bool promtoolMissing() {
  if (access(promtool, X_OK) == 0) {
    return false;
  }
  EXPECT_EQ(std::getenv("CI"), nullptr)
      << promtool << " is missing in CI: scripts/install-deps test installs it";
  return true;
}

// promtool check metrics reads the file from its standard input.
support::ProcessResult checkMetrics(const std::string& file) {
  return support::RunProcess({"/bin/sh", "-c", std::string(promtool) + " check metrics <\"$0\"", file},
                             support::internal::InheritedEnv(), std::chrono::seconds(60));
}

TEST_F(MetricsRun, PromtoolAcceptsTheFileOfEachJob) {
  if (promtoolMissing()) {
    GTEST_SKIP() << promtool << " is not installed here (Debian package prometheus)";
  }
  Web().Serve(support::dailyHost, "/football/a.html",
              support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {"PSG"})));
  AddSource("flux", support::Rss({{"Un", "http://" + support::dailyHost + "/football/a.html", "", {}, ""}}));
  AddScoreLeague(5, "/foot/a/", {"/foot/a/2021-40/"});
  Web().Serve(
      support::scoreHost, "/foot/a/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Lens", "Lille", "/m/1"}}}})));
  for (const char* job : {"news", "schedule"}) {
    SCOPED_TRACE(job);
    auto run = RunJob({job});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto checked = checkMetrics(File());
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err << support::ReadFile(File());
    EXPECT_EQ(checked.out + checked.err, "") << support::ReadFile(File());
  }
}

}  // namespace
