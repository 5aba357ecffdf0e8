// Runs stopped from outside while a worker waits for a page: SIGTERM and SIGINT end them with a
// last line and their metrics; SIGKILL leaves the file that marks the run in progress.
#include "metrics_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace {

using metrics_test::at;
using metrics_test::MetricsRun;
using metrics_test::Samples;

struct Stop {
  const char* name;
  int signal;
  int exitCode;
  std::optional<std::string> lastLine;  // absent: the signal cannot be caught
};

void PrintTo(const Stop& c, std::ostream* os) {
  *os << c.name;
}

class StoppedRun : public MetricsRun, public testing::WithParamInterface<Stop> {};

TEST_P(StoppedRun, EndsAtOnceWithItsLineAndItsFile) {
  const Stop& c = GetParam();
  auto first = RunJob({"news"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const double lastSuccess = at(ReadBack("news"), "sportscrape_last_success_timestamp_seconds", "news");

  // The page never answers: its worker waits for the fetch limit, two minutes.
  support::HttpResponse silent;
  silent.neverAnswer = true;
  Web().Serve(support::dailyHost, "/football/silent.html", silent);
  const std::string link = "http://" + support::dailyHost + "/football/silent.html";
  const std::string feed = AddSource("flux", support::Rss({{"Un", link, "", {}, ""}}));
  const pid_t pid = StartJob({"news"});
  ASSERT_TRUE(Web().WaitForRequest(support::dailyHost, "/football/silent.html", std::chrono::minutes(1)))
      << support::ReadFile(ErrorsFile());

  // Meanwhile the file says that a run goes on, and keeps the last success.
  const Samples running = ReadBack("news");
  EXPECT_EQ(at(running, "sportscrape_run_in_progress", "news"), 1);
  EXPECT_EQ(running.count(support::SampleKey("sportscrape_run_exit_status", "news")), 0u);
  EXPECT_EQ(at(running, "sportscrape_last_success_timestamp_seconds", "news"), lastSuccess);

  const support::ProcessResult result = EndRun(pid, c.signal);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  std::vector<std::string> expected = {"[+] Starting parse of source : " + feed, "Adding news " + link};
  if (c.lastLine) {
    expected.push_back(*c.lastLine);
  }
  EXPECT_EQ(support::LogMessages(result.err), expected);

  const Samples samples = ReadBack("news");
  EXPECT_EQ(at(samples, "sportscrape_last_success_timestamp_seconds", "news"), lastSuccess);
  if (!c.lastLine) {
    EXPECT_EQ(samples, running) << "SIGKILL leaves the marker as it was";
    return;
  }
  EXPECT_EQ(at(samples, "sportscrape_run_in_progress", "news"), 0);
  EXPECT_EQ(at(samples, "sportscrape_run_exit_status", "news"), c.exitCode);
  EXPECT_EQ(at(samples, "sportscrape_news_added", "news"), 1);
  EXPECT_EQ(at(samples, "sportscrape_pages_fetched", "news"), 0);
  EXPECT_EQ(Entries(), std::set<std::string>{"sportscrape.prom"});
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun,
                         testing::Values(Stop{"SIGTERM", SIGTERM, 143, "stopped by signal SIGTERM"},
                                         Stop{"SIGINT", SIGINT, 130, "stopped by signal SIGINT"},
                                         Stop{"SIGKILL", SIGKILL, 137, std::nullopt}),
                         [](const testing::TestParamInfo<Stop>& c) { return c.param.name; });

}  // namespace
