#include "environment.hpp"
#include "http/client.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using fetchtest::ConnectsTo;
using fetchtest::Page;
using fetchtest::Proxied;
using fetchtest::RequestsTo;

class HttpClient : public testing::Test {
 protected:
  void SetUp() override { support::FakeWeb::Get().Clear(); }

  static http::Response ResponseOf(const utils::Result<http::Response, http::Failure>& r) {
    if (!r) {
      ADD_FAILURE() << "unexpected failure: " << r.error().message;
      return {};
    }
    return *r;
  }
  static http::Failure FailureOf(const utils::Result<http::Response, http::Failure>& r) {
    if (!r) {
      return r.error();
    }
    ADD_FAILURE() << "unexpected response " << r->statusText;
    return {};
  }
};

struct StatusCase {
  int status;
  const char* reason;
  const char* text;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.status << ' ' << c.reason;
}

class StatusText : public HttpClient, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusText, IsTheCodeAndReasonAsSent) {
  const StatusCase& c = GetParam();
  support::FakeWeb::Get().Serve("status.example", "/", Page("<p>x</p>", c.status, c.reason));
  http::Client client(Proxied());
  http::Response r = ResponseOf(client.Get("http://status.example/", "Agent"));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.statusText, c.text);
  EXPECT_EQ(r.body, "<p>x</p>");
}

INSTANTIATE_TEST_SUITE_P(Table, StatusText,
                         testing::Values(StatusCase{200, "OK", "200 OK"},
                                         StatusCase{404, "Not Found", "404 Not Found"},
                                         StatusCase{418, "I'm a teapot", "418 I'm a teapot"},
                                         StatusCase{200, "Tout va bien", "200 Tout va bien"},
                                         StatusCase{503, "", "503 "}));

TEST_F(HttpClient, RedirectStatusesOtherThanTheFiveAreAnswers) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Redirect("other-3xx.example", "/300", 300, "/elsewhere");
  web.Redirect("other-3xx.example", "/304", 304, "/elsewhere");
  support::HttpResponse noLocation = Page("", 302, "Found");
  web.Serve("other-3xx.example", "/302", noLocation);
  http::Client client(Proxied());
  EXPECT_EQ(ResponseOf(client.Get("http://other-3xx.example/300", "A")).status, 300);
  EXPECT_EQ(ResponseOf(client.Get("http://other-3xx.example/304", "A")).status, 304);
  EXPECT_EQ(ResponseOf(client.Get("http://other-3xx.example/302", "A")).status, 302);
  EXPECT_EQ(RequestsTo("other-3xx.example").size(), 3u);
}

struct BadRedirect {
  const char* location;
  const char* message;
};

void PrintTo(const BadRedirect& c, std::ostream* os) {
  *os << c.location;
}

class RedirectRefused : public HttpClient, public testing::WithParamInterface<BadRedirect> {};

TEST_P(RedirectRefused, IsARedirectFailure) {
  support::FakeWeb::Get().Redirect("bad-redirect.example", "/", 302, GetParam().location);
  http::Client client(Proxied());
  http::Failure f = FailureOf(client.Get("http://bad-redirect.example/", "A"));
  EXPECT_EQ(f.stage, http::FailureStage::redirect);
  EXPECT_EQ(f.message, GetParam().message);
  EXPECT_EQ(RequestsTo("bad-redirect.example").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Schemes, RedirectRefused,
                         testing::Values(BadRedirect{"ftp://files.example/a",
                                                     "redirect to unsupported scheme ftp://files.example/a"},
                                         BadRedirect{"file:///etc/passwd",
                                                     "redirect to unsupported scheme file:///etc/passwd"},
                                         BadRedirect{"gopher://g.example/",
                                                     "redirect to unsupported scheme gopher://g.example/"}));

TEST_F(HttpClient, AtMostMaxRequestsAreSent) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Redirect("loop.example", "/a", 302, "/b");
  web.Redirect("loop.example", "/b", 307, "/a");
  http::Options o = Proxied();
  o.maxRequests = 3;
  http::Client client(o);
  http::Failure f = FailureOf(client.Get("http://loop.example/a", "A"));
  EXPECT_EQ(f.stage, http::FailureStage::redirect);
  EXPECT_EQ(f.message, "stopped after 3 redirects");
  EXPECT_EQ(RequestsTo("loop.example").size(), 3u);
}

struct CapCase {
  std::size_t size;
  bool gzip;
  bool fits;
};

void PrintTo(const CapCase& c, std::ostream* os) {
  *os << c.size << (c.gzip ? " gzip" : "");
}

