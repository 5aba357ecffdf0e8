// Fetching feeds from the fixture sites' direct HTTP port, as the news job does.
#include "feed/feed.hpp"
#include "http/client.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs feed::Fetch against answers registered on one shared fake web, and checks both ends: the
// items or error message that come back, and the requests the web recorded. The suite prepares the
// HTTP client once and empties the web before each test, so a test registers its routes first,
// fetches next and reads the recorded requests last. The expected values follow from what is
// served: format, status, redirects, charset and final address.
class FetchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Global set-up of the client has to come before the first Fetch, so it is done once for the
    // suite and not per test.
    http::GlobalInit();
    support::FakeWeb::Get();
  }
  // Request counts are compared exactly, so routes and requests left by an earlier test would
  // break them.
  void SetUp() override { Web().Clear(); }

  static support::FakeWeb& Web() { return support::FakeWeb::Get(); }
  static std::string Url(const std::string& path) { return "http://" + Web().DirectHost() + path; }

  // Sets only the type and the body; a test that needs another status, reason or compression
  // changes the returned copy before serving it.
  static support::HttpResponse Fixture(const std::string& name, const std::string& type) {
    support::HttpResponse r;
    r.headers = {{"Content-Type", type}};
    r.body = support::ReadFile(support::FixturePath("feeds/" + name));
    return r;
  }
};

TEST_F(FetchTest, ReadsEachFormatDirectlyWithOurUserAgent) {
  struct Case {
    const char* path;
    const char* fixture;
    const char* type;
    bool gzip;
    std::size_t items;
    const char* firstTitle;
  };
  // The latin1.xml row sends a type without a charset, so its accents must be decoded from what
  // the feed itself holds. The Atom row has a query, which must reach the site unchanged in the
  // request target.
  const Case cases[] = {
      {"/rss.xml", "rss2_extensions.rss", "application/rss+xml; charset=utf-8", false, 3,
       "Le PSG & l’OM : 2–1"},
      {"/atom.xml?page=1", "atom10.atom", "application/atom+xml", true, 2, "<b>But</b> de Mbappé"},
      {"/feed.json", "jsonfeed11.json", "application/feed+json", false, 3, "Titre"},
      {"/latin1.xml", "latin1.xml", "text/xml", true, 1, "Café à Liège “cité”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // SetUp clears once per test, not per row: without this the second row would find two requests
    // where one is expected.
    Web().Clear();
    support::HttpResponse r = Fixture(c.fixture, c.type);
    r.gzip = c.gzip;
    Web().Serve(Web().DirectHost(), c.path, r);

    const utils::Result<std::vector<feed::Item>> items = feed::Fetch(Url(c.path));
    ASSERT_TRUE(items.ok()) << items.error().message;
    ASSERT_EQ(items->size(), c.items);
    EXPECT_EQ((*items)[0].title, c.firstTitle);

    const std::vector<support::RecordedRequest> requests = Web().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].viaProxy);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, c.path);
    EXPECT_EQ(requests[0].Header("User-Agent"), std::string(feed::userAgent));
  }
}

