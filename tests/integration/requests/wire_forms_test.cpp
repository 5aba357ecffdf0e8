// What goes out on the wire and how an answer's coding is read: the path as the URL writes it,
// dot segments included; Locations resolved as browsers resolve them; every Content-Encoding
// value that servers send.
#include "environment.hpp"
#include "http/client.hpp"
#include "support/fake_web_http.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using fetchtest::Page;
using fetchtest::Proxied;
using fetchtest::RequestsTo;
using support::internal::Deflate;
using support::internal::DeflateForm;
using support::internal::Gzip;

// Clearing the shared web before each test is what lets the tests below count requests exactly.
class WireForms : public testing::Test {
 protected:
  void SetUp() override { support::FakeWeb::Get().Clear(); }
};

struct PathCase {
  const char* name;
  const char* path;  // as the URL writes it, and as it must reach the site
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.path;
}

class PathAsWritten : public WireForms, public testing::WithParamInterface<PathCase> {};

TEST_P(PathAsWritten, ReachesTheSite) {
  const std::string path = GetParam().path;
  support::FakeWeb::Get().Serve("dots.example", path, Page("<p>here</p>"));
  http::Client client(Proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://dots.example" + path, "A");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "<p>here</p>");
  std::vector<support::RecordedRequest> seen = RequestsTo("dots.example");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, path);
}

// The name is a separate field because gtest allows only letters, digits and underscores in a test
// name, which rules out the path itself. Escaped dots must stay escaped, and dots in the query are
// no path segments at all.
INSTANTIATE_TEST_SUITE_P(Table, PathAsWritten,
                         testing::Values(PathCase{"parent_of_a_week", "/foot/l1/2021-05/../"},
                                         PathCase{"current", "/a/./b"},
                                         PathCase{"trailing_parent", "/a/b/.."},
                                         PathCase{"above_the_root", "/../x"},
                                         PathCase{"escaped_dots", "/a/%2E%2E/b"},
                                         PathCase{"dots_in_the_query", "/a/../b?next=/../c"}),
                         [](const testing::TestParamInfo<PathCase>& p) { return std::string(p.param.name); });

struct LocationCase {
  const char* name;
  const char* location;
  const char* target;  // where the redirect leads, dot segments resolved
};

void PrintTo(const LocationCase& c, std::ostream* os) {
  *os << c.location;
}

class DotsInALocation : public WireForms, public testing::WithParamInterface<LocationCase> {};

TEST_P(DotsInALocation, AreResolvedAsABrowserDoes) {
  support::FakeWeb& web = support::FakeWeb::Get();
  const std::string first = "/from/a/../b/c";
  web.Redirect("moved.example", first, 302, GetParam().location);
  web.Serve("moved.example", GetParam().target, Page("<p>arrived</p>"));
  http::Client client(Proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://moved.example" + first, "A");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->body, "<p>arrived</p>");
  std::vector<support::RecordedRequest> seen = RequestsTo("moved.example");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, first);
  EXPECT_EQ(seen[1].target, GetParam().target);
  EXPECT_EQ(seen[1].Header("Referer"), "http://moved.example" + first);
}

// The base /from/a/../b/c has the directory /from/b/ once resolved, so ../up/./d leads to
// /from/up/d. In the last case there are more parent steps than directories; the surplus ones are
// dropped at the root, which gives /top.
INSTANTIATE_TEST_SUITE_P(Table, DotsInALocation,
                         testing::Values(LocationCase{"relative", "../up/./d", "/from/up/d"},
                                         LocationCase{"absolute_path", "/x/../y/./z", "/y/z"},
                                         LocationCase{"absolute_url", "http://moved.example/p/../q", "/q"},
                                         LocationCase{"above_the_root", "../../../../top", "/top"}),
                         [](const testing::TestParamInfo<LocationCase>& p) {
                           return std::string(p.param.name);
                         });

// The accented letters take more than one byte each, so the comparison also shows that the bytes
// of the body come through unchanged.
const std::string article = "<!DOCTYPE html><p>Le PSG gagne à Marseille</p>";

struct CodingCase {
  const char* name;
  std::vector<std::string> contentEncodings;  // one header line each
  std::string body;                           // as sent
};

// Prints the name because the body may be compressed bytes, which would be unreadable in a failure
// message.
void PrintTo(const CodingCase& c, std::ostream* os) {
  *os << c.name;
}

class ContentEncoding : public WireForms, public testing::WithParamInterface<CodingCase> {};

TEST_P(ContentEncoding, GivesTheDocumentAsTheServerWroteIt) {
  support::HttpResponse r = Page(GetParam().body);
  for (const std::string& value : GetParam().contentEncodings) {
    r.headers.emplace_back("Content-Encoding", value);
  }
  support::FakeWeb::Get().Serve("coding.example", "/", r);
  http::Client client(Proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://coding.example/", "A");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->body, article);
  std::vector<support::RecordedRequest> seen = RequestsTo("coding.example");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("Accept-Encoding"), "gzip");
}

// Codings are listed in the order they were applied, so they are undone from the last to the
// first: for gzip then deflate, the body is Deflate(Gzip(article)) and the deflate layer comes off
// first. One unknown name turns decoding off for the whole list: "gzip, utf-8" comes with a plain
// body, and trying to unzip it would fail as in the test below. Deflate has two cases because
// servers send it both with the zlib wrapper and as a bare stream.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentEncoding,
    testing::Values(
        // Values of misconfigured servers, and codings that nobody asked for: read as they came.
        CodingCase{"utf8", {"utf-8"}, article}, CodingCase{"media_type", {"text/html"}, article},
        CodingCase{"none", {"none"}, article}, CodingCase{"empty", {""}, article},
        CodingCase{"identity", {"identity"}, article}, CodingCase{"brotli_not_asked_for", {"br"}, article},
        CodingCase{"one_known_and_one_unknown", {"gzip, utf-8"}, article},
        // The codings that are undone.
        CodingCase{"gzip", {"gzip"}, Gzip(article)}, CodingCase{"x_gzip", {"x-gzip"}, Gzip(article)},
        CodingCase{"upper_case", {"GZIP"}, Gzip(article)},
        CodingCase{"gzip_then_identity", {"gzip, identity"}, Gzip(article)},
        CodingCase{"deflate", {"deflate"}, Deflate(article, DeflateForm::zlib)},
        CodingCase{"bare_deflate", {"deflate"}, Deflate(article, DeflateForm::bare)},
        CodingCase{"two_header_lines", {"gzip", "deflate"}, Deflate(Gzip(article), DeflateForm::zlib)}),
    [](const testing::TestParamInfo<CodingCase>& p) { return std::string(p.param.name); });

TEST_F(WireForms, ABodyThatIsNotOfItsCodingIsAReadingFailure) {
  support::HttpResponse r = Page(article);
  r.headers.emplace_back("Content-Encoding", "gzip");
  support::FakeWeb::Get().Serve("bad-coding.example", "/", r);
  http::Client client(Proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://bad-coding.example/", "A");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().stage, http::FailureStage::readingBody);
  EXPECT_EQ(got.error().message, "cannot decode the gzip body: incorrect header check");
}

}  // namespace
