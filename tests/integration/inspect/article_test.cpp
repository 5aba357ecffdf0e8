// sportscrape-inspect article: the fields that the news workers' enrichment fills for one page.
#include "news/article.hpp"

#include "html/document.hpp"
#include "news/records.hpp"
#include "run_inspect.hpp"
#include "settings.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"
#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using inspecttest::Inspect;
using inspecttest::JsonReport;
using inspecttest::OrNull;
using nlohmann::json;

// The fields that the enrichment gives a record of this page, made in this process by the
// enrichment itself: the command must show the same.
json enriched(const std::string& page, const std::string& host, const std::string& link) {
  news::News n;
  n.Link = link;
  news::EnrichFromPage(n, host, html::Document::Parse(page).value());
  return {{"teaser", OrNull(n.Teaser)}, {"paragraphs", OrNull(n.Content)},  {"author", OrNull(n.Author)},
          {"tags", OrNull(n.Tags)},     {"cleanTags", OrNull(n.CleanTags)}, {"redirect", OrNull(n.Redirect)},
          {"error", OrNull(n.Error)},   {"trace", OrNull(n.Trace)}};
}

void expectFields(const json& report, const json& want) {
  for (const auto& [key, value] : want.items()) {
    EXPECT_EQ(report[key], value) << key;
  }
}

struct Profile {
  const char* fixture;
  std::string host;
  const char* name;
};

class ArticleTest : public inspecttest::InspectTest, public ::testing::WithParamInterface<Profile> {};

// Each of the five profiles, on a saved page and on the same page fetched through the proxy.
TEST_P(ArticleTest, ShowsWhatTheProfileOfTheHostFills) {
  const Profile& p = GetParam();
  const std::string path = support::FixturePath(std::string("articles/") + p.fixture);
  const std::string page = support::ReadFile(path);

  const json fromFile = JsonReport({"article", path, "--host", p.host});
  EXPECT_EQ(fromFile["profile"], p.name);
  EXPECT_EQ(fromFile["host"], p.host);
  EXPECT_FALSE(fromFile["teaser"].is_null());
  EXPECT_FALSE(fromFile["paragraphs"].is_null());
  expectFields(fromFile, enriched(page, p.host, path));

  const std::string url = Serve(p.host, "/article.html", page);
  const json fetched = JsonReport({"article", url});
  EXPECT_EQ(fetched["profile"], p.name);
  EXPECT_EQ(fetched["link"], url);
  expectFields(fetched, enriched(page, p.host, url));
  ASSERT_EQ(Web().Requests().size(), 1u);
  EXPECT_TRUE(Web().Requests()[0].viaProxy);

  // The same fields for people, the profile named.
  const support::ProcessResult people = Inspect({"article", path, "--host", p.host});
  EXPECT_EQ(people.exitCode, 0) << people.err;
  EXPECT_NE(people.out.find("profile:    " + std::string(p.name) + "\n"), std::string::npos) << people.out;
  EXPECT_NE(people.out.find("teaser:     " + fromFile["teaser"].get<std::string>() + "\n"), std::string::npos)
      << people.out;
  EXPECT_NE(people.out.find("\n  1. " + fromFile["paragraphs"][0].get<std::string>() + "\n"),
            std::string::npos)
      << people.out;
}

INSTANTIATE_TEST_SUITE_P(
    FiveProfiles, ArticleTest,
    ::testing::Values(Profile{"portal.html", settings::portalHost, "portalHost"},
                      Profile{"rugby_portal.html", settings::rugbyPortalHost, "rugbyPortalHost"},
                      Profile{"daily.html", settings::dailyHost, "dailyHost"},
                      Profile{"federation.html", settings::federationHost, "federationHost"},
                      Profile{"football_news.html", settings::footballNewsHost, "footballNewsHost"}),
    [](const auto& param) { return std::string(param.param.name); });

using ArticleHostTest = inspecttest::InspectTest;

