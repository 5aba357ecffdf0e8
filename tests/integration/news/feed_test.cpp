/*
 * Exercises the enrichment of a news record from its article page, and the listing of a feed's
 * items, with the real fetcher against a fake web and a Redis server. The article tests build a
 * record with Record, pass it to news::Feed, which changes it in place, and then check the
 * returned status, the record's fields and the recorded requests. The feed test goes through
 * news::ListNews instead, which builds the records itself. The suite's setup fills Redis before
 * requests::init, and the records point at the fixture's source_.
 */
#include "news/article.hpp"
#include "news/list_news.hpp"
#include "news/records.hpp"
#include "requests/fetcher.hpp"
#include "settings.hpp"
#include "support/services.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::Optional;
using ::testing::StartsWith;

const char* const userAgent = "Mozilla/5.0 (X11; Linux x86_64; rv:124.0) Gecko/20100101 Firefox/124.0";

class FeedThroughProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    support::FakeWeb::Get();
    support::RedisServer& redis = support::RedisServer::Get();
    // Flushing first leaves a single entry in the agents set, so the test that checks the
    // User-Agent header can expect this exact string.
    redis.FlushAll();
    redis.Command({"SADD", "agents", userAgent});
    // The fetcher is built once per process, after the servers it talks to are up.
    static const bool started = [] {
      std::setlocale(LC_CTYPE, "C.UTF-8");
      requests::init();
      return true;
    }();
    (void)started;
  }

  void SetUp() override {
    support::FakeWeb::Get().Clear();
    // The sport's name matters to the unknown-host test, where it becomes the record's only tag.
    source_.Sport = std::make_shared<news::Sport>(news::Sport{2, "Cyclisme", "cyclisme"});
  }

  // Returns a record as it stands before enrichment: tags, content and haystack are unset, and the
  // author is a marker that shows whether the page replaced it. It points at source_, so it must
  // not outlive the fixture.
  news::News Record(const std::string& link) const {
    news::News n;
    n.Id = 9;
    n.Source = &source_;
    n.Title = "Pogacar s'envole";
    n.CleanTitle = "pogacar-s-envole";
    n.Link = link;
    n.Author = "Auteur du flux";
    return n;
  }

  news::Source source_;
};

TEST_F(FeedThroughProxyTest, ReadsAnArticleFetchedThroughTheProxy) {
  support::FakeWeb& web = support::FakeWeb::Get();
  support::HttpResponse page;
  page.body = support::ReadFile(support::FixturePath("articles/daily.html"));
  web.Serve(settings::dailyHost, "/cyclisme/pogacar.html?from=rss", page);

  news::News n = Record(std::string("http://") + settings::dailyHost + "/cyclisme/pogacar.html?from=rss");
  const utils::Result<news::Enrichment, news::Failure> fed = news::Feed(n);
  ASSERT_TRUE(fed.ok()) << fed.error().message;
  EXPECT_EQ(*fed, news::Enrichment::enriched);

  // The author from the page replaces the one the record came with. The haystack is the clean
  // title followed by the clean tags, joined with hyphens; the sport is not added when the article
  // has tags of its own.
  EXPECT_THAT(n.Teaser, Optional(StartsWith("Le Slovène a lâché Jonas Vingegaard")));
  ASSERT_TRUE(n.Content.has_value());
  EXPECT_EQ(n.Content->size(), 3u);
  EXPECT_THAT(n.Author, Optional(std::string("Marie Martin")));
  EXPECT_THAT(n.CleanTags, Optional(ElementsAre("tour-de-france", "tadej-poga-ar")));
  EXPECT_THAT(n.Haystack, Optional(std::string("pogacar-s-envole-tour-de-france-tadej-poga-ar")));
  EXPECT_FALSE(n.Redirect.has_value());
  EXPECT_FALSE(n.Error.has_value());

  const std::vector<support::RecordedRequest> requests = web.Requests();
  // Ends the test before requests[0] is read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].viaProxy);
  EXPECT_EQ(requests[0].host, settings::dailyHost);
  EXPECT_EQ(requests[0].target, "/cyclisme/pogacar.html?from=rss");
  EXPECT_THAT(requests[0].Header("User-Agent"), Optional(std::string(userAgent)));
}

TEST_F(FeedThroughProxyTest, FetchesAPageOnAnUnknownHostAndRecordsIt) {
  support::FakeWeb& web = support::FakeWeb::Get();
  support::HttpResponse page;
  page.body = support::ReadFile(support::FixturePath("articles/daily.html"));
  web.Serve("www.autre-site.example", "/velo.html", page);

  const std::string link = "http://www.autre-site.example/velo.html";
  news::News n = Record(link);
  const utils::Result<news::Enrichment, news::Failure> fed = news::Feed(n);
  ASSERT_TRUE(fed.ok()) << fed.error().message;
  // An unknown host counts as a success with its own status, and the reason goes into the record's
  // Error and Trace. The served page is the same article as in the test above, yet Content stays
  // unset and the author is kept, so nothing was taken from it. Tags and haystack fall back to the
  // sport.
  EXPECT_EQ(*fed, news::Enrichment::unknownHost);

  EXPECT_THAT(n.Error, Optional(std::string("unknown link host")));
  EXPECT_THAT(n.Trace, Optional("unknown link host : " + link));
  EXPECT_THAT(n.Redirect, Optional(link));
  EXPECT_FALSE(n.Content.has_value());
  EXPECT_THAT(n.Author, Optional(std::string("Auteur du flux")));
  EXPECT_THAT(n.Tags, Optional(ElementsAre("Cyclisme")));
  EXPECT_THAT(n.Haystack, Optional(std::string("pogacar-s-envole-cyclisme")));

  const std::vector<support::RecordedRequest> requests = web.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, "www.autre-site.example");
}

