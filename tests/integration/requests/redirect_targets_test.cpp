// Where a redirect may lead: never into the host's own networks, whatever the spelling of the
// address or the name that resolves to it, except back to the address and port that the first
// request reached. The direct client (feeds) is held to it on the address it connects to, the
// proxied one (pages) on the host that the URL names, since the proxy resolves names itself.
#include "environment.hpp"
#include "http/client.hpp"
#include "support/mute_server.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using fetchtest::ConnectsTo;
using fetchtest::Page;
using fetchtest::Proxied;
using fetchtest::RequestsTo;

// Replaces "PORT" in a pattern with a port.
std::string withPort(std::string pattern, int port) {
  const std::size_t at = pattern.find("PORT");
  return at == std::string::npos ? pattern : pattern.replace(at, 4, std::to_string(port));
}

struct Target {
  const char* name;
  const char* location;  // "PORT" stands for the port of a quiet service on 127.0.0.1
  const char* refusal;   // the end of the message
};

void PrintTo(const Target& t, std::ostream* os) {
  *os << t.location;
}

class DirectFetch : public testing::Test {
 protected:
  void SetUp() override { support::FakeWeb::Get().Clear(); }
  static http::Options Direct() {
    http::Options o;
    // No address answers here from outside the loopback interface, and a quiet service that was
    // reached would hold the fetch to its limit.
    o.connectTimeoutSeconds = 2;
    o.totalTimeoutSeconds = 10;
    return o;
  }
  static std::string Start() { return "http://" + support::FakeWeb::Get().DirectHost() + "/start"; }
};

class DirectRedirect : public DirectFetch, public testing::WithParamInterface<Target> {};

// A feed server redirects into the host's network: refused before a byte goes out, and the
// service behind the address never sees a connection.
TEST_P(DirectRedirect, IntoTheHostsNetworkIsRefused) {
  const support::MuteServer service;
  const std::string location = withPort(GetParam().location, service.Port());
  support::FakeWeb::Get().Redirect(support::FakeWeb::Get().DirectHost(), "/start", 302, location);
  http::Client client(Direct());
  utils::Result<http::Response, http::Failure> got = client.Get(Start(), "A");
  ASSERT_FALSE(got.ok()) << got->statusText;
  EXPECT_EQ(got.error().stage, http::FailureStage::redirect);
  const std::string& message = got.error().message;
  EXPECT_EQ(message.rfind("redirect to http", 0), 0u) << message;
  EXPECT_TRUE(message.ends_with(GetParam().refusal)) << message;
  EXPECT_NE(message.find(" refused: "), std::string::npos) << message;
  EXPECT_FALSE(service.WaitForConnection(std::chrono::milliseconds(0)));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, DirectRedirect,
    testing::Values(
        Target{"loopback", "http://127.0.0.1:PORT/", "127.0.0.1 is a loopback address"},
        Target{"decimal", "http://2130706433:PORT/", "127.0.0.1 is a loopback address"},
        Target{"hexadecimal", "http://0x7f.1:PORT/", "127.0.0.1 is a loopback address"},
        Target{"octal", "http://0177.0.0.1:PORT/", "127.0.0.1 is a loopback address"},
        Target{"short", "http://127.1:PORT/", "127.0.0.1 is a loopback address"},
        Target{"other_loopback", "http://127.0.0.2:PORT/", "127.0.0.2 is a loopback address"},
        Target{"mapped", "http://[::ffff:127.0.0.1]:PORT/", "127.0.0.1 is a loopback address"},
        Target{"ipv6_loopback", "http://[::1]:PORT/", "::1 is a loopback address"},
        Target{"localhost", "http://localhost:PORT/", " is a loopback address"},  // ::1 or 127.0.0.1

        Target{"unspecified", "http://0.0.0.0:PORT/", "0.0.0.0 is an unspecified address"},
        Target{"ipv6_unspecified", "http://[::]:PORT/", ":: is an unspecified address"},
        Target{"ten", "http://10.1.2.3/", "10.1.2.3 is a private address"},
        Target{"172_16", "http://172.31.255.1/", "172.31.255.1 is a private address"},
        Target{"192_168", "http://192.168.0.1:8080/", "192.168.0.1 is a private address"},
        Target{"unique_local", "http://[fd12:3456::1]/", "fd12:3456::1 is a private address"},
        Target{"shared", "http://100.64.0.1/", "100.64.0.1 is a shared address"},
        Target{"metadata", "http://169.254.169.254/latest/meta-data/",
               "169.254.169.254 is a link-local address"},
        Target{"ipv6_link_local", "http://[fe80::1]/", "fe80::1 is a link-local address"},
        Target{"multicast", "http://224.0.0.1/", "224.0.0.1 is a multicast address"},
        Target{"ipv6_multicast", "http://[ff02::1]/", "ff02::1 is a multicast address"},
        Target{"relative_to_another_port", "//127.0.0.1:PORT/x", "127.0.0.1 is a loopback address"}),
    [](const testing::TestParamInfo<Target>& p) { return std::string(p.param.name); });

