#include "requests/fetcher.hpp"

#include "environment.hpp"
#include "html/caps.hpp"
#include "html/document.hpp"
#include "support/repeated.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using fetchtest::ConnectsTo;
using fetchtest::Page;
using fetchtest::RequestsTo;

const std::string defaultAgent = "Mozilla/5.0 (X11; Linux x86_64\xE2\x80\xA6) Gecko/20100101 Firefox/68.0";

class Fetcher : public testing::Test {
 protected:
  void SetUp() override {
    support::FakeWeb::Get().Clear();
    support::RedisServer::Get().FlushAll();
  }
  static void AddAgent(const std::string& agent) {
    support::RedisServer::Get().Command({"SADD", "agents", agent});
  }
  static std::string TitleOf(const std::string& url) {
    utils::Result<html::Document> doc = requests::GetDocumentFromURL(url);
    if (!doc) {
      return "error: " + doc.error().message;
    }
    return html::Text(doc->FindAll(html::Selector("h1")));
  }
};

TEST_F(Fetcher, EveryRequestCarriesTheOneMemberOfTheSet) {
  const std::string agent = "Agent/1.0 (test; caf\xC3\xA9)";
  AddAgent(agent);
  support::FakeWeb::Get().Serve("ua.example", "/page", Page("<h1>Bonjour</h1>"));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(TitleOf("http://ua.example/page"), "Bonjour");
  }
  std::vector<support::RecordedRequest> seen = RequestsTo("ua.example");
  ASSERT_EQ(seen.size(), 5u);
  for (const support::RecordedRequest& r : seen) {
    EXPECT_EQ(r.Header("User-Agent"), agent);
    EXPECT_TRUE(r.viaProxy);
  }
}

struct DefaultCase {
  const char* name;
  std::vector<std::string> setup;  // a Redis command, or nothing
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
  *os << c.name;
}

class DefaultAgent : public Fetcher, public testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultAgent, IsTheSixtyTwoByteFirefoxText) {
  if (!GetParam().setup.empty()) {
    support::RedisServer::Get().Command(GetParam().setup);
  }
  support::FakeWeb::Get().Serve("default-ua.example", "/", Page("<h1>x</h1>"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(TitleOf("http://default-ua.example/"), "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<support::RecordedRequest> seen = RequestsTo("default-ua.example");
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].Header("User-Agent"), defaultAgent);
  EXPECT_EQ(defaultAgent.size(), 62u);
  EXPECT_EQ(defaultAgent.substr(30, 3), "\xE2\x80\xA6");
}

INSTANTIATE_TEST_SUITE_P(RedisStates, DefaultAgent,
                         testing::Values(DefaultCase{"NoKey", {}},
                                         DefaultCase{"EmptyMember", {"SADD", "agents", ""}},
                                         DefaultCase{"NotASet", {"SET", "agents", "Agent/9"}}),
                         [](const testing::TestParamInfo<DefaultCase>& p) { return p.param.name; });

struct SocksCase {
  const char* name;
  const char* url;
  int addressType;
  const char* host;  // as the proxy sees it
  int port;
  std::size_t tries = 1;
};

void PrintTo(const SocksCase& c, std::ostream* os) {
  *os << c.url;
}

class SocksRequest : public Fetcher, public testing::WithParamInterface<SocksCase> {};

TEST_P(SocksRequest, NamesTheTargetAsWritten) {
  const SocksCase& c = GetParam();
  // The fixture proxy speaks no TLS, so an https fetch fails in the handshake after the CONNECT,
  // and is tried twice more; only the CONNECTs matter.
  (void)requests::GetDocumentFromURL(c.url);
  std::vector<support::ConnectRecord> connects = ConnectsTo(c.host);
  ASSERT_EQ(connects.size(), c.tries);
  for (const support::ConnectRecord& connect : connects) {
    EXPECT_EQ(connect.methods, std::vector<std::uint8_t>{0});
    EXPECT_EQ(connect.command, 1);
    EXPECT_EQ(connect.addressType, c.addressType);
    EXPECT_EQ(connect.port, c.port);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SocksRequest,
    testing::Values(SocksCase{"HttpName", "http://socks-name.example/a", 3, "socks-name.example", 80},
                    SocksCase{"HttpsName", "https://socks-tls.example/a", 3, "socks-tls.example", 443, 3},
                    SocksCase{"ExplicitPort", "http://socks-port.example:8080/", 3, "socks-port.example",
                              8080},
                    SocksCase{"IdnName",
                              "http://b\xC3\xBC"
                              "cher.example/",
                              3, "xn--bcher-kva.example", 80},
                    SocksCase{"Ipv4", "http://192.0.2.1/", 1, "192.0.2.1", 80},
                    SocksCase{"Ipv6", "http://[2001:db8::1]:81/", 4, "2001:db8::1", 81}),
    [](const testing::TestParamInfo<SocksCase>& p) { return p.param.name; });

TEST_F(Fetcher, ErrorPagesAreDocumentsLikeAnyOther) {
  support::FakeWeb::Get().Serve(
      "missing.example", "/gone",
      Page(support::ReadFile(support::FixturePath("html/not_found.html")), 404, "Not Found"));
  support::FakeWeb::Get().Serve("missing.example", "/broken", Page("<h1>Erreur interne</h1>", 500, "Oops"));
  EXPECT_EQ(TitleOf("http://missing.example/gone"), "Page introuvable");
  EXPECT_EQ(TitleOf("http://missing.example/broken"), "Erreur interne");
  // A route nobody serves answers the fixture sites' own 404 page.
  EXPECT_EQ(TitleOf("http://missing.example/nothing-here"), "Not Found");
}

// Serves a chain of `hops` redirects on host, /hop1 to /hop<hops>, ending at /end.
void redirectChain(const std::string& host, int hops) {
  const int statuses[] = {301, 302, 303, 307, 308};
  for (int i = 1; i <= hops; ++i) {
    std::string next = i == hops ? "/end" : "/hop" + std::to_string(i + 1);
    support::FakeWeb::Get().Redirect(host, "/hop" + std::to_string(i), statuses[i % 5], next);
  }
  support::FakeWeb::Get().Serve(host, "/end", Page("<h1>arrived</h1>"));
}

TEST_F(Fetcher, NineRedirectsAreFollowed) {
  AddAgent("Agent/redirects");
  redirectChain("nine.example", 9);
  EXPECT_EQ(TitleOf("http://nine.example/hop1"), "arrived");
  std::vector<support::RecordedRequest> seen = RequestsTo("nine.example");
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen.back().target, "/end");
  for (const support::RecordedRequest& r : seen) {
    EXPECT_EQ(r.Header("User-Agent"), "Agent/redirects") << r.target;
  }
}

TEST_F(Fetcher, ATenthRedirectIsASendingError) {
  redirectChain("ten.example", 10);
  utils::Result<html::Document> doc = requests::GetDocumentFromURL("http://ten.example/hop1");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message, "error while sending request: stopped after 10 redirects");
  std::vector<support::RecordedRequest> seen = RequestsTo("ten.example");
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen.back().target, "/hop10");
}

