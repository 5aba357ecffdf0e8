// The head of an answer as the client reads it: a redirect status whose Location is empty or blank
// is the answer itself, and a head larger than curl reads is said to be so, once, without a retry.
#include "environment.hpp"
#include "http/client.hpp"
#include "requests/fetcher.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using fetchtest::Page;
using fetchtest::Proxied;
using fetchtest::RequestsTo;

struct BlankLocation {
  const char* name;
  int status;
  const char* location;
  bool direct;  // the feed client, without the proxy
};

void PrintTo(const BlankLocation& c, std::ostream* os) {
  *os << c.name;
}

class BlankLocationAnswer : public testing::TestWithParam<BlankLocation> {
 protected:
  void SetUp() override { support::FakeWeb::Get().Clear(); }
};

TEST_P(BlankLocationAnswer, IsThePage) {
  const BlankLocation& c = GetParam();
  support::FakeWeb& web = support::FakeWeb::Get();
  const std::string host = c.direct ? web.DirectHost() : "blank-location.example";
  support::HttpResponse r = Page("<p>la page</p>", c.status, "Moved");
  r.headers = {{"Location", c.location}};
  web.Serve(host, "/", r);
  http::Client client(c.direct ? http::Options{} : Proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://" + host + "/", "A");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->status, c.status);
  EXPECT_EQ(got->body, "<p>la page</p>");
  EXPECT_EQ(RequestsTo(host).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, BlankLocationAnswer,
                         testing::Values(BlankLocation{"empty_301", 301, "", false},
                                         BlankLocation{"spaces_302", 302, "   ", false},
                                         BlankLocation{"tab_303", 303, "\t", false},
                                         BlankLocation{"blanks_307", 307, " \t ", false},
                                         BlankLocation{"empty_308", 308, "", false},
                                         BlankLocation{"direct_empty_301", 301, "", true},
                                         BlankLocation{"direct_spaces_302", 302, "  ", true}),
                         [](const testing::TestParamInfo<BlankLocation>& p) {
                           return std::string(p.param.name);
                         });

struct LargeHead {
  const char* name;
  support::HttpResponse response;
};

void PrintTo(const LargeHead& c, std::ostream* os) {
  *os << c.name;
}

support::HttpResponse withHead(std::string reason, std::vector<std::pair<std::string, std::string>> headers) {
  support::HttpResponse r = Page("<h1>jamais lu</h1>");
  r.reason = std::move(reason);
  r.headers = std::move(headers);
  return r;
}

std::vector<std::pair<std::string, std::string>> manyLines(int count, std::size_t size) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < count; ++i) {
    lines.emplace_back("X-Line-" + std::to_string(i), std::string(size, 'h'));
  }
  return lines;
}

class LargeHeadAnswer : public testing::TestWithParam<LargeHead> {
 protected:
  void SetUp() override {
    support::FakeWeb::Get().Clear();
    support::FakeWeb::Get().Serve("large-head.example", "/", GetParam().response);
  }
};

TEST_P(LargeHeadAnswer, IsAnAnswerThatTheClientCannotRead) {
  http::Client client(Proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://large-head.example/", "A");
  ASSERT_FALSE(got.ok()) << got->statusText;
  EXPECT_EQ(got.error().stage, http::FailureStage::readingHeaders);
  EXPECT_EQ(got.error().message, "response header too large");
}

// The page fetcher takes it for an answer: one request, no retry.
TEST_P(LargeHeadAnswer, IsFetchedOnce) {
  utils::Result<html::Document> doc = requests::GetDocumentFromURL("http://large-head.example/");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message, "error while sending request: response header too large");
  EXPECT_EQ(RequestsTo("large-head.example").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LargeHeadAnswer,
    testing::Values(
        LargeHead{"line_of_4_mib", withHead("OK", {{"X-Big", std::string(std::size_t{4} << 20, 'a')}})},
        LargeHead{"status_line_of_4_mib", withHead(std::string(std::size_t{4} << 20, 'r'), {})},
        LargeHead{"line_just_past_100_kib", withHead("OK", {{"X-Big", std::string(100 * 1024, 'a')}})},
        LargeHead{"many_lines_past_300_kib", withHead("OK", manyLines(400, 1000))}),
    [](const testing::TestParamInfo<LargeHead>& p) { return std::string(p.param.name); });

// The largest head that curl reads still gives the page.
TEST(LargeHead, JustUnderTheLimitsIsRead) {
  support::FakeWeb::Get().Clear();
  support::FakeWeb::Get().Serve("large-head.example", "/line",
                                withHead("OK", {{"X-Big", std::string(90 * 1024, 'a')}}));
  support::FakeWeb::Get().Serve("large-head.example", "/lines", withHead("OK", manyLines(250, 1000)));
  http::Client client(Proxied());
  for (const char* path : {"/line", "/lines"}) {
    utils::Result<http::Response, http::Failure> got =
        client.Get(std::string("http://large-head.example") + path, "A");
    ASSERT_TRUE(got.ok()) << path << ": " << got.error().message;
    EXPECT_EQ(got->body, "<h1>jamais lu</h1>");
  }
}

}  // namespace
