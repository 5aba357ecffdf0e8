// A proxy that answers nothing is no failure of the leagues or articles whose pages it does not
// bring: once page fetches on several sites have failed in a row without any answer, the job ends
// with one fatal line that names the proxy and the last error, and what it had not handled yet
// stays as it was. Against the real Tor client without a circuit, a proxy that refuses every
// tunnel, and the fixture sites' proxy going away in the middle of a run.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"
#include "support/tor_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string outageLine =
    "error while fetching pages through the proxy socks5://127.0.0.1:9050 : no answer to ";
const std::string elsewhere = "www.elsewhere.example";

void expectOutageLine(const support::ProcessResult& result) {
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().rfind(outageLine, 0), 0u) << logged.back();
  EXPECT_NE(logged.back().find(" on 2 hosts, the last : error while sending request: "), std::string::npos)
      << logged.back();
}

// The real Tor client, which takes every tunnel and, without a circuit, never opens one: each
// fetch waits out the connect limit. The fixture sites are not started, so that tor has the port.
class WithoutCircuit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::RedisServer::Get();
    support::PostgresServer::Get();
  }
  void SetUp() override {
    Pg().ResetSchema();
    support::RedisServer::Get().FlushAll();
    Pg().Exec("INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football')");
  }
  static support::PostgresServer& Pg() { return support::PostgresServer::Get(); }
};

TEST_F(WithoutCircuit, TheScheduleJobStopsAndLeavesEveryLeagueAsItWas) {
  support::TorClient tor;
  for (int id = 1; id <= 12; ++id) {
    const std::string& host = id % 2 == 0 ? support::scoreHost : elsewhere;
    Pg().Exec(
        "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url, error) VALUES "
        "(" +
        std::to_string(id) + ", 1, 33, 'L', 'l', 'http://" + host + "/ligue/', 'earlier')");
  }
  auto result = support::RunChecked({"schedule"}, {}, 120s, SPORTSCRAPE_SHORT_LIMITS_BINARY);
  expectOutageLine(result);
  EXPECT_NE(result.err.find("timed out"), std::string::npos) << result.err;
  EXPECT_EQ(Pg().Query("SELECT count(*) FROM mainapp_league WHERE error = 'earlier' AND trace IS NULL")[0][0],
            "12");
}

class Outage : public support::JobTest {};

TEST_F(Outage, AProxyThatRefusesEveryTunnelStopsTheNewsJobWithTheItemsAsTheFeedGaveThem) {
  std::vector<support::FeedItem> items;
  for (int i = 0; i < 12; ++i) {
    const std::string& host = i % 2 == 0 ? support::dailyHost : elsewhere;
    items.push_back({"Titre " + std::to_string(i), "http://" + host + "/a/" + std::to_string(i), "", {}});
  }
  AddSource("flux", support::Rss(items));
  Web().SetRefuseConnects(true);

  auto result = support::RunChecked({"news"}, {}, 120s, SPORTSCRAPE_SHORT_LIMITS_BINARY);
  expectOutageLine(result);
  // No item was marked failed: each keeps what the feed gave, as before any enrichment.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE error IS NOT NULL OR haystack IS NOT NULL"), 0);
  for (const std::string& line : support::LogMessages(result.err)) {
    EXPECT_EQ(line.rfind("[-] ", 0), std::string::npos) << line;
  }
}

TEST_F(Outage, TheProxyGoingAwayMidRunStopsTheScheduleJobAfterTheLeaguesItHadRead) {
  // Leagues 1 to 10 are read at once: a match each on the live-score site, an unknown site's
  // failure each elsewhere. The pages of leagues 11 to 40 are slow to come, and the proxy goes
  // away while they are being fetched.
  for (int id = 1; id <= 40; ++id) {
    const bool score = id % 2 == 1;
    const std::string path = "/foot/l" + std::to_string(id) + "/";
    support::HttpResponse page =
        support::Html(score ? support::WeekSelector({path + "2021-40/"}) : "<p>ligue</p>");
    if (id > 10) {
      page.delay = 60s;
    }
    Web().Serve(score ? support::scoreHost : elsewhere, path, page);
    Web().Serve(support::scoreHost, path + "2021-40/",
                support::Html(support::WeekPage(
                    {{"Samedi 09 Octobre 2021",
                      {{"15:00", "A" + std::to_string(id), "B" + std::to_string(id), "/m"}}}})));
    AddLeague(100 + id, "http://" + (score ? support::scoreHost : elsewhere) + path);
  }

  auto run = std::async(std::launch::async, [] { return support::RunChecked({"schedule"}); });
  // Bounded: a run that never reads the first leagues fails below instead of hanging.
  for (int i = 0; i < 3000; ++i) {
    if (Count("SELECT count(*) FROM mainapp_match") == 5 &&
        Count("SELECT count(*) FROM mainapp_league WHERE error IS NOT NULL") == 5) {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  Web().Stop();
  const support::ProcessResult result = run.get();
  Web().Start();

  expectOutageLine(result);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 5);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_league WHERE id <= 110 AND error = 'list sources error' AND "
                  "trace LIKE 'unknown source url : %'"),
            5);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_league WHERE id > 110 AND error IS NOT NULL"), 0);
}

}  // namespace
