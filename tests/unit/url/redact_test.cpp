#include "url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RedactCase {
  std::string text;
  std::string shown;
};

class RedactedTest : public testing::TestWithParam<RedactCase> {};

TEST_P(RedactedTest, HidesEveryPasswordAndNothingElse) {
  EXPECT_EQ(url::Redacted(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RedactedTest,
    testing::Values(
        // Texts without a password come back as they are.
        RedactCase{"", ""}, RedactCase{"http://host/a?b#c", "http://host/a?b#c"},
        RedactCase{"http://editor@host/feed", "http://editor@host/feed"},
        RedactCase{"mail editor@host: down", "mail editor@host: down"},
        RedactCase{"http://host:8080/a@b:c", "http://host:8080/a@b:c"},
        RedactCase{"http://host/?next=http://x@y", "http://host/?next=http://x@y"},
        // The password goes; the user name, the host, the port and the rest stay.
        RedactCase{"http://editor:FeedPassw0rd@host/feed", "http://editor:***@host/feed"},
        RedactCase{"HTTPS://editor:pw@host:8443", "HTTPS://editor:***@host:8443"},
        RedactCase{"http://editor:@host/", "http://editor:***@host/"},
        RedactCase{"http://:pw@host/", "http://:***@host/"},
        RedactCase{"http://ed:it:or@host/", "http://ed:***@host/"},
        RedactCase{"http://editor:p@ss@host/", "http://editor:***@host/"},
        RedactCase{"http://editor:pa ss@host/", "http://editor:***@host/"},
        RedactCase{"http://editor:p\x1b\nw@host/", "http://editor:***@host/"},
        RedactCase{"http://editor:p%40ss@h?q#f", "http://editor:***@h?q#f"},
        RedactCase{"http://editor:mot-de-p\xC3\xA2sse@h\xC3\xB4te/", "http://editor:***@h\xC3\xB4te/"},
        RedactCase{"socks5://u:p@127.0.0.1:9050", "socks5://u:***@127.0.0.1:9050"},
        // Inside messages, quoted or not, and more than one.
        RedactCase{"parse \"http://u:s3cret@h:x/\": invalid port",
                   "parse \"http://u:***@h:x/\": invalid port"},
        RedactCase{"redirect from http://a:b@one/x to http://c:d@two/y",
                   "redirect from http://a:***@one/x to http://c:***@two/y"},
        RedactCase{"fetch of (http://editor:pw@host) failed", "fetch of (http://editor:***@host) failed"},
        RedactCase{"<http://u:p@h>", "<http://u:***@h>"},
        // What was hidden once stays hidden, and the same.
        RedactCase{"http://editor:***@host/", "http://editor:***@host/"}));

}  // namespace
