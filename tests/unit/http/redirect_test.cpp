/*
 * Checks two decisions made on a redirect: whether a status is one to follow, and which Referer
 * the next request carries. The second is driven by a table of address pairs with the expected
 * header value.
 */
#include "http/redirect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

TEST(IsRedirect, FollowsOnlyTheFiveRedirectStatuses) {
  // Sweeping 100 to 599 also covers the 3xx statuses that must not be followed, such as 300 and
  // 304.
  for (long status = 100; status < 600; ++status) {
    bool expected = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    EXPECT_EQ(http::isRedirect(status), expected) << status;
  }
}

struct RefererCase {
  const char* from;
  const char* to;
  // nullopt means that no Referer is sent, as when going from https to http.
  std::optional<std::string> referer;
};

void PrintTo(const RefererCase& c, std::ostream* os) {
  *os << c.from << " -> " << c.to;
}

class Referer : public testing::TestWithParam<RefererCase> {};

TEST_P(Referer, IsThePreviousAddressWithoutSecrets) {
  const RefererCase& c = GetParam();
  EXPECT_EQ(http::refererFor(c.from, c.to), c.referer);
}

// User info and fragment are cut, while port and query stay. Schemes compare in any letter case,
// so HTTPS to http also gives none.
INSTANTIATE_TEST_SUITE_P(
    Table, Referer,
    testing::Values(
        RefererCase{"http://a.example/x", "http://b.example/", "http://a.example/x"},
        // The previous request went out with its dot segments, and so does its address.
        RefererCase{"http://a.example/w/2021-05/../", "http://a.example/", "http://a.example/w/2021-05/../"},
        RefererCase{"http://a.example/x?q=1#part", "http://a.example/y", "http://a.example/x?q=1"},
        RefererCase{"http://user:pw@a.example:8080/x#f", "http://b.example/", "http://a.example:8080/x"},
        RefererCase{"http://user@a.example/x", "https://b.example/", "http://a.example/x"},
        RefererCase{"https://a.example/x", "https://b.example/", "https://a.example/x"},
        RefererCase{"https://a.example/x", "http://b.example/", std::nullopt},
        RefererCase{"HTTPS://a.example/x", "http://a.example/x", std::nullopt},
        RefererCase{"https://a.example/x", "HTTP://b.example/", std::nullopt}));

}  // namespace
