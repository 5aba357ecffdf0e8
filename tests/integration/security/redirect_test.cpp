// Redirects are followed to http and https only: a site that sends the fetch to a local file or
// to another protocol gets a sending error, and nothing of the target is read.
#include "support/checked_run.hpp"
#include "support/child_process.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using support::JobTest;

// Written only into the local target file, so finding it in a log or a database column means that
// a redirect made the program read that file.
constexpr const char* marker = "REDIRECTED-FILE-MARKER-0b7d41";

// Gives each test its own temporary directory holding an HTML file, the target of the file
// redirects. The file really exists and is readable, so a refusal cannot be mistaken for a failed
// open.
class Redirects : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    dir_ = support::internal::MakeTempDir("sportscrape-redirect-");
    file_ = dir_ + "/secret.html";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any job runs.
    std::ofstream(file_) << "<html><body><p class=\"Paragraph__content\">" << marker << "</p></body></html>";
  }
  void TearDown() override {
    // After a failure the directory stays on disk and its path is printed, so that the target can
    // be inspected.
    if (HasFailure()) {
      std::printf("kept %s\n", dir_.c_str());
    } else {
      support::internal::RemoveTree(dir_);
    }
  }
  std::string dir_;
  std::string file_;
};

TEST_F(Redirects, ToAnyOtherSchemeAreRefusedOnEveryLeague) {
  // The upper-case FILE entry checks that the scheme is recognised whatever its case.
  const std::vector<std::string> targets = {
      "file://" + file_,     "FILE://" + file_,    "ftp://files.example/a", "gopher://g.example/",
      "dict://d.example/x",  "ldap://l.example/",  "scp://s.example/x",     "data:text/html,<p>data</p>",
      "javascript:alert(1)", "telnet://t.example/"};
  // Each target gets its own league and path: the ten targets take ids 100 to 109, the first on
  // /foot/l100/.
  int id = 100;
  for (const std::string& target : targets) {
    const std::string path = "/foot/l" + std::to_string(id) + "/";
    Web().Redirect(support::scoreHost, path, 302, target);
    Pg().Exec(
        "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url) VALUES (" +
        std::to_string(id) + ", 1, 33, 'L', 'l', 'http://" + support::scoreHost + path + "')");
    ++id;
  }
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Restarting at 100 and walking the targets in the same order pairs each one with the league
  // inserted for it.
  id = 100;
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    auto rows = Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = " + std::to_string(id++));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "list sources error");
    // The trace column can be null, and the next check dereferences it, so this one must stop the
    // test first.
    ASSERT_TRUE(rows[0][1].has_value());
    EXPECT_EQ(rows[0][1]->rfind("error while sending request: redirect to unsupported scheme ", 0), 0u)
        << *rows[0][1];
  }
  // Only the redirecting pages were asked for.
  EXPECT_EQ(Web().Requests().size(), targets.size());
  // Covers every league, not just those added here; a null trace counts as empty text.
  for (const support::Row& r : Pg().Query("SELECT trace FROM mainapp_league")) {
    EXPECT_EQ(r[0].value_or("").find(marker), std::string::npos);
  }
}

TEST_F(Redirects, ToALocalFileFailTheArticleWithoutReadingIt) {
  const std::string link = "http://" + support::dailyHost + "/article.html";
  Web().Redirect(support::dailyHost, "/article.html", 301, "file://" + file_);
  AddSource("flux", support::Rss({{"Titre", link, "", {}, ""}}));
  auto result = support::RunChecked({"news"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // The start of the source, the adding of the link, then the failure checked below.
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[2], support::ArticleFailureLine(link) +
                           "error while sending request: redirect to unsupported scheme file://" + file_);
  EXPECT_EQ(result.err.find(marker), std::string::npos);
  EXPECT_EQ(Scalar("SELECT content IS NULL AND teaser IS NULL FROM mainapp_news"), "t");
}

TEST_F(Redirects, ToHttpAndHttpsAreFollowedThroughTheProxy) {
  // The other side: a scheme-relative redirect and an absolute http one are followed, and read.
  Web().Redirect(support::dailyHost, "/a.html", 302, "//" + support::dailyHost + "/b.html");
  Web().Redirect(support::dailyHost, "/b.html", 307, "http://" + support::dailyHost + "/c.html");
  Web().Serve(support::dailyHost, "/c.html",
              support::Html(support::DailyArticle("Chapo", {"Texte"}, "Jean", {})));
  AddSource("flux", support::Rss({{"Titre", "http://" + support::dailyHost + "/a.html", "", {}, ""}}));
  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // PostgreSQL's text form of an array with one element. Only /c.html carries that paragraph, so
  // both redirects were followed.
  EXPECT_EQ(Scalar("SELECT content FROM mainapp_news"), "{Texte}");
  int pages = 0;
  for (const auto& r : Web().Requests()) {
    // The feed is fetched directly, not through the proxy, so only the article's host is counted.
    if (r.host == support::dailyHost) {
      ++pages;
      EXPECT_TRUE(r.viaProxy) << r.target;
    }
  }
  // One request each for /a.html, /b.html and /c.html.
  EXPECT_EQ(pages, 3);
}

}  // namespace
