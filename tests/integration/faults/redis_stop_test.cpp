// Redis stopped once the program has started: every page still goes out, with the default
// User-Agent, and nothing is logged about it.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::FeedItem;
using support::JobTest;
using support::RedisServer;

const std::string redisGone = "redis gone";
const std::string defaultAgent = "Mozilla/5.0 (X11; Linux x86_64\xE2\x80\xA6) Gecko/20100101 Firefox/68.0";

class RedisGone : public JobTest {
 protected:
  void TearDown() override {
    if (!RedisServer::Get().Running()) {
      RedisServer::Get().Start();
    }
  }

  // Runs the job; Redis stops as soon as the request for `trigger` arrives, which the sites
  // answer only once Redis is gone: after start-up and its PING.
  support::ProcessResult StopRedisAt(const std::string& job, const std::string& host,
                                     const std::string& trigger) {
    auto run = std::async(std::launch::async, [job] { return support::RunChecked({job}, {}, 120s); });
    EXPECT_TRUE(Web().WaitForRequest(host, trigger, 60s)) << trigger << " was never asked for";
    RedisServer::Get().Stop();
    Web().OpenGate(redisGone);
    EXPECT_EQ(run.wait_for(60s), std::future_status::ready);
    return run.get();
  }
};

TEST_F(RedisGone, AfterStartUpTheNewsJobFetchesEveryArticleWithTheDefaultAgent) {
  RedisServer::Get().Command({"SADD", "agents", "PoolAgent/1.0"});
  std::vector<FeedItem> items;
  for (int i = 0; i < 30; ++i) {
    const std::string path = "/football/a" + std::to_string(i) + ".html";
    Web().Serve(support::dailyHost, path,
                support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {"Ligue 1"})));
    items.push_back({"Titre " + std::to_string(i), "http://" + support::dailyHost + path, "", {}, ""});
  }
  support::HttpResponse feed;
  feed.headers = {{"Content-Type", "application/rss+xml"}};
  feed.body = support::Rss(items);
  feed.waitsFor = redisGone;  // so that Redis is gone before the first article is asked for
  const std::string feedUrl = AddSource("flux", feed);

  auto result = StopRedisAt("news", Web().DirectHost(), "/feeds/flux.xml");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Only the job's own lines: the start of the source and one line per item.
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 31u) << result.err;
  EXPECT_EQ(logged[0], "[+] Starting parse of source : " + feedUrl);
  int articles = 0;
  for (const auto& r : Web().Requests()) {
    if (r.host == support::dailyHost) {
      ++articles;
      EXPECT_EQ(r.Header("User-Agent"), defaultAgent) << r.target;
    }
  }
  EXPECT_EQ(articles, 30);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE teaser = 'Chapo' AND content = '{Texte.}'"), 30);
}

TEST_F(RedisGone, AfterStartUpTheScheduleJobReadsEveryWeekWithTheDefaultAgent) {
  RedisServer::Get().Command({"SADD", "agents", "PoolAgent/1.0"});
  std::vector<std::string> weeks;
  for (int week = 40; week < 50; ++week) {
    const std::string path = "/foot/l1/2021-" + std::to_string(week) + "/";
    weeks.push_back(path);
    Web().Serve(support::scoreHost, path,
                support::Html(
                    support::WeekPage({{"Samedi 09 Octobre 2021",
                                        {{"15:00", "Home " + std::to_string(week),
                                          "Away " + std::to_string(week), "/m/" + std::to_string(week)}}}})));
  }
  AddScoreLeague(11, "/foot/l1/", weeks);
  // The league page answers once Redis is gone, so Redis goes before any week page is asked for.
  support::HttpResponse selector = support::Html(support::WeekSelector(weeks));
  selector.waitsFor = redisGone;
  Web().Serve(support::scoreHost, "/foot/l1/", selector);

  auto result = StopRedisAt("schedule", support::scoreHost, "/foot/l1/");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const std::string& line : support::LogMessages(result.err)) {
    const bool jobLine = line.rfind("[+] Parsing source ", 0) == 0 || line.rfind("New match #", 0) == 0;
    EXPECT_TRUE(jobLine) << line;
  }
  const auto requests = Web().Requests();
  ASSERT_EQ(requests.size(), 11u);
  // The league page was asked for while Redis was still there, so the set was in use.
  EXPECT_EQ(requests[0].target, "/foot/l1/");
  EXPECT_EQ(requests[0].Header("User-Agent"), "PoolAgent/1.0");
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].Header("User-Agent"), defaultAgent) << requests[i].target;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 10);
}

}  // namespace
