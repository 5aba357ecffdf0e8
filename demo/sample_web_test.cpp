/*
 * Tests the mapping from files to routes, first on small folders made for each test, then on the
 * demo's real sample data. The sample data tests build the set of served host and path pairs with
 * SiteRoutes itself, pull the links out of the feeds, the seed SQL and a schedule page with
 * regular expressions, and look each one up. No server or job runs: they only show that the pages
 * the jobs would ask for exist.
 */
#include "sample_web.hpp"

#include "sites/article_profiles.hpp"
#include "sites/score_site.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace demo {
namespace {

namespace fs = std::filesystem;

// The last three cases resemble an index file without being one, so they must keep their full
// path.
TEST(RoutePath, AnIndexFileAnswersItsFolderWithATrailingSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "/"},
      {"ligue-1/calendrier/index.html", "/ligue-1/calendrier/"},
      {"football/article/le-psg.html", "/football/article/le-psg.html"},
      {"a/myindex.html", "/a/myindex.html"},
      {"a/index.html.orig", "/a/index.html.orig"},
      {"a/index.htm", "/a/index.htm"},
  };
  for (const auto& [relative, path] : cases) {
    EXPECT_EQ(RoutePath(relative), path) << relative;
  }
}

// The last two cases, a name without an extension and an unknown extension, must both get the
// default type.
TEST(ContentType, FollowsTheExtensionWhateverItsCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b.html", "text/html; charset=utf-8"},
      {"a/B.HTML", "text/html; charset=utf-8"},
      {"football.xml", "application/rss+xml; charset=utf-8"},
      {"rugby.atom", "application/atom+xml; charset=utf-8"},
      {"tennis.json", "application/feed+json; charset=utf-8"},
      {"photo.jpg", "image/jpeg"},
      {"LISEZMOI", "text/plain; charset=utf-8"},
      {"a.unknown", "text/plain; charset=utf-8"},
  };
  for (const auto& [file, type] : cases) {
    EXPECT_EQ(ContentType(file), type) << file;
  }
}

// Gives each test an empty folder of its own and removes it afterwards.
class SiteFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. An id can come round
    // again, so leftovers are removed before the folder is made.
    root_ = fs::temp_directory_path() / ("sportscrape-demo-test-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& relative, const std::string& body = "<html></html>") {
    // An output stream does not create missing folders, so they must exist before the file is
    // opened.
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << body;
  }
  fs::path root_;
};

TEST_F(SiteFolder, EachFirstLevelFolderIsTheHostOfItsFiles) {
  Write("www.b.example/index.html");
  Write("www.b.example/calendrier/2020-37/index.html");
  Write("www.a.example/article.html");
  Write("LISEZMOI.txt");  // belongs to no site
  // Must give no route, since only regular files count.
  fs::create_directories(root_ / "www.empty.example");

  std::vector<std::pair<std::string, std::string>> got;
  for (const Route& r : SiteRoutes(root_)) {
    got.emplace_back(r.host, r.path);
    EXPECT_TRUE(fs::is_regular_file(r.file)) << r.file;
  }
  // Sorted by file path, not by request path: "calendrier/…" comes before "index.html", so the
  // site's "/" is last.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"www.a.example", "/article.html"},
      {"www.b.example", "/calendrier/2020-37/"},
      {"www.b.example", "/"},
  };
  EXPECT_EQ(got, expected);
}

TEST_F(SiteFolder, FeedsAnswerBelowFeedsOnTheGivenHost) {
  Write("football.xml", "<rss/>");
  const auto routes = FeedRoutes(root_, "127.0.0.1:4567");
  // Fatal, because the lines below read the first route.
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].host, "127.0.0.1:4567");
  EXPECT_EQ(routes[0].path, "/feeds/football.xml");
  EXPECT_EQ(routes[0].contentType, "application/rss+xml; charset=utf-8");
}

// The sample data itself: every page that the jobs will ask for must be among the served files,
// or the demo would only show 404 pages.
class SampleData : public ::testing::Test {
 protected:
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Returns the first group of each match, so a pattern needs one group around the wanted part.
  static std::vector<std::string> All(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    // The iterator keeps pointing to the text and the expression, so both must outlive the loop;
    // that is why the expression has a name.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
      found.push_back((*it)[1]);
    }
    return found;
  }
  bool Served(const std::string& url) const {
    static const std::regex parts("http://([^/]+)(/.*)");
    std::smatch m;
    return std::regex_match(url, m, parts) && routes_.count({m[1], m[2]}) == 1;
  }
  void SetUp() override {
    for (const Route& r : SiteRoutes(data_ / "sites")) {
      routes_.insert({r.host, r.path});
    }
  }
  const fs::path data_ = SPORTSCRAPE_DEMO_DATA;
  std::set<std::pair<std::string, std::string>> routes_;
};