struct Allowed {
  const char* name;
  const char* location;  // "PORT" stands for the feed server's own port
};

void PrintTo(const Allowed& a, std::ostream* os) {
  *os << a.location;
}

class DirectRedirectHome : public DirectFetch, public testing::WithParamInterface<Allowed> {};

// A feed server of the operators' network that redirects within itself: the same address and
// port as the first request, however it is spelt.
TEST_P(DirectRedirectHome, IsFollowed) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Redirect(web.DirectHost(), "/start", 301, withPort(GetParam().location, web.DirectPort()));
  web.Serve(web.DirectHost(), "/feed.xml", Page("<rss/>"));
  web.Serve("localhost:" + std::to_string(web.DirectPort()), "/feed.xml", Page("<rss/>"));
  http::Client client(Direct());
  utils::Result<http::Response, http::Failure> got = client.Get(Start(), "A");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->body, "<rss/>");
}

INSTANTIATE_TEST_SUITE_P(Spellings, DirectRedirectHome,
                         testing::Values(Allowed{"path", "/feed.xml"},
                                         Allowed{"same_address", "http://127.0.0.1:PORT/feed.xml"},
                                         Allowed{"decimal", "http://2130706433:PORT/feed.xml"},
                                         Allowed{"localhost", "http://localhost:PORT/feed.xml"}),
                         [](const testing::TestParamInfo<Allowed>& p) { return std::string(p.param.name); });

// An address of the internet is no business of the rule: the fetch fails here only because the
// test's network holds nothing but its loopback interface.
TEST_F(DirectFetch, ARedirectToAPublicAddressIsFollowed) {
  support::FakeWeb::Get().Redirect(support::FakeWeb::Get().DirectHost(), "/start", 302,
                                   "http://192.0.2.1:9/");
  http::Client client(Direct());
  utils::Result<http::Response, http::Failure> got = client.Get(Start(), "A");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().stage, http::FailureStage::connecting) << got.error().message;
  EXPECT_EQ(got.error().message.find("refused:"), std::string::npos) << got.error().message;
}

// A server on 127.0.0.1 that answers one request with a redirect, then closes; it stops with the
// object.
class OneRedirect {
 public:
  explicit OneRedirect(const std::string& location) {
    const support::LoopbackListener l = support::ListenOnLoopback(4);
    fd_ = l.fd;
    port_ = l.port;
    thread_ = std::thread([this, location] {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) {
        return;
      }
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) {
          break;
        }
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string answer = "HTTP/1.1 302 Found\r\nLocation: " + location +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!write(client, answer.data(), answer.size());
      close(client);
    });
  }
  ~OneRedirect() {
    shutdown(fd_, SHUT_RDWR);  // ends an accept that no request came to
    thread_.join();
    close(fd_);
  }
  OneRedirect(const OneRedirect&) = delete;
  OneRedirect& operator=(const OneRedirect&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A connection that an earlier fetch left open is no way around the rule: the address it is
// connected to is checked before the request goes out on it.
TEST_F(DirectFetch, ARedirectToAConnectionKeptFromAnEarlierFetchIsRefused) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Serve(web.DirectHost(), "/page", Page("page"));
  const std::string page = "http://" + web.DirectHost() + "/page";
  http::Client client(Direct());
  ASSERT_TRUE(client.Get(page, "A").ok());
  const OneRedirect redirector(page);
  utils::Result<http::Response, http::Failure> got =
      client.Get("http://127.0.0.1:" + std::to_string(redirector.Port()) + "/", "A");
  ASSERT_FALSE(got.ok()) << got->body;
  EXPECT_EQ(got.error().stage, http::FailureStage::redirect);
  EXPECT_EQ(got.error().message, "redirect to " + page + " refused: 127.0.0.1 is a loopback address");
  EXPECT_EQ(RequestsTo(web.DirectHost()).size(), 1u);
}

