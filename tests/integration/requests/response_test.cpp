// What an answer says about itself beside its body: the address that gave it and its type.
#include "environment.hpp"
#include "http/client.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using fetchtest::Page;

class Response : public testing::Test {
 protected:
  void SetUp() override { support::FakeWeb::Get().Clear(); }
};

TEST_F(Response, NamesTheAddressThatAnsweredAfterTheRedirects) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Serve("origin.example", "/direct", Page("a"));
  web.Redirect("origin.example", "/old", 301, "/moved/feed?x=1");
  web.Redirect("origin.example", "/moved/feed?x=1", 302, "http://other.example/last/feed.xml");
  web.Serve("other.example", "/last/feed.xml", Page("b"));
  // A relative Location is resolved against the directory of the page that sent it: from /relative
  // that is the root, so sub/page becomes /sub/page.
  web.Redirect("origin.example", "/relative", 307, "sub/page");
  web.Serve("origin.example", "/sub/page", Page("c"));
  struct Case {
    const char* asked;
    const char* answered;
    const char* body;
  };
  const Case cases[] = {
      {"http://origin.example/direct", "http://origin.example/direct", "a"},
      {"http://origin.example/old", "http://other.example/last/feed.xml", "b"},
      {"http://origin.example/relative", "http://origin.example/sub/page", "c"},
  };
  http::Options o;
  // With socks5h the proxy resolves the host names, so the .example names need no DNS entry on
  // this machine.
  o.proxy = "socks5h://127.0.0.1:9050";
  http::Client client(o);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const utils::Result<http::Response, http::Failure> r = client.Get(c.asked, "Agent");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(r->url, c.answered);
  }
}

TEST_F(Response, GivesTheContentTypeAsSent) {
  support::FakeWeb& web = support::FakeWeb::Get();
  // The three differ in the blank after the semicolon, in quotes and in letter case, so any
  // tidying of the value would show.
  const char* types[] = {"text/xml; charset=ISO-8859-1", "application/rss+xml;charset=\"windows-1252\"",
                         "text/html; charset=utf-8"};
  http::Options o;
  o.proxy = "socks5h://127.0.0.1:9050";
  http::Client client(o);
  for (const char* type : types) {
    SCOPED_TRACE(type);
    support::HttpResponse page = Page("<rss/>");
    // Assigning the whole list drops whatever headers Page() set, which leaves this Content-Type
    // as the only one.
    page.headers = {{"Content-Type", type}};
    web.Serve("typed.example", "/feed", page);
    const utils::Result<http::Response, http::Failure> r = client.Get("http://typed.example/feed", "Agent");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->contentType, type);
  }
}

}  // namespace