// Every item of the three sample feeds has one link, to a page that the sample sites serve.
TEST_F(SampleData, EveryFeedItemLinksToASamplePage) {
  std::vector<std::string> links;
  // The pattern uses [\s\S] because a dot does not match a line break, and the lazy *? ends each
  // match at the first closing tag instead of the last.
  for (const std::string& item : All(Read(data_ / "feeds/football.xml"), R"(<item>([\s\S]*?)</item>)")) {
    const auto link = All(item, "<link>([^<]*)</link>");
    ASSERT_EQ(link.size(), 1u) << item;
    links.push_back(link[0]);
  }
  for (const std::string& entry : All(Read(data_ / "feeds/rugby.atom"), R"(<entry>([\s\S]*?)</entry>)")) {
    // The pattern itself contains a bracket followed by a quote, which would end a plain raw
    // string; hence the | in the delimiter.
    const auto link = All(entry, R"|(<link rel="alternate"[^>]*href="([^"]*)")|");
    ASSERT_EQ(link.size(), 1u) << entry;
    links.push_back(link[0]);
  }
  // The JSON feed is not cut into items first: each "url" value in it counts as a link.
  const auto json = All(Read(data_ / "feeds/tennis-de-table.json"), R"|("url": "([^"]*)")|");
  links.insert(links.end(), json.begin(), json.end());

  // Without links the loops below would check nothing and pass.
  ASSERT_FALSE(links.empty());
  std::set<std::string> hosts;
  for (const std::string& link : links) {
    EXPECT_TRUE(Served(link)) << link;
    hosts.insert(All(link, "http://([^/]+)/")[0]);
  }
  // Every article profile and one site without a profile.
  const std::vector<std::string_view> articleHosts = sites::ArticleHosts();
  for (const std::string_view host : articleHosts) {
    EXPECT_EQ(hosts.count(std::string(host)), 1u) << host;
  }
  // All profile hosts were found above, so one more host in the set is exactly the one site
  // without a profile.
  EXPECT_EQ(hosts.size(), articleHosts.size() + 1);
}

// Covers the URLs written in the seed SQL, then the weeks offered by the selector of one schedule
// page.
TEST_F(SampleData, EverySchedulePageAndKeptWeekIsServed) {
  int schedulePages = 0;
  for (const std::string& url : All(Read(data_ / "seed.sql"), "'(http://[^']*)'")) {
    // The feeds' own server has its address filled in at run time.
    if (const auto feed = All(url, "^http://@FEEDS@/feeds/(.*)"); !feed.empty()) {
      EXPECT_TRUE(fs::is_regular_file(data_ / "feeds" / feed[0])) << url;
      continue;
    }
    ++schedulePages;
    EXPECT_TRUE(Served(url)) << url;
  }
  // An exact number, so that a seed whose quoting no longer fits the pattern fails here instead of
  // passing with nothing checked.
  EXPECT_EQ(schedulePages, 3);
  const std::string scoreHost(sites::ScoreSite().site.host);
  const std::string selector = Read(data_ / "sites" / scoreHost / "ligue-1/calendrier/index.html");
  int kept = 0;
  int skipped = 0;
  for (const std::string& value : All(selector, R"|(<option value="([^"]*)")|")) {
    // Every option names its year and week as the site writes them; weeks before 2020-34 are not
    // read.
    const std::optional<sites::WeekTexts> week = sites::WeekOfOption(value);
    // Fatal, because the year and week are read from it next.
    ASSERT_TRUE(week.has_value()) << value;
    // The fixed widths make the text comparison below follow time: "2020-09" sorts before
    // "2020-34", but "2020-9" would sort after it.
    ASSERT_TRUE(std::regex_match(std::string(week->year), std::regex("[0-9]{4}"))) << value;
    ASSERT_TRUE(std::regex_match(std::string(week->week), std::regex("[0-9]{2}"))) << value;
    if (std::string(week->year) + "-" + std::string(week->week) < "2020-34") {
      ++skipped;
    } else {
      ++kept;
      // The option's value is the path itself, so the host is put in front of it.
      EXPECT_TRUE(Served("http://" + scoreHost + value)) << value;
    }
  }
  // The selector must hold one week before the limit, so that the sample exercises the skipping,
  // and at least two that are kept.
  EXPECT_EQ(skipped, 1);
  EXPECT_GE(kept, 2);
}

}  // namespace
}  // namespace demo
