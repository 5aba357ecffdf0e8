// What goes out on the wire: the path as the URL writes it, dot segments included; Locations
// resolved as browsers resolve them.
#include "environment.hpp"
#include "http/client.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using fetchtest::Page;
using fetchtest::RequestsTo;

http::Options proxied() {
  http::Options o;
  o.proxy = "socks5h://127.0.0.1:9050";
  return o;
}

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
  http::Client client(proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://dots.example" + path, "A");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "<p>here</p>");
  std::vector<support::RecordedRequest> seen = RequestsTo("dots.example");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, path);
}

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
  http::Client client(proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://moved.example" + first, "A");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->body, "<p>arrived</p>");
  std::vector<support::RecordedRequest> seen = RequestsTo("moved.example");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, first);
  EXPECT_EQ(seen[1].target, GetParam().target);
  EXPECT_EQ(seen[1].Header("Referer"), "http://moved.example" + first);
}

INSTANTIATE_TEST_SUITE_P(Table, DotsInALocation,
                         testing::Values(LocationCase{"relative", "../up/./d", "/from/up/d"},
                                         LocationCase{"absolute_path", "/x/../y/./z", "/y/z"},
                                         LocationCase{"absolute_url", "http://moved.example/p/../q", "/q"},
                                         LocationCase{"above_the_root", "../../../../top", "/top"}),
                         [](const testing::TestParamInfo<LocationCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