class BodyCap : public HttpClient, public testing::WithParamInterface<CapCase> {};

TEST_P(BodyCap, CountsDecodedBytes) {
  support::HttpResponse r = Page(std::string(GetParam().size, 'a'));
  r.gzip = GetParam().gzip;
  support::FakeWeb::Get().Serve("cap.example", "/", r);
  http::Options o = Proxied();
  o.maxBodyBytes = 1000;
  http::Client client(o);
  utils::Result<http::Response, http::Failure> got = client.Get("http://cap.example/", "A");
  if (GetParam().fits) {
    EXPECT_EQ(ResponseOf(got).body.size(), GetParam().size);
  } else {
    http::Failure f = FailureOf(got);
    EXPECT_EQ(f.stage, http::FailureStage::readingBody);
    EXPECT_EQ(f.message, "response body exceeds 1000 bytes");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyCap,
                         testing::Values(CapCase{1000, false, true}, CapCase{1001, false, false},
                                         CapCase{1000, true, true}, CapCase{50000, true, false}));

TEST_F(HttpClient, ABodyCutShortOfItsLengthIsACut) {
  support::HttpResponse r = Page(std::string(10000, 'b'));
  r.closeMidBody = true;
  support::FakeWeb::Get().Serve("cut.example", "/", r);
  http::Client client(Proxied());
  http::Failure f = FailureOf(client.Get("http://cut.example/", "A"));
  EXPECT_EQ(f.stage, http::FailureStage::bodyCut);
  EXPECT_EQ(f.message.rfind("transfer closed with ", 0), 0u) << f.message;
}

TEST_F(HttpClient, ASilentServerFailsAtTheLimit) {
  support::HttpResponse r;
  r.neverAnswer = true;
  support::FakeWeb::Get().Serve("silent.example", "/", r);
  http::Options o = Proxied();
  o.connectTimeoutSeconds = 1;
  o.totalTimeoutSeconds = 1;
  http::Client client(o);
  http::Failure f = FailureOf(client.Get("http://silent.example/", "A"));
  EXPECT_EQ(f.stage, http::FailureStage::noResponse);
  EXPECT_NE(f.message.find("imed out"), std::string::npos) << f.message;
}

// A proxy that takes the TCP connection and never answers the SOCKS greeting.
class MuteProxy {
 public:
  MuteProxy() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~MuteProxy() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(HttpClient, AMuteProxyFailsAtTheConnectLimit) {
  MuteProxy mute;
  ASSERT_NE(mute.Port(), 0);
  http::Options o;
  o.proxy = "socks5h://127.0.0.1:" + std::to_string(mute.Port());
  o.connectTimeoutSeconds = 1;
  o.totalTimeoutSeconds = 600;
  http::Client client(o);
  http::Failure f = FailureOf(client.Get("http://mute.example/", "A"));
  EXPECT_EQ(f.stage, http::FailureStage::connecting);
  EXPECT_NE(f.message.find("onnect"), std::string::npos) << f.message;
}

TEST_F(HttpClient, AProxyThatIsNotThereFailsConnecting) {
  http::Options o;
  o.proxy = "socks5h://127.0.0.1:1";
  http::Client client(o);
  http::Failure f = FailureOf(client.Get("http://nowhere.example/", "A"));
  EXPECT_EQ(f.stage, http::FailureStage::connecting);
  EXPECT_FALSE(f.message.empty());
}

// Where a failed fetch stopped: before the site was reached, after the request went out, or
// inside the answer; a later caller decides from it whether the site saw the request.
struct StageCase {
  const char* name;
  std::function<void(support::FakeWeb&, support::HttpResponse&)> breakIt;
  std::string agent;
  http::FailureStage stage;
  std::size_t requests;  // how many reached the site
};

void PrintTo(const StageCase& c, std::ostream* os) {
  *os << c.name;
}

class FailureStage : public HttpClient, public testing::WithParamInterface<StageCase> {};

TEST_P(FailureStage, TellsHowFarTheFetchWent) {
  const StageCase& c = GetParam();
  support::HttpResponse page = Page(std::string(4000, 'p'));
  c.breakIt(support::FakeWeb::Get(), page);
  support::FakeWeb::Get().Serve("stage.example", "/", page);
  http::Client client(Proxied());
  http::Failure f = FailureOf(client.Get("http://stage.example/", c.agent));
  EXPECT_EQ(f.stage, c.stage) << f.message;
  EXPECT_FALSE(f.message.empty());
  EXPECT_EQ(RequestsTo("stage.example").size(), c.requests);
}

const auto leaveIt = [](support::FakeWeb&, support::HttpResponse&) {};

INSTANTIATE_TEST_SUITE_P(
    Table, FailureStage,
    testing::Values(
        StageCase{"agent_with_a_line_feed", leaveIt, "A\nInjected: 1", http::FailureStage::refused, 0},
        StageCase{"proxy_refuses_the_tunnel",
                  [](support::FakeWeb& web, support::HttpResponse&) { web.SetRefuseConnects(true); }, "A",
                  http::FailureStage::connecting, 0},
        StageCase{"reset_after_the_request",
                  [](support::FakeWeb&, support::HttpResponse& r) { r.resetConnection = true; }, "A",
                  http::FailureStage::noResponse, 1},
        StageCase{"closed_inside_the_head",
                  [](support::FakeWeb&, support::HttpResponse& r) { r.closeMidHead = true; }, "A",
                  http::FailureStage::readingHeaders, 1},
        StageCase{"closed_inside_the_body",
                  [](support::FakeWeb&, support::HttpResponse& r) { r.closeMidBody = true; }, "A",
                  http::FailureStage::bodyCut, 1}),
    [](const testing::TestParamInfo<StageCase>& param) { return std::string(param.param.name); });

class UnusableUrl : public HttpClient, public testing::WithParamInterface<const char*> {};

TEST_P(UnusableUrl, FailsBeforeAnythingIsSent) {
  http::Client client(Proxied());
  http::Failure f = FailureOf(client.Get(GetParam(), "A"));
  EXPECT_EQ(f.stage, http::FailureStage::building);
  EXPECT_FALSE(f.message.empty());
  EXPECT_TRUE(support::FakeWeb::Get().Connects().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableUrl,
                         testing::Values("", "not a url", "/relative", "ftp://x.example/",
                                         "mailto:a@b.example", "http:///no-host", "http:/one-slash",
                                         "http://:80/", "http://x.example:99999/", "http://x.example/a\nb"));

TEST_F(HttpClient, IdleConnectionsAreReused) {
  support::FakeWeb::Get().Serve("reuse.example", "/", Page("x"));
  http::Client client(Proxied());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ResponseOf(client.Get("http://reuse.example/", "A")).body, "x");
  }
  EXPECT_EQ(RequestsTo("reuse.example").size(), 5u);
  EXPECT_EQ(ConnectsTo("reuse.example").size(), 1u);
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(HttpClient, TheEnvironmentChoosesNoProxy) {
  support::FakeWeb& web = support::FakeWeb::Get();
  web.Serve(web.DirectHost(), "/feed", Page("direct"));
  web.Serve("env.example", "/", Page("proxied"));
  ScopedEnv env({{"http_proxy", "http://127.0.0.1:1"},
                 {"HTTPS_PROXY", "http://127.0.0.1:1"},
                 {"ALL_PROXY", "http://127.0.0.1:1"},
                 {"NO_PROXY", "*"},
                 {"no_proxy", "*"}});
  http::Client direct(http::Options{});
  http::Client viaProxy(Proxied());
  EXPECT_EQ(ResponseOf(direct.Get("http://" + web.DirectHost() + "/feed", "A")).body, "direct");
  EXPECT_EQ(ResponseOf(viaProxy.Get("http://env.example/", "A")).body, "proxied");
  std::vector<support::RecordedRequest> feed = RequestsTo(web.DirectHost());
  std::vector<support::RecordedRequest> page = RequestsTo("env.example");
  ASSERT_EQ(feed.size(), 1u);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_FALSE(feed[0].viaProxy);
  EXPECT_TRUE(page[0].viaProxy);
}

TEST_F(HttpClient, NoCookiesAreKept) {
  support::HttpResponse r = Page("x");
  r.headers = {{"Content-Type", "text/html"}, {"Set-Cookie", "session=abc; Path=/"}};
  support::FakeWeb::Get().Serve("cookie.example", "/", r);
  http::Client client(Proxied());
  ResponseOf(client.Get("http://cookie.example/", "A"));
  ResponseOf(client.Get("http://cookie.example/", "A"));
  std::vector<support::RecordedRequest> seen = RequestsTo("cookie.example");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Header("Cookie"), std::nullopt);
}

TEST_F(HttpClient, ClientsComeAndGoOnOneThread) {
  support::FakeWeb::Get().Serve("many.example", "/", Page("x"));
  for (int i = 0; i < 20; ++i) {
    http::Client client(Proxied());
    EXPECT_EQ(ResponseOf(client.Get("http://many.example/", "A")).body, "x");
  }
  // Each client had its own connection; none is reused by the next client.
  EXPECT_EQ(ConnectsTo("many.example").size(), 20u);
}

}  // namespace
