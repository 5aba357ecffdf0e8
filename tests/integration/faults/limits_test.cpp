// Sites that never answer: a fetch fails at the program's time limits. These tests run the copy
// of the program built with limits of a few seconds (SPORTSCRAPE_SHORT_LIMITS_BINARY).
#include "support/checked_run.hpp"
#include "support/child_process.hpp"
#include "support/mute_server.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::JobTest;

constexpr int connectLimit = SPORTSCRAPE_SHORT_CONNECT_SECONDS;
constexpr int fetchLimit = SPORTSCRAPE_SHORT_FETCH_SECONDS;

support::ProcessResult runShort(const std::string& job, std::chrono::milliseconds* took) {
  const auto start = std::chrono::steady_clock::now();
  auto result = support::RunChecked({job}, {}, 120s, SPORTSCRAPE_SHORT_LIMITS_BINARY);
  *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

class Limits : public JobTest {};

struct SilentCase {
  const char* name = "";
  support::HttpResponse page;
};

TEST_F(Limits, AnArticleThatNeverComesFailsAtTheFetchLimit) {
  support::HttpResponse silent;
  silent.neverAnswer = true;
  support::HttpResponse late = support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean", {}));
  late.delay = std::chrono::seconds(fetchLimit + 30);
  for (const SilentCase& c : {SilentCase{"silent", silent}, SilentCase{"late", late}}) {
    SCOPED_TRACE(c.name);
    Pg().Exec("DELETE FROM mainapp_news; DELETE FROM mainapp_source");
    const std::string path = std::string("/football/") + c.name + ".html";
    Web().Serve(support::dailyHost, path, c.page);
    const std::string link = "http://" + support::dailyHost + path;
    AddSource(c.name, support::Rss({{"Titre", link, "", {}, ""}}));

    std::chrono::milliseconds took{};
    auto result = runShort("news", &took);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto logged = support::LogMessages(result.err);
    ASSERT_EQ(logged.size(), 3u) << result.err;
    EXPECT_EQ(logged[2].rfind(support::ArticleFailureLine(link) + "error while sending request: ", 0), 0u)
        << logged[2];
    EXPECT_NE(logged[2].find("timed out"), std::string::npos) << logged[2];
    // It failed at the limit, not before it for some other reason, and did not wait much longer.
    EXPECT_GE(took, std::chrono::seconds(fetchLimit));
    EXPECT_LT(took, std::chrono::seconds(fetchLimit + 30));
    EXPECT_EQ(Scalar("SELECT error FROM mainapp_news"), "article page error");
  }
}

TEST_F(Limits, ALeaguePageThatNeverComesIsRecordedAndTheOtherLeaguesAreRead) {
  support::HttpResponse silent;
  silent.neverAnswer = true;
  AddScoreLeague(31, "/silent/", {});
  Web().Serve(support::scoreHost, "/silent/", silent);
  for (int league = 32; league <= 34; ++league) {
    const std::string base = "/foot/l" + std::to_string(league) + "/";
    AddScoreLeague(league, base, {base + "2021-40/"});
    Web().Serve(
        support::scoreHost, base + "2021-40/",
        support::Html(support::WeekPage(
            {{"Samedi 09 Octobre 2021",
              {{"15:00", "Home " + std::to_string(league), "Away " + std::to_string(league), "/m"}}}})));
  }

  std::chrono::milliseconds took{};
  auto result = runShort("schedule", &took);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_LT(took, std::chrono::seconds(fetchLimit + 30));
  auto rows = Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = 31");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "list sources error");
  ASSERT_TRUE(rows[0][1].has_value());
  EXPECT_EQ(rows[0][1]->rfind("error while sending request: ", 0), 0u) << *rows[0][1];
  EXPECT_NE(rows[0][1]->find("timed out"), std::string::npos) << *rows[0][1];
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_league WHERE error IS NOT NULL"), 1);
}

TEST_F(Limits, ATlsServerThatNeverAnswersTheHandshakeFailsAtTheConnectLimit) {
  // The tunnel is relayed to a port that takes the connection and never says a word, so the TLS
  // handshake waits: that wait belongs to the connect limit, not only the whole fetch's.
  support::MuteServer mute;
  Web().RelayTo(support::dailyHost, 443, mute.Port());
  const std::string link = "https://" + support::dailyHost + "/football/tls.html";
  AddSource("flux", support::Rss({{"Titre", link, "", {}, ""}}));

  std::chrono::milliseconds took{};
  auto result = runShort("news", &took);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[2].rfind(support::ArticleFailureLine(link) + "error while sending request: ", 0), 0u)
      << logged[2];
  EXPECT_GE(took, std::chrono::seconds(connectLimit));
  EXPECT_LT(took, std::chrono::seconds(fetchLimit + 30));
  // A failed handshake is tried again while the fetch limit leaves time for it: the first try
  // ends at the connect limit, the second at the fetch limit.
  auto connects = Web().Connects();
  ASSERT_GE(connects.size(), 1u);
  EXPECT_LE(connects.size(), 3u);
  for (const support::ConnectRecord& connect : connects) {
    EXPECT_EQ(connect.host, support::dailyHost);
    EXPECT_EQ(connect.port, 443);
  }
}

}  // namespace
