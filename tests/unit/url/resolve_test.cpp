/*
 * Checks how url::Resolve joins a base address and a reference into a target, and how
 * url::HasScheme tells an absolute address from a relative one. One parameterised test body runs
 * once for each row of two tables: the first keeps a single base and varies the reference, the
 * second gives each row its own base. The two functions are tested apart but must agree:
 * "10:30.html" resolves as a relative path, and HasScheme refuses "10:30" for the same leading
 * digit.
 */
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ResolveCase {
  // May lack a scheme or be empty: "/sport/" with "foot/a.html" gives "/sport/foot/a.html", and an
  // empty base gives the reference back as it is.
  const char* base;
  // When empty, the target is the base without its fragment, so a base ending in "x.xml#top" gives
  // one ending in "x.xml".
  const char* reference;
  const char* target;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResolveCase. It names the failing row by its two inputs.
void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << c.base << " + " << c.reference;
}

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, GivesTheTarget) {
  const ResolveCase& c = GetParam();
  EXPECT_EQ(url::Resolve(c.base, c.reference), c.target);
}

// The examples of RFC 3986 section 5.4, normal and abnormal, against its own base.
constexpr const char* rfcBase = "http://a/b/c/d;p?q";

// The base path "/b/c/d;p" loses its last segment before the join, so "../g" goes from "/b/c/../g"
// to "/b/g". Surplus ".." segments stop at the root: "../../../../g" still gives "/g". Dot
// segments count in the path alone, so "g?y/../x" and "g#s/../x" keep theirs.
INSTANTIATE_TEST_SUITE_P(
    Rfc3986Examples, ResolveTest,
    testing::Values(
        ResolveCase{rfcBase, "g:h", "g:h"}, ResolveCase{rfcBase, "g", "http://a/b/c/g"},
        ResolveCase{rfcBase, "./g", "http://a/b/c/g"}, ResolveCase{rfcBase, "g/", "http://a/b/c/g/"},
        ResolveCase{rfcBase, "/g", "http://a/g"}, ResolveCase{rfcBase, "//g", "http://g"},
        ResolveCase{rfcBase, "?y", "http://a/b/c/d;p?y"}, ResolveCase{rfcBase, "g?y", "http://a/b/c/g?y"},
        ResolveCase{rfcBase, "#s", "http://a/b/c/d;p?q#s"}, ResolveCase{rfcBase, "g#s", "http://a/b/c/g#s"},
        ResolveCase{rfcBase, "g?y#s", "http://a/b/c/g?y#s"}, ResolveCase{rfcBase, ";x", "http://a/b/c/;x"},
        ResolveCase{rfcBase, "g;x", "http://a/b/c/g;x"},
        ResolveCase{rfcBase, "g;x?y#s", "http://a/b/c/g;x?y#s"},
        ResolveCase{rfcBase, "", "http://a/b/c/d;p?q"}, ResolveCase{rfcBase, ".", "http://a/b/c/"},
        ResolveCase{rfcBase, "./", "http://a/b/c/"}, ResolveCase{rfcBase, "..", "http://a/b/"},
        ResolveCase{rfcBase, "../", "http://a/b/"}, ResolveCase{rfcBase, "../g", "http://a/b/g"},
        ResolveCase{rfcBase, "../..", "http://a/"}, ResolveCase{rfcBase, "../../", "http://a/"},
        ResolveCase{rfcBase, "../../g", "http://a/g"}, ResolveCase{rfcBase, "../../../g", "http://a/g"},
        ResolveCase{rfcBase, "../../../../g", "http://a/g"}, ResolveCase{rfcBase, "/./g", "http://a/g"},
        ResolveCase{rfcBase, "/../g", "http://a/g"}, ResolveCase{rfcBase, "g.", "http://a/b/c/g."},
        ResolveCase{rfcBase, ".g", "http://a/b/c/.g"}, ResolveCase{rfcBase, "g..", "http://a/b/c/g.."},
        ResolveCase{rfcBase, "..g", "http://a/b/c/..g"}, ResolveCase{rfcBase, "./../g", "http://a/b/g"},
        ResolveCase{rfcBase, "./g/.", "http://a/b/c/g/"}, ResolveCase{rfcBase, "g/./h", "http://a/b/c/g/h"},
        ResolveCase{rfcBase, "g/../h", "http://a/b/c/h"},
        ResolveCase{rfcBase, "g;x=1/./y", "http://a/b/c/g;x=1/y"},
        ResolveCase{rfcBase, "g;x=1/../y", "http://a/b/c/y"},
        ResolveCase{rfcBase, "g?y/./x", "http://a/b/c/g?y/./x"},
        ResolveCase{rfcBase, "g?y/../x", "http://a/b/c/g?y/../x"},
        ResolveCase{rfcBase, "g#s/./x", "http://a/b/c/g#s/./x"},
        ResolveCase{rfcBase, "g#s/../x", "http://a/b/c/g#s/../x"}, ResolveCase{rfcBase, "http:g", "http:g"}));

// What feeds give: links under a feed's address, bases with a port, an empty path, a fragment,
// and bytes that no URL parser would take, passed through as they are.
INSTANTIATE_TEST_SUITE_P(
    FeedLinks, ResolveTest,
    testing::Values(
        ResolveCase{"https://www.club.example/rss/actus.xml", "2024/01/match.html",
                    "https://www.club.example/rss/2024/01/match.html"},
        ResolveCase{"http://127.0.0.1:8080/feeds/x.xml", "/article?id=3&p=1",
                    "http://127.0.0.1:8080/article?id=3&p=1"},
        ResolveCase{"http://h.example", "a.html", "http://h.example/a.html"},
        ResolveCase{"http://h.example?feed=1", "?page=2", "http://h.example?page=2"},
        ResolveCase{"http://h.example/feeds/x.xml#top", "a.html", "http://h.example/feeds/a.html"},
        ResolveCase{"http://h.example/feeds/x.xml#top", "", "http://h.example/feeds/x.xml"},
        ResolveCase{"https://h.example/rss", "//cdn.example/p.jpg", "https://cdn.example/p.jpg"},
        ResolveCase{"http://h.example/a/", "../actualité/été 2024.html",
                    "http://h.example/actualité/été 2024.html"},
        ResolveCase{"http://h.example/a/b", "HTTPS://Other.example/x/../y", "HTTPS://Other.example/y"},
        ResolveCase{"http://h.example/a/b", "10:30.html", "http://h.example/a/10:30.html"},
        ResolveCase{"/sport/", "foot/a.html", "/sport/foot/a.html"}, ResolveCase{"", "a.html", "a.html"}));

// The slash in "/a:b" comes before the colon, so that colon belongs to a path and starts no
// scheme. A letter alone is enough in front of the colon, as in "g:h".
TEST(HasScheme, NeedsALetterThenSchemeCharactersThenAColon) {
  EXPECT_TRUE(url::HasScheme("http://a/b"));
  EXPECT_TRUE(url::HasScheme("svn+ssh:x"));
  EXPECT_TRUE(url::HasScheme("g:h"));
  EXPECT_FALSE(url::HasScheme("/a:b"));
  EXPECT_FALSE(url::HasScheme("10:30"));
  EXPECT_FALSE(url::HasScheme(":x"));
  EXPECT_FALSE(url::HasScheme("a.html"));
  EXPECT_FALSE(url::HasScheme(""));
}

}  // namespace
