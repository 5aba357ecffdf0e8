// A URL's password never shows in what the program writes: the log, the traces stored in the
// database and what sportscrape-inspect prints show "user:***@host", while the requests still
// carry the credentials (the fixture sites answer 401 without them) and the stored links and
// schedule pages keep them.
#include "support/checked_run.hpp"
#include "support/child_process.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using support::JobTest;

// Each password stands in one place only, so that a failure names the place that leaked it.
struct Secret {
  const char* password;
  const char* basic;  // the Authorization header of "editor:<password>"
};
const Secret feedSecret{"FeedPassw0rd", "Basic ZWRpdG9yOkZlZWRQYXNzdzByZA=="};
const Secret articleSecret{"ArticlePassw0rd", "Basic ZWRpdG9yOkFydGljbGVQYXNzdzByZA=="};
const Secret leagueSecret{"LeaguePassw0rd", "Basic ZWRpdG9yOkxlYWd1ZVBhc3N3MHJk"};
constexpr const char* unknownHostPassword = "UnknownHostPassw0rd";
constexpr const char* noHostPassword = "NoHostPassw0rd";
constexpr const char* badPortPassword = "BadPortPassw0rd";

std::string withUser(const std::string& password, const std::string& hostAndPath) {
  return "http://editor:" + password + "@" + hostAndPath;
}

void expectNoSecret(const std::string& text, const std::string& where) {
  for (const char* password : {feedSecret.password, articleSecret.password, leagueSecret.password,
                               unknownHostPassword, noHostPassword, badPortPassword}) {
    EXPECT_EQ(text.find(password), std::string::npos) << where << " shows " << password << ":\n" << text;
  }
}

support::ProcessResult inspect(const std::vector<std::string>& args) {
  std::map<std::string, std::string> env = support::internal::InheritedEnv();
  for (const auto& [name, value] : support::PostgresServer::Get().Env()) {
    env[name] = value;
  }
  std::vector<std::string> argv = {SPORTSCRAPE_INSPECT_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  support::ProcessResult result = support::RunProcess(argv, env, std::chrono::seconds(60));
  expectNoSecret(result.out, "inspect " + args.front() + "'s output");
  expectNoSecret(result.err, "inspect " + args.front() + "'s errors");
  return result;
}

class Credentials : public JobTest {};

TEST_F(Credentials, OfFeedsAndArticlesAreHiddenAndStillSent) {
  const std::string feedPath = Web().DirectHost() + "/feeds/private.xml";
  const std::string article = withUser(articleSecret.password, support::dailyHost + "/a.html");
  const std::string unknown = withUser(unknownHostPassword, "www.unknown-site.example/b.html");
  support::HttpResponse feedAnswer =
      support::Html(support::Rss({{"Un", article, "", {}, ""}, {"Deux", unknown, "", {}, ""}}));
  feedAnswer.headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
  feedAnswer.authorization = feedSecret.basic;
  Web().Serve(Web().DirectHost(), "/feeds/private.xml", feedAnswer);
  support::HttpResponse articleAnswer = support::Html(support::DailyArticle("Chapo", {"Texte"}, "Jean", {}));
  articleAnswer.authorization = articleSecret.basic;
  Web().Serve(support::dailyHost, "/a.html", articleAnswer);
  const std::string feedUrl = withUser(feedSecret.password, feedPath);
  // A second feed whose URL has no host: the HTTP client's message quotes it.
  for (const std::string& url : {feedUrl, withUser(noHostPassword, "/feeds/none.xml")}) {
    support::ListSource(Pg(), "f", url);
  }

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  expectNoSecret(result.err, "the log");
  const auto logged = support::LogMessages(result.err);
  ASSERT_GE(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[0], "[+] Starting parse of source : http://editor:***@" + feedPath);
  EXPECT_EQ(logged[1], "Adding news http://editor:***@" + support::dailyHost + "/a.html");

  // The feed and the article were read with their credentials; the rows keep the links whole.
  auto rows = Pg().Query("SELECT link, teaser, error, trace FROM mainapp_news ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (support::Row{article, "Chapo", std::nullopt, std::nullopt}));
  EXPECT_EQ(rows[1], (support::Row{unknown, std::nullopt, "unknown link host",
                                   "unknown link host : http://editor:***@www.unknown-site.example/b.html"}));
  EXPECT_EQ(Scalar("SELECT feed_url FROM mainapp_source ORDER BY id LIMIT 1"), feedUrl);

  // The operator's tools show the addresses redacted too, and fetch with the credentials.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"status"}, {"status", "--json"}, {"feed", feedUrl}, {"feed", feedUrl, "--json"}}) {
    const support::ProcessResult shown = inspect(args);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("editor:***@"), std::string::npos) << shown.out;
  }
  const support::ProcessResult records = inspect({"feed", feedUrl});
  EXPECT_NE(records.out.find("2 record(s)"), std::string::npos) << records.out;
}

TEST_F(Credentials, OfSchedulePagesAreHiddenInTracesAndStillSent) {
  support::HttpResponse leaguePage = support::Html(support::WeekSelector({"/foot/l/2021-40/"}));
  leaguePage.authorization = leagueSecret.basic;
  Web().Serve(support::scoreHost, "/foot/l/", leaguePage);
  Web().Serve(
      support::scoreHost, "/foot/l/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Lens", "Lille", "/m/1"}}}})));
  const std::string scheduleUrl = withUser(leagueSecret.password, support::scoreHost + "/foot/l/");
  AddLeague(1, scheduleUrl);
  AddLeague(2, withUser(unknownHostPassword, "www.unknown-scores.example/l/"));
  AddLeague(3, withUser(badPortPassword, support::scoreHost + ":x/l/"));

  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  expectNoSecret(result.err, "the log");
  auto rows = Pg().Query("SELECT schedule_url, error, trace FROM mainapp_league WHERE id <= 3 ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  // The schedule page answered only to its credentials: its week was read.
  EXPECT_EQ(rows[0], (support::Row{scheduleUrl, std::nullopt, std::nullopt}));
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 1);
  EXPECT_EQ(rows[1][2], "unknown source url : http://editor:***@www.unknown-scores.example/l/");
  EXPECT_EQ(rows[2][2], "error while building request: parse \"http://editor:***@" + support::scoreHost +
                            ":x/l/\": invalid port \":x\" after host");
  EXPECT_EQ(*rows[1][0], withUser(unknownHostPassword, "www.unknown-scores.example/l/"));

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"status"}, {"status", "--json"}, {"schedule", scheduleUrl, "--json"}}) {
    const support::ProcessResult shown = inspect(args);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("editor:***@"), std::string::npos) << shown.out;
  }
}

}  // namespace