class ProxiedRedirect : public testing::TestWithParam<Target> {
 protected:
  void SetUp() override { support::FakeWeb::Get().Clear(); }
};

// Through the proxy an address in the URL is refused as it is: the proxy would connect there for
// us. A name other than localhost's is the proxy's to resolve, outside the host's network.
TEST_P(ProxiedRedirect, ToAnAddressOfTheHostsNetworkIsRefused) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Redirect("page.example", "/", 302, GetParam().location);
  http::Client client(Proxied());
  utils::Result<http::Response, http::Failure> got = client.Get("http://page.example/", "A");
  ASSERT_FALSE(got.ok()) << got->statusText;
  EXPECT_EQ(got.error().stage, http::FailureStage::redirect);
  EXPECT_TRUE(got.error().message.ends_with(GetParam().refusal)) << got.error().message;
  // Only the first page was asked for.
  EXPECT_EQ(web.Connects().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, ProxiedRedirect,
    testing::Values(Target{"redis", "http://127.0.0.1:6379/", "127.0.0.1 is a loopback address"},
                    Target{"decimal", "http://2130706433:5432/", "127.0.0.1 is a loopback address"},
                    Target{"hexadecimal", "http://0x7f.1/", "127.0.0.1 is a loopback address"},
                    Target{"mapped", "http://[::ffff:127.0.0.1]/", "127.0.0.1 is a loopback address"},
                    Target{"localhost", "http://localhost:6379/", "localhost is a loopback address"},
                    Target{"localhost_subdomain", "http://db.LOCALHOST./",
                           "db.localhost. is a loopback address"},
                    Target{"private", "http://192.168.1.1/", "192.168.1.1 is a private address"},
                    Target{"metadata", "http://169.254.169.254/", "169.254.169.254 is a link-local address"},
                    Target{"ipv6_link_local", "http://[fe80::1]/", "fe80::1 is a link-local address"}),
    [](const testing::TestParamInfo<Target>& p) { return std::string(p.param.name); });

TEST_F(ProxiedRedirect, ToANameOrBackToTheFirstAddressAndPortIsFollowed) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Redirect("page.example", "/", 302, "http://redis.internal.example:6379/");
  web.Serve("redis.internal.example:6379", "/", Page("nom"));
  web.Redirect("192.168.1.10", "/", 302, "http://192.168.1.10/suite");
  web.Serve("192.168.1.10", "/suite", Page("suite"));
  web.Redirect("192.168.1.10", "/ailleurs", 302, "http://192.168.1.10:8080/");
  http::Client client(Proxied());
  utils::Result<http::Response, http::Failure> name = client.Get("http://page.example/", "A");
  ASSERT_TRUE(name.ok()) << name.error().message;
  EXPECT_EQ(name->body, "nom");
  utils::Result<http::Response, http::Failure> home = client.Get("http://192.168.1.10/", "A");
  ASSERT_TRUE(home.ok()) << home.error().message;
  EXPECT_EQ(home->body, "suite");
  utils::Result<http::Response, http::Failure> otherPort = client.Get("http://192.168.1.10/ailleurs", "A");
  ASSERT_FALSE(otherPort.ok());
  EXPECT_EQ(otherPort.error().message,
            "redirect to http://192.168.1.10:8080/ refused: 192.168.1.10 is a private address");
  EXPECT_FALSE(ConnectsTo("192.168.1.10").empty());
}

}  // namespace