TEST_F(Fetcher, RedirectsCarryThePreviousAddressAsReferer) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Redirect("from.example", "/a?x=1", 302, "http://to.example/b");
  web.Redirect("to.example", "/b", 301, "/c");
  web.Serve("to.example", "/c", Page("<h1>c</h1>"));
  EXPECT_EQ(TitleOf("http://user:secret@from.example/a?x=1#section"), "c");
  std::vector<support::RecordedRequest> first = RequestsTo("from.example");
  std::vector<support::RecordedRequest> rest = RequestsTo("to.example");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(first[0].Header("Referer"), std::nullopt);
  EXPECT_EQ(rest[0].Header("Referer"), "http://from.example/a?x=1");
  EXPECT_EQ(rest[1].Header("Referer"), "http://to.example/b");
}

class RefusedAgent : public Fetcher, public testing::WithParamInterface<std::string> {};

TEST_P(RefusedAgent, IsNeverSent) {
  AddAgent(GetParam());
  support::FakeWeb::Get().Serve("bad-ua.example", "/", Page("<h1>x</h1>"));
  utils::Result<html::Document> doc = requests::GetDocumentFromURL("http://bad-ua.example/");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message, "error while sending request: User-Agent holds a control character");
  EXPECT_TRUE(RequestsTo("bad-ua.example").empty());
  EXPECT_TRUE(ConnectsTo("bad-ua.example").empty());
}

INSTANTIATE_TEST_SUITE_P(ControlCharacters, RefusedAgent,
                         testing::Values("Agent/1\nX-Injected: 1", "Agent/1\r",
                                         "\x01"
                                         "Agent",
                                         "Agent\x7F", std::string("Agent\0Tail", 10), "\x1F"));

TEST_F(Fetcher, ATabInTheAgentGoesOutAsItIs) {
  AddAgent("Agent/1\t(tab)");
  support::FakeWeb::Get().Serve("tab-ua.example", "/", Page("<h1>x</h1>"));
  EXPECT_EQ(TitleOf("http://tab-ua.example/"), "x");
  std::vector<support::RecordedRequest> seen = RequestsTo("tab-ua.example");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("User-Agent"), "Agent/1\t(tab)");
}

TEST_F(Fetcher, AGzipBodyIsDecodedBeforeParsing) {
  std::string body = "<!DOCTYPE html><body>";
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    body += "<p class=n>" + std::to_string(i) + "</p>";
    expected += std::to_string(i);
  }
  support::HttpResponse r = Page(body);
  r.gzip = true;
  support::FakeWeb::Get().Serve("gzip.example", "/", r);
  utils::Result<html::Document> doc = requests::GetDocumentFromURL("http://gzip.example/");
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  EXPECT_EQ(html::Text(doc->FindAll(html::Selector(".n"))), expected);
  std::vector<support::RecordedRequest> seen = RequestsTo("gzip.example");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Accept-Encoding"), "gzip");
}

struct FailureCase {
  const char* name;
  const char* url;
  const char* prefix;  // the start of the error message
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.url;
}

class FetchFailure : public Fetcher, public testing::WithParamInterface<FailureCase> {};