// A host without a profile, whether the URL's own or none given for a file: recorded, not failed.
TEST_F(ArticleHostTest, AnUnknownHostIsRecordedAndTheCommandSucceeds) {
  const std::string page = support::ReadFile(support::FixturePath("articles/daily.html"));
  const std::string url = Serve("www.example.org", "/sport/psg.html", page);
  const std::string upper = Serve(utils::ToUpper(settings::dailyHost), "/a.html", page);
  for (const std::string& link : {url, upper}) {
    const json report = JsonReport({"article", link});
    EXPECT_TRUE(report["profile"].is_null()) << link;
    EXPECT_EQ(report["error"], "unknown link host");
    EXPECT_EQ(report["trace"], "unknown link host : " + link);
    EXPECT_EQ(report["redirect"], link);
    EXPECT_TRUE(report["teaser"].is_null());
    EXPECT_TRUE(report["paragraphs"].is_null());
  }
  const std::string file = support::FixturePath("articles/daily.html");
  const json otherHost = JsonReport({"article", file, "--host", "www.example.org"});
  EXPECT_TRUE(otherHost["profile"].is_null());
  EXPECT_EQ(otherHost["error"], "unknown link host");

  const support::ProcessResult people = Inspect({"article", url});
  EXPECT_EQ(people.exitCode, 0);
  EXPECT_NE(people.out.find("profile:    none (unknown link host)\n"), std::string::npos) << people.out;
}

// The page fetcher's User-Agent pool is used, as by the workers.
TEST_F(ArticleHostTest, AFetchCarriesAUserAgentFromRedis) {
  support::RedisServer::Get().Command({"SADD", "agents", "inspect-agent/1.0"});
  const std::string url = Serve(settings::dailyHost, "/a.html", "<html></html>");
  const json report = JsonReport({"article", url});
  EXPECT_EQ(report["profile"], "dailyHost");
  EXPECT_EQ(report["redirect"], url);  // no paragraph on that page
  ASSERT_EQ(Web().Requests().size(), 1u);
  EXPECT_EQ(Web().Requests()[0].Header("User-Agent"), "inspect-agent/1.0");
}

// The tags that the news job stores for an item: its feed's categories, the page's tags that
// they do not hold yet, and the sport's name for an item that has neither.
class ArticleAndJobTest : public support::JobTest {};

TEST_F(ArticleAndJobTest, ShowsTheTagsThatTheJobStores) {
  const std::string page = support::DailyArticle("Chapo", {"Un."}, "Ana", {"PSG", "Ligue 1", "psg"});
  const std::string bare = "<html><body></body></html>";
  struct Item {
    std::string path;
    std::string page;
    std::vector<std::string> categories;
  };
  const std::vector<Item> items = {
      {"/tags.html", page, {}},
      {"/both.html", page, {"Ligue 1, Football", "Ligue 1"}},
      {"/none.html", bare, {}},
      {"/feed-only.html", bare, {"Coupe de France"}},
  };
  std::vector<support::FeedItem> feedItems;
  for (const Item& i : items) {
    Web().Serve(support::dailyHost, i.path, support::Html(i.page));
    feedItems.push_back({"Titre", "http://" + support::dailyHost + i.path, "", i.categories, ""});
  }
  AddSource("flux", support::Rss(feedItems));
  const support::ProcessResult job = support::RunSportscrape({"news"});
  ASSERT_EQ(job.exitCode, 0) << job.err;
  for (const Item& i : items) {
    const std::string link = "http://" + support::dailyHost + i.path;
    SCOPED_TRACE(link);
    std::vector<std::string> args = {"article", link, "--sport", "Football"};
    for (const std::string& category : i.categories) {
      args.insert(args.end(), {"--category", category});
    }
    const json report = JsonReport(args);
    const auto rows = Pg().Query(
        "SELECT array_to_json(tags)::text, array_to_json(clean_tags)::text FROM mainapp_news "
        "WHERE link = '" +
        link + "'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(report["tags"], json::parse(rows[0][0].value_or("null")));
    EXPECT_EQ(report["cleanTags"], json::parse(rows[0][1].value_or("null")));
  }
}

}  // namespace