TEST_F(FetchTest, StatusOutsideSuccessIsAnErrorWithTheStatusText) {
  struct Case {
    int status;
    const char* reason;
    const char* message;
  };
  const Case cases[] = {
      {404, "Not Found", "http error: 404 Not Found"},
      {500, "Internal Server Error", "http error: 500 Internal Server Error"},
      {410, "Gone For Good", "http error: 410 Gone For Good"},
      {304, "Not Modified", "http error: 304 Not Modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The body is a readable feed, so a failure can come only from the status and not from the
    // parser.
    support::HttpResponse r = Fixture("rss2_extensions.rss", "application/rss+xml");
    if (c.status == 304) {
      r.body.clear();  // a 304 has no body
    }
    // "Gone For Good" is not the standard text for 410, which shows that the message repeats the
    // reason the server sent and not a built-in table.
    r.status = c.status;
    r.reason = c.reason;
    Web().Serve(Web().DirectHost(), "/status", r);
    const utils::Result<std::vector<feed::Item>> items = feed::Fetch(Url("/status"));
    ASSERT_FALSE(items.ok());
    EXPECT_EQ(items.error().message, c.message);
  }
  // A route the site does not know answers its own 404 page.
  const utils::Result<std::vector<feed::Item>> missing = feed::Fetch(Url("/nowhere.xml"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "http error: 404 Not Found");
}

TEST_F(FetchTest, SuccessStatusesOtherThan200AreRead) {
  support::HttpResponse r = Fixture("rss1.rdf", "application/rdf+xml");
  // The fixture is served unchanged but for the status line, so a check for exactly 200 would fail
  // here.
  r.status = 203;
  r.reason = "Non-Authoritative Information";
  Web().Serve(Web().DirectHost(), "/rdf", r);
  const utils::Result<std::vector<feed::Item>> items = feed::Fetch(Url("/rdf"));
  ASSERT_TRUE(items.ok()) << items.error().message;
  EXPECT_EQ(items->size(), 2u);
}

TEST_F(FetchTest, AnHtmlPageIsNoFeed) {
  support::HttpResponse page;
  page.body = "<!DOCTYPE html><html><head><title>Le site</title></head><body><p>Bienvenue</p></body></html>";
  Web().Serve(Web().DirectHost(), "/actualites", page);
  const utils::Result<std::vector<feed::Item>> items = feed::Fetch(Url("/actualites"));
  ASSERT_FALSE(items.ok());
  EXPECT_EQ(items.error().message, "Failed to detect feed type");
}

TEST_F(FetchTest, RedirectsAreFollowed) {
  // Two hops with different kinds of Location: a bare path first, then a full URL. Each hop is a
  // request of its own, hence three recorded below.
  Web().Redirect(Web().DirectHost(), "/old-feed", 301, "/moved");
  Web().Redirect(Web().DirectHost(), "/moved", 302, Url("/feed.json"));
  Web().Serve(Web().DirectHost(), "/feed.json", Fixture("jsonfeed11.json", "application/json"));
  const utils::Result<std::vector<feed::Item>> items = feed::Fetch(Url("/old-feed"));
  ASSERT_TRUE(items.ok()) << items.error().message;
  EXPECT_EQ(items->size(), 3u);

  const std::vector<support::RecordedRequest> requests = Web().Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/feed.json");
  for (const support::RecordedRequest& r : requests) {
    EXPECT_EQ(r.Header("User-Agent"), std::string(feed::userAgent));
  }
}

// The header's charset and the address after the redirects reach the parser.
TEST_F(FetchTest, TheAnswersCharsetAndAddressReachTheParser) {
  support::HttpResponse latin1;
  latin1.headers = {{"Content-Type", "text/xml; charset=ISO-8859-1"}};
  // Byte E9 is é in ISO-8859-1 but is not valid UTF-8 before "<", and the body has no XML
  // declaration, so only the header can give "Café".
  latin1.body =
      "<rss><channel><item><title>Caf\xE9</title><link>../article.html</link></item></channel></rss>";
  Web().Redirect(Web().DirectHost(), "/old.xml", 302, "/a/b/feed.xml");
  Web().Serve(Web().DirectHost(), "/a/b/feed.xml", latin1);
  // Both the redirected and the direct address must give the same link. Resolved against
  // /a/b/feed.xml, ../article.html becomes /a/article.html; resolved against /old.xml it would
  // become /article.html.
  for (const char* path : {"/old.xml", "/a/b/feed.xml"}) {
    SCOPED_TRACE(path);
    const utils::Result<std::vector<feed::Item>> items = feed::Fetch(Url(path));
    ASSERT_TRUE(items.ok()) << items.error().message;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].title, "Café");
    EXPECT_EQ((*items)[0].link, Url("/a/article.html"));
  }
}

TEST_F(FetchTest, ClientFailuresCarryTheClientsMessage) {
  const std::string unusable[] = {"not a url", "ftp://127.0.0.1/feed.xml", "http://127.0.0.1:1/feed.xml"};
  for (const std::string& u : unusable) {
    SCOPED_TRACE(u);
    const utils::Result<std::vector<feed::Item>> items = feed::Fetch(u);
    ASSERT_FALSE(items.ok());
    EXPECT_FALSE(items.error().message.empty());
    // rfind from position 0 can match only at the start, so npos means that the message does not
    // begin with "http error": no status was ever received.
    EXPECT_EQ(items.error().message.rfind("http error", 0), std::string::npos);
    EXPECT_NE(items.error().message, "Failed to detect feed type");
  }
}

}  // namespace