TEST_P(FetchFailure, NamesTheFailingStep) {
  support::HttpResponse half = Page(std::string(4000, 'x'));
  half.closeMidBody = true;
  support::FakeWeb::Get().Serve("half.example", "/", half);
  utils::Result<html::Document> doc = requests::GetDocumentFromURL(GetParam().url);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message.rfind(GetParam().prefix, 0), 0u) << doc.error().message;
  EXPECT_GT(doc.error().message.size(), std::string(GetParam().prefix).size()) << "no underlying error";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FetchFailure,
    testing::Values(FailureCase{"BadEscape", "http://x.example/%zz", "error while building request: "},
                    FailureCase{"ControlCharacter",
                                "http://x.example/a\x01"
                                "b",
                                "error while building request: "},
                    FailureCase{"NoScheme", "/relative/path", "error while sending request: "},
                    FailureCase{"NoHost", "http:///path", "error while sending request: "},
                    FailureCase{"OtherScheme", "ftp://x.example/file", "error while sending request: "},
                    FailureCase{"HalfABody", "http://half.example/", "error while parsing response: "}),
    [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

// Pages that the site sends whole but the parser refuses: each is a parsing error with the cap
// it passed, and the page after it is read as usual.
TEST_F(Fetcher, APagePastAParserCapIsAParsingError) {
  struct Case {
    std::string path;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/elements", support::Repeated("<br>", html::maxElements + 1),
       "error while parsing response: document holds more than " + std::to_string(html::maxElements) +
           " elements"},
      {"/memory", "<p " + support::Repeated("a ", 300000) + ">",
       "error while parsing response: document needs more than " +
           std::to_string(html::maxParserBytes >> 20) + " MiB to parse"},
      {"/long", std::string(html::maxDocumentBytes + 1, 'a'),
       "error while parsing response: response body exceeds " + std::to_string(html::maxDocumentBytes) +
           " bytes"},
  };
  support::FakeWeb::Get().Serve("caps.example", "/ok", Page("<h1>lu</h1>"));
  for (const Case& c : cases) {
    support::FakeWeb::Get().Serve("caps.example", c.path, Page(c.body));
    utils::Result<html::Document> doc = requests::GetDocumentFromURL("http://caps.example" + c.path);
    ASSERT_FALSE(doc.ok()) << c.path;
    EXPECT_EQ(doc.error().message, c.message);
    EXPECT_EQ(TitleOf("http://caps.example/ok"), "lu") << c.path;
  }
}

TEST_F(Fetcher, AProxyRefusalIsASendingErrorAfterTwoRetries) {
  support::FakeWeb::Get().SetRefuseConnects(true);
  testing::internal::CaptureStderr();
  utils::Result<html::Document> doc = requests::GetDocumentFromURL("http://refused.example/");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  support::FakeWeb::Get().SetRefuseConnects(false);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message.rfind("error while sending request: ", 0), 0u) << doc.error().message;
  EXPECT_EQ(ConnectsTo("refused.example").size(), 3u);
}

TEST_F(Fetcher, FiftyThreadsShareTheClientsAndReuseConnections) {
  AddAgent("Agent/threads");
  support::FakeWeb::Get().Serve("busy.example", "/p", Page("<h1>busy</h1>"));
  constexpr int threads = 50;
  constexpr int perThread = 8;
  std::atomic<int> good{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&good] {
      for (int i = 0; i < perThread; ++i) {
        if (TitleOf("http://busy.example/p") == "busy") {
          ++good;
        }
      }
    });
  }
  for (std::thread& t : pool) {
    t.join();
  }
  EXPECT_EQ(good.load(), threads * perThread);
  std::vector<support::RecordedRequest> seen = RequestsTo("busy.example");
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
  for (const support::RecordedRequest& r : seen) {
    EXPECT_EQ(r.Header("User-Agent"), "Agent/threads");
  }
  // Each thread keeps its connection to the proxy and sends all its requests on it.
  EXPECT_LE(ConnectsTo("busy.example").size(), static_cast<std::size_t>(threads));
}

// Runs last of this suite: it stops and restarts Redis.
TEST_F(Fetcher, RedisGoneAfterStartUpGivesTheDefaultAgentSilently) {
  AddAgent("Agent/before");
  support::FakeWeb::Get().Serve("gone.example", "/", Page("<h1>x</h1>"));
  EXPECT_EQ(TitleOf("http://gone.example/"), "x");
  support::RedisServer::Get().Stop();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TitleOf("http://gone.example/"), "x");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  support::RedisServer::Get().Start();
  std::vector<support::RecordedRequest> seen = RequestsTo("gone.example");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].Header("User-Agent"), "Agent/before");
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Header("User-Agent"), defaultAgent);
  }
  // Connections broken by the stop are dropped one per command, and new ones reach the new server.
  AddAgent("Agent/after");
  bool back = false;
  for (int i = 0; i < 100 && !back; ++i) {
    (void)TitleOf("http://gone.example/");
    back = RequestsTo("gone.example").back().Header("User-Agent") == "Agent/after";
  }
  EXPECT_TRUE(back);
}

}  // namespace