TEST_F(FeedThroughProxyTest, FetchFailureIsReturnedUnchangedAndLeavesTheRecordAlone) {
  support::FakeWeb& web = support::FakeWeb::Get();
  // A host no earlier test reached, so that no kept-alive tunnel lets the fetch around the refusal.
  const std::string link = "http://www.injoignable.example/cyclisme/pogacar.html";

  web.SetRefuseConnects(true);
  // Fetches the same link without news::Feed, under the same refusal, to obtain the message that
  // Feed must pass on word for word.
  const utils::Result<html::Document> direct = requests::GetDocumentFromURL(link);
  news::News n = Record(link);
  const utils::Result<news::Enrichment, news::Failure> fed = news::Feed(n);
  // The refusal is lifted before the first ASSERT, since a failing ASSERT leaves the test at once
  // and the fake web is shared with the tests that follow.
  web.SetRefuseConnects(false);

  ASSERT_FALSE(direct.ok());
  ASSERT_FALSE(fed.ok());
  EXPECT_EQ(fed.error().step, news::Enrichment::pageFailed);
  EXPECT_THAT(fed.error().message, StartsWith("error while sending request: "));
  EXPECT_EQ(fed.error().message, direct.error().message);
  EXPECT_FALSE(n.Haystack.has_value());
  EXPECT_FALSE(n.Redirect.has_value());
  EXPECT_FALSE(n.Tags.has_value());
  EXPECT_THAT(n.Author, Optional(std::string("Auteur du flux")));
  EXPECT_TRUE(web.Requests().empty());
}

// Feeds go out directly, not through the proxy; the reader's error comes back unchanged.
TEST_F(FeedThroughProxyTest, ListsTheItemsOfAFeedServedDirectly) {
  support::FakeWeb& web = support::FakeWeb::Get();
  support::HttpResponse rss;
  rss.headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
  rss.body = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Cyclisme</title><link>http://www.sports-daily.example/</link>
<item><title>Pogacar s'envole</title><link>http://www.sports-daily.example/a.html</link>
<description>&lt;p&gt;Le Slovène attaque&lt;/p&gt;&lt;img src=" https://cdn.example/p.jpg "&gt;</description>
<category>Cyclisme, Tour de France</category><pubDate>Sun, 14 Jul 2024 17:40:00 +0200</pubDate></item>
<item><title>Vingegaard résiste</title><link>http://www.sports-daily.example/b.html</link></item>
</channel></rss>)";
  // The feed is registered under DirectHost, the address that answers without the proxy.
  web.Serve(web.DirectHost(), "/cyclisme.xml", rss);

  source_.FeedUrl = "http://" + web.DirectHost() + "/cyclisme.xml";
  const utils::Result<std::vector<news::News>> records = news::ListNews(source_);
  ASSERT_TRUE(records.ok()) << records.error().message;
  ASSERT_EQ(records->size(), 2u);
  const news::News& first = (*records)[0];
  // The record points at the very source object passed in, not at a copy.
  EXPECT_EQ(first.Source, &source_);
  EXPECT_EQ(first.Link, "http://www.sports-daily.example/a.html");
  // The description loses its markup, and the image address comes from the img tag inside it,
  // without the surrounding spaces.
  EXPECT_THAT(first.Description, Optional(std::string("Le Slovène attaque")));
  EXPECT_THAT(first.Image, Optional(std::string("https://cdn.example/p.jpg")));
  // The category text is split at the comma and the space after it is not trimmed, so " Tour de
  // France" becomes "-tour-de-france" with a leading hyphen.
  EXPECT_THAT(first.CleanTags, Optional(ElementsAre("cyclisme", "-tour-de-france")));
  EXPECT_TRUE(first.PubDate.has_value());
  // The second item has only a title and a link; what it lacks stays unset instead of becoming an
  // empty string.
  EXPECT_FALSE((*records)[1].Description.has_value());
  EXPECT_FALSE((*records)[1].Image.has_value());
  EXPECT_FALSE((*records)[1].Tags.has_value());

  // Nothing is registered under this path, so the fake web answers 404, and the status line must
  // reach the caller as the error message.
  source_.FeedUrl = "http://" + web.DirectHost() + "/absent.xml";
  const utils::Result<std::vector<news::News>> missing = news::ListNews(source_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "http error: 404 Not Found");
}

}  // namespace
