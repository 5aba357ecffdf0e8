// PostgreSQL stopped while a job runs: the process ends at once with its fatal line and status 1,
// and every row written before the stop stays as it was written.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::FeedItem;
using support::JobTest;

// The gate of the pages that are answered only once the server is stopped.
const std::string postgresGone = "postgres gone";

// Waits until the query counts at least `wanted`, and gives the last count seen.
template <typename Count>
int waitFor(Count count, int wanted, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int seen = count();
  while (seen < wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    seen = count();
  }
  return seen;
}

class PostgresGone : public JobTest {
 protected:
  void TearDown() override {
    if (!Pg().Running()) {
      Pg().Start();
    }
  }

  // Runs the job in the background, stops the server once `ready` counts `wanted`, opens the
  // gate of the pages held until then, and gives the run together with the counts seen just
  // before the stop. The run must end within seconds.
  template <typename Count>
  support::ProcessResult StopDuring(const std::string& job, Count ready, int wanted, int* seenBeforeStop) {
    auto run = std::async(std::launch::async, [job] { return support::RunChecked({job}, {}, 300s); });
    *seenBeforeStop = waitFor(ready, wanted, 120s);
    EXPECT_GE(*seenBeforeStop, wanted) << "the job did not get that far";
    EXPECT_EQ(run.wait_for(0s), std::future_status::timeout) << "the job ended before the stop";
    Pg().Stop();
    Web().OpenGate(postgresGone);
    // Whatever each thread was doing, the first failed statement ends the process.
    EXPECT_EQ(run.wait_for(30s), std::future_status::ready) << "the job is still running 30 s after the stop";
    support::ProcessResult result = run.get();
    Pg().Start();
    return result;
  }
};

TEST_F(PostgresGone, InTheMiddleOfTheNewsJobEndsItWithTheFatalLineAndKeepsTheRows) {
  // Three feeds of 45 items. A third of each feed's pages answer at once, the others only once
  // the server is stopped: by then, in whatever order the feeds and items come, the 50 workers
  // all wait on them and the producer waits for a worker, so the stop meets fetches, write-backs
  // and a hand-over, and the first feed's fifteen quick pages are enriched.
  std::vector<std::string> links;
  for (int source = 0; source < 3; ++source) {
    std::vector<FeedItem> items;
    for (int i = 0; i < 45; ++i) {
      const std::string path = "/football/s" + std::to_string(source) + "-" + std::to_string(i) + ".html";
      support::HttpResponse page = support::Html(
          support::DailyArticle("Chapo " + std::to_string(i), {"Un.", "Deux."}, "Jean Dupont", {"Ligue 1"}));
      if (i % 3 != 0) {
        page.waitsFor = postgresGone;
      }
      Web().Serve(support::dailyHost, path, page);
      const std::string link = "http://" + support::dailyHost + path;
      links.push_back(link);
      items.push_back({"Ligue 1 : match " + std::to_string(i), link, "<p>Résumé</p>", {"Football"}, ""});
    }
    AddSource("flux-" + std::to_string(source), support::Rss(items));
  }

  int enrichedBefore = 0;
  auto result = StopDuring(
      "news", [&] { return Count("SELECT count(*) FROM mainapp_news WHERE teaser IS NOT NULL"); }, 15,
      &enrichedBefore);
  ASSERT_EQ(result.exitCode, 1) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_FALSE(logged.empty());
  static const std::regex fatal("error while (update news in postgres|inserting news in postgres) : .+");
  EXPECT_TRUE(std::regex_match(logged.back(), fatal)) << logged.back();
  for (std::size_t i = 0; i + 1 < logged.size(); ++i) {
    EXPECT_FALSE(std::regex_match(logged[i], fatal)) << "a second fatal line: " << logged[i];
  }

  // Every item logged as added was inserted and is still there; the job did not get through.
  int added = 0;
  for (const std::string& line : logged) {
    added += line.rfind("Adding news ", 0) == 0 ? 1 : 0;
  }
  const int stored = Count("SELECT count(*) FROM mainapp_news");
  EXPECT_GE(stored, added);
  EXPECT_LT(stored, 135);
  EXPECT_GE(Count("SELECT count(*) FROM mainapp_news WHERE teaser IS NOT NULL"), enrichedBefore);
  // A row is either what the feed gave or the whole enriched record: each update is one statement.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE teaser IS NOT NULL AND NOT ("
                  "content = '{Un.,Deux.}' AND author = 'Jean Dupont' AND league_id = 7 "
                  "AND haystack LIKE 'ligue-1---match-%-football-ligue-1')"),
            0);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE teaser IS NULL AND NOT ("
                  "content IS NULL AND author IS NULL AND haystack IS NULL AND league_id IS NULL "
                  "AND description = 'Résumé' AND tags = '{Football}')"),
            0);
}

TEST_F(PostgresGone, InTheMiddleOfTheScheduleJobEndsItWithTheFatalLineAndKeepsTheRows) {
  // Eighty leagues, each with two weeks of two fixtures. The first week of each answers at once,
  // the second only once the server is stopped: by then, in whatever order the leagues come, the
  // 50 workers have each written a week and wait on the next, and thirty leagues are not begun.
  for (int league = 1; league <= 80; ++league) {
    const std::string base = "/foot/l" + std::to_string(league) + "/";
    std::vector<std::string> weeks;
    for (int week = 40; week <= 41; ++week) {
      const std::string path = base + "2021-" + std::to_string(week) + "/";
      weeks.push_back(path);
      const std::string tag = std::to_string(league) + "-" + std::to_string(week);
      support::HttpResponse page =
          support::Html(support::WeekPage({{"Samedi 09 Octobre 2021",
                                            {{"15:00", "Home " + tag, "Away " + tag, "/match/a-" + tag},
                                             {"18:00", "Away " + tag, "Home " + tag, "/match/b-" + tag}}}}));
      if (week == 41) {
        page.waitsFor = postgresGone;
      }
      Web().Serve(support::scoreHost, path, page);
    }
    AddScoreLeague(100 + league, base, weeks);
  }

  int matchesBefore = 0;
  auto result = StopDuring(
      "schedule", [&] { return Count("SELECT count(*) FROM mainapp_match"); }, 40, &matchesBefore);
  ASSERT_EQ(result.exitCode, 1) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_FALSE(logged.empty());
  static const std::regex fatal("error while (saving team home|saving team away|saving match) : .+");
  EXPECT_TRUE(std::regex_match(logged.back(), fatal)) << logged.back();

  // Each "New match" line names a row that is still there, with both its teams.
  int loggedMatches = 0;
  for (const std::string& line : logged) {
    loggedMatches += line.rfind("New match #", 0) == 0 ? 1 : 0;
  }
  const int stored = Count("SELECT count(*) FROM mainapp_match");
  EXPECT_GE(stored, matchesBefore);
  EXPECT_GE(stored, loggedMatches);
  EXPECT_LT(stored, 320);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match m WHERE NOT EXISTS (SELECT 1 FROM mainapp_team t "
                  "WHERE t.id = m.team_home_id) OR NOT EXISTS (SELECT 1 FROM mainapp_team t "
                  "WHERE t.id = m.team_away_id)"),
            0);
  // No league was marked as failed: the stop ended the process, it was not recorded.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_league WHERE error IS NOT NULL"), 0);
}

}  // namespace
