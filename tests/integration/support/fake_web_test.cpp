/*
 * Checks the FakeWeb test server from the client's side, over raw sockets and with the curl tool.
 * A test registers routes or faults, opens a SocketClient to the SOCKS5 proxy port or to the
 * direct HTTP port, sends hand-built bytes and compares both the answer and what the server
 * recorded. On the proxy port the two-byte greeting answer and the ten-byte CONNECT reply have to
 * be read before any HTTP answer, or they would be taken for part of it. The tests share one
 * server through FakeWeb::Get(), so the fixture clears it around each of them.
 */
#include "integration/support/socket_client.hpp"
#include "support/child_process.hpp"
#include "support/fake_web_http.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <ostream>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::FakeWeb;
using support::HttpResponse;

constexpr int proxyPort = 9050;
const std::string site = "www.site.example";
// Version 5, reply 0 for success, a reserved byte, address type 1 for IPv4, then four address
// bytes and two port bytes, all zero. The explicit length of 10 is needed because the literal
// contains NULs.
const std::string successReply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);

// Unpacks a complete gzip stream in one call. Anything that does not reach its end, including
// output above the 1 MiB buffer, gives the marker text instead, so a comparison with the expected
// page fails visibly.
std::string gunzip(const std::string& data) {
  z_stream zs{};
  // 15 selects the largest window and the added 16 makes zlib accept only a gzip wrapper, so a
  // bare zlib stream is rejected as well.
  inflateInit2(&zs, 15 + 16);
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  // Cuts the buffer down to the bytes really produced, since it was created full of NULs.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<not gzip>";
}

HttpResponse page(std::string body) {
  HttpResponse r;
  r.body = std::move(body);
  return r;
}

// Lets a test build a page and set its special fields in one expression. The change runs before
// this returns, so a lambda capturing locals by reference is fine here.
template <typename Change>
HttpResponse page(std::string body, Change change) {
  HttpResponse r = page(std::move(body));
  change(r);
  return r;
}

// Returns everything after the first blank line. An answer without a complete header and an answer
// with an empty body both give an empty string.
std::string bodyOf(const std::string& response) {
  std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Each header line in extra must bring its own CRLF, because the CRLF appended last is the blank
// line that ends the request.
std::string get(const std::string& host, const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

// A SOCKS5 CONNECT by domain name to port 80, the way the page fetcher asks.
std::string connectByName(const std::string& name, int port = 80) {
  // The name is preceded by its length in a single byte, so it can have at most 255 characters.
  // The port follows with the high byte first: 443 goes out as 01 BB.
  std::string request("\x05\x01\x00\x03", 4);
  request += static_cast<char>(name.size());
  request += name;
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xff);
  return request;
}

class FakeWebTest : public ::testing::Test {
 protected:
  // Cleared before as well as after, so that a test starts with no routes or records even if
  // something else used the shared server earlier.
  void SetUp() override { Web().Clear(); }
  void TearDown() override { Web().Clear(); }
  static FakeWeb& Web() { return FakeWeb::Get(); }
};

// One CONNECT request in wire form, next to the values the server is expected to record after
// parsing it.
struct ConnectCase {
  std::string request;  // after the greeting
  int addressType;
  std::string host;
  int port;
};

TEST_F(FakeWebTest, RecordsEachAddressTypeAndServesHttpOnTheSameConnection) {
  const std::vector<ConnectCase> cases = {
      {connectByName(site), 3, site, 80},
      {std::string("\x05\x01\x00\x01\xc0\x00\x02\x01\x01\xbb", 10), 1, "192.0.2.1", 443},
      {std::string("\x05\x01\x00\x04", 4) + std::string(15, '\0') + "\x01" + std::string("\x1f\x90", 2), 4,
       "::1", 8080},
  };
  Web().Serve(site, "/page?x=1", page("<p>hello</p>"));
  for (const auto& c : cases) {
    SocketClient client(proxyPort);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(std::string("\x05\x01\x00", 3)));
    EXPECT_EQ(client.Read(2), std::string("\x05\x00", 2));
    ASSERT_TRUE(client.Send(c.request));
    EXPECT_EQ(client.Read(10), successReply) << c.host;
    // The Host header names the same site in each case, whatever address the CONNECT gave, so one
    // route answers all three.
    ASSERT_TRUE(client.Send(get(site, "/page?x=1")));
    std::string response = client.ReadResponse();
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << response;
    EXPECT_EQ(bodyOf(response), "<p>hello</p>");
  }
  auto connects = Web().Connects();
  ASSERT_EQ(connects.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The greeting offered a single method, 0, which means no authentication.
    EXPECT_EQ(connects[i].methods, std::vector<std::uint8_t>{0});
    EXPECT_EQ(connects[i].command, 1);
    EXPECT_EQ(connects[i].addressType, cases[i].addressType);
    EXPECT_EQ(connects[i].host, cases[i].host);
    EXPECT_EQ(connects[i].port, cases[i].port);
  }
  auto requests = Web().Requests();
  ASSERT_EQ(requests.size(), cases.size());
  EXPECT_TRUE(requests[0].viaProxy);
  EXPECT_EQ(requests[0].target, "/page?x=1");
}

// One exchange that the proxy has to turn down, with the bytes the client sends and the complete
// answer.
struct RefusalCase {
  const char* name;
  std::string greeting;
  std::string request;
  bool refuseConnects;
  std::string expected;  // everything the proxy sends before it closes
};

TEST_F(FakeWebTest, RefusesWhatItCannotServeAndCloses) {
  const std::string noAuth("\x05\x01\x00", 3);
  // The first case is refused at the greeting with FF, so it has no request. The others pass the
  // greeting and get a reply code in the second byte: 5 for connection refused, 7 for an
  // unsupported command, 8 for an unsupported address type.
  const std::vector<RefusalCase> cases = {
      {"only user/password offered", std::string("\x05\x01\x02", 3), "", false, std::string("\x05\xff", 2)},
      {"refusal switched on", noAuth, connectByName(site), true,
       std::string("\x05\x00", 2) + std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)},
      {"BIND command", noAuth, std::string("\x05\x02\x00\x03\x01x\x00\x50", 8), false,
       std::string("\x05\x00", 2) + std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10)},
      {"unknown address type", noAuth, std::string("\x05\x01\x00\x07\x00\x00", 6), false,
       std::string("\x05\x00", 2) + std::string("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    Web().SetRefuseConnects(c.refuseConnects);
    SocketClient client(proxyPort);
    // Greeting and request go out together, so the proxy must also cope with a request that
    // arrives before it has answered the greeting.
    ASSERT_TRUE(client.Send(c.greeting + c.request)) << c.name;
    // Asks for 64 bytes although at most 12 are expected, so that surplus bytes would show up in
    // the comparison.
    EXPECT_EQ(client.Read(64), c.expected) << c.name;
    EXPECT_TRUE(client.WaitClosed()) << c.name;
  }
  Web().SetRefuseConnects(false);
  EXPECT_TRUE(Web().Requests().empty());
}

TEST_F(FakeWebTest, TlsAfterConnectIsClosedWithoutAnAnswer) {
  SocketClient client(proxyPort);
  ASSERT_TRUE(client.Send(std::string("\x05\x01\x00", 3) + connectByName(site, 443)));
  EXPECT_EQ(client.Read(12), std::string("\x05\x00", 2) + successReply);
  // The start of a TLS handshake record: type 16, version 03 01, then the beginning of a
  // ClientHello. The CONNECT itself succeeded, so the refusal has to come from looking at these
  // bytes.
  ASSERT_TRUE(client.Send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)));
  EXPECT_EQ(client.Read(1), "");
  // An empty read could also mean that nothing had arrived yet; this tells a closed connection
  // from a silent one.
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_TRUE(Web().Requests().empty());
}

TEST_F(FakeWebTest, UnknownRouteIsNotFoundWithHtml) {
  Web().Serve(site, "/known", page("x"));
  SocketClient client(Web().DirectPort());
  ASSERT_TRUE(client.Send(get(site, "/unknown")));
  std::string response = client.ReadResponse();
  EXPECT_EQ(response.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0U) << response;
  EXPECT_NE(response.find("Content-Type: text/html"), std::string::npos);
  EXPECT_NE(bodyOf(response).find("<html>"), std::string::npos);
  // The route is keyed by the Host header too.
  ASSERT_TRUE(client.Send(get("other.example", "/known")));
  EXPECT_EQ(client.ReadResponse().rfind("HTTP/1.1 404", 0), 0U);
}

TEST_F(FakeWebTest, KeepAliveAnswersPipelinedRequestsInOrderDespiteDelays) {
  // With 200 ms on the first route, a server that sent answers as they became ready would put
  // "fast" ahead of "slow".
  Web().Serve(site, "/slow", page("slow", [](HttpResponse& r) { r.delay = std::chrono::milliseconds(200); }));
  Web().Serve(site, "/fast", page("fast"));
  SocketClient client(Web().DirectPort());
  // Both requests are sent in one piece, so the second is already waiting while the first is being
  // delayed.
  ASSERT_TRUE(client.Send(get(site, "/slow") + get(site, "/fast")));
  EXPECT_EQ(bodyOf(client.ReadResponse()), "slow");
  EXPECT_EQ(bodyOf(client.ReadResponse()), "fast");
  ASSERT_TRUE(client.Send(get(site, "/fast", "Connection: close\r\n")));
  std::string last = client.ReadResponse();
  EXPECT_NE(last.find("Connection: close\r\n"), std::string::npos);
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(Web().Requests().size(), 3U);
}

// A held answer goes out once its gate opens, by a request for the route that opens it or from the
// test, and not before; once open, the gate holds nothing more.
TEST_F(FakeWebTest, AHeldAnswerWaitsForItsGate) {
  struct GateCase {
    std::string gate;
    std::string opener;  // the route whose request opens the gate; empty: the test opens it
  };
  // The two cases cover both ways to open a gate. Each has a gate name of its own, since a gate
  // opened in the first case would hold nothing in the second.
  const std::vector<GateCase> cases = {{"by request", "/opener"}, {"by the test", ""}};
  for (const auto& c : cases) {
    // The loop variable is a reference into the vector, so the pointer difference is the index and
    // the paths are /held/0 and /held/1. A copy in its place would break this.
    const std::string heldPath = "/held/" + std::to_string(&c - cases.data());
    Web().Serve(site, heldPath, page("held", [&](HttpResponse& r) { r.waitsFor = c.gate; }));
    SocketClient held(Web().DirectPort());
    ASSERT_TRUE(held.Send(get(site, heldPath)));
    // Makes sure the server has received the request. Otherwise the silence checked next might
    // only mean that the request had not arrived.
    ASSERT_TRUE(Web().WaitForRequest(site, heldPath, std::chrono::seconds(10))) << c.gate;
    EXPECT_EQ(held.Read(1, std::chrono::milliseconds(100)), "") << c.gate;
    if (c.opener.empty()) {
      Web().OpenGate(c.gate);
    } else {
      Web().Serve(site, c.opener, page("opener", [&](HttpResponse& r) { r.opens = c.gate; }));
      SocketClient opener(Web().DirectPort());
      ASSERT_TRUE(opener.Send(get(site, c.opener)));
      EXPECT_EQ(bodyOf(opener.ReadResponse()), "opener") << c.gate;
    }
    EXPECT_EQ(bodyOf(held.ReadResponse()), "held") << c.gate;
    // A fresh connection asks for the same route again and nobody opens the gate this time, which
    // shows that it stays open.
    SocketClient after(Web().DirectPort());
    ASSERT_TRUE(after.Send(get(site, heldPath)));
    EXPECT_EQ(bodyOf(after.ReadResponse()), "held") << c.gate;
  }
}

TEST_F(FakeWebTest, GzipOnlyWhenTheClientAsks) {
  const std::string html = "<html><body>" + std::string(5000, 'a') + "</body></html>";
  Web().Serve(site, "/z", page(html, [](HttpResponse& r) { r.gzip = true; }));
  SocketClient client(Web().DirectPort());
  // Gzip is listed second, after deflate, so the server has to search the header's list and not
  // just compare its whole value.
  ASSERT_TRUE(client.Send(get(site, "/z", "Accept-Encoding: deflate, gzip\r\n")));
  std::string zipped = client.ReadResponse();
  EXPECT_NE(zipped.find("Content-Encoding: gzip\r\n"), std::string::npos);
  EXPECT_EQ(gunzip(bodyOf(zipped)), html);
  // The same route on the same connection, now without Accept-Encoding: the choice is made for
  // each request, not once per connection.
  ASSERT_TRUE(client.Send(get(site, "/z")));
  std::string plain = client.ReadResponse();
  EXPECT_EQ(plain.find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(bodyOf(plain), html);
}

TEST_F(FakeWebTest, BrokenAnswers) {
  Web().Serve(site, "/silent", page("", [](HttpResponse& r) { r.neverAnswer = true; }));
  Web().Serve(site, "/cut", page("0123456789", [](HttpResponse& r) { r.closeMidBody = true; }));
  SocketClient silent(Web().DirectPort());
  ASSERT_TRUE(silent.Send(get(site, "/silent")));
  SocketClient cut(Web().DirectPort());
  ASSERT_TRUE(cut.Send(get(site, "/cut")));
  // Reads raw bytes up to the close, because the body ends before its announced length: 10 bytes
  // are promised and 5 arrive.
  std::string response = cut.Read(1 << 20);
  EXPECT_NE(response.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_EQ(bodyOf(response), "01234");
  EXPECT_TRUE(cut.WaitClosed());
  // The loop is single-threaded: once the later request is answered, the silent one was seen.
  EXPECT_EQ(silent.Read(1, std::chrono::milliseconds(100)), "");
  EXPECT_EQ(Web().Requests().size(), 2U);
}

TEST_F(FakeWebTest, RecordsHeadersInOrderAndRedirects) {
  Web().Redirect(site, "/old", 301, "http://www.site.example/new");
  SocketClient client(Web().DirectPort());
  // The lower-case name and the spaces around the last value are deliberate. The record keeps
  // names as they were sent and trims values, while lookup by name ignores case.
  ASSERT_TRUE(
      client.Send("GET /old HTTP/1.1\r\nHost: www.site.example\r\nUser-Agent: agent/1\r\nX-Empty:\r\n"
                  "referer:   http://a.example/  \r\n\r\n"));
  std::string response = client.ReadResponse();
  EXPECT_EQ(response.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0U) << response;
  EXPECT_NE(response.find("Location: http://www.site.example/new\r\n"), std::string::npos);
  auto requests = Web().Requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto& r = requests[0];
  EXPECT_FALSE(r.viaProxy);
  EXPECT_EQ(r.host, site);
  EXPECT_EQ(r.method, "GET");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(
      r.headers,
      (Headers{
          {"Host", site}, {"User-Agent", "agent/1"}, {"X-Empty", ""}, {"referer", "http://a.example/"}}));
  EXPECT_EQ(r.Header("REFERER"), "http://a.example/");
  // An absent header gives nullopt, which differs from X-Empty above, recorded as present with an
  // empty value.
  EXPECT_EQ(r.Header("Accept"), std::nullopt);
}

TEST_F(FakeWebTest, StopAndStartKeepTheDirectPortAndTheRoutes) {
  Web().Serve(site, "/", page("back"));
  const int port = Web().DirectPort();
  Web().Stop();
  // Each temporary client tries to connect at once, so both ports have to be closed by the time
  // Stop returns.
  EXPECT_FALSE(SocketClient(port).Connected());
  EXPECT_FALSE(SocketClient(proxyPort).Connected());
  Web().Start();
  // Later code may have kept the direct port in its URLs, so a restart must not move it. The route
  // registered before the stop has to survive as well.
  EXPECT_EQ(Web().DirectPort(), port);
  SocketClient client(port);
  ASSERT_TRUE(client.Send(get(site, "/")));
  EXPECT_EQ(bodyOf(client.ReadResponse()), "back");
}

// The curl tool speaks SOCKS5 with the proxy resolving names, as the page fetcher does.
TEST_F(FakeWebTest, CurlThroughTheProxyFollowsRedirectsAndDecodesGzip) {
  // The redirect target is relative, so curl stays on the same host and port and can keep its
  // connection for the second request.
  Web().Redirect(site, "/start", 302, "/end");
  Web().Serve(site, "/end", page("<p>arrived</p>", [](HttpResponse& r) { r.gzip = true; }));
  // The --compressed option makes curl send Accept-Encoding and unpack the answer; without it the
  // gzip route would be served plain.
  auto r = support::RunProcess({"/usr/bin/curl", "--silent", "--show-error", "--socks5-hostname",
                                "127.0.0.1:9050", "--compressed", "--location", "http://" + site + "/start"},
                               {}, std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "<p>arrived</p>");
  auto requests = Web().Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].target, "/end");
  EXPECT_TRUE(requests[1].viaProxy);
  ASSERT_EQ(Web().Connects().size(), 1U);  // the redirect reuses the connection
  EXPECT_EQ(Web().Connects()[0].host, site);
  EXPECT_EQ(Web().Connects()[0].addressType, 3);

  // An https address makes curl open a tunnel to port 443 and start TLS there, which the server
  // cuts off. The CONNECT is recorded all the same.
  auto tls = support::RunProcess(
      {"/usr/bin/curl", "--silent", "--socks5-hostname", "127.0.0.1:9050", "https://" + site + "/"}, {},
      std::chrono::seconds(60));
  EXPECT_NE(tls.exitCode, 0);
  EXPECT_EQ(Web().Connects().back().port, 443);
}

// Many connections in flight at once, half through the proxy, each with keep-alive requests:
// every answer arrives whole, on its own connection, in order.
TEST_F(FakeWebTest, ServesManyConnectionsAtOnce) {
  constexpr int connections = 50;
  constexpr int rounds = 20;
  // Body lengths run from 1000 to 5900 bytes. The letters repeat after 26 pages, but the lengths
  // are all different, so an answer sent on the wrong connection is noticed.
  for (int i = 0; i < connections; ++i) {
    Web().Serve(site, "/p" + std::to_string(i),
                page(std::string(1000 + i * 100, static_cast<char>('a' + i % 26))));
  }
  std::vector<std::unique_ptr<SocketClient>> clients;
  for (int i = 0; i < connections; ++i) {
    bool proxied = i % 2 == 0;
    clients.push_back(std::make_unique<SocketClient>(proxied ? proxyPort : Web().DirectPort()));
    ASSERT_TRUE(clients.back()->Connected());
    if (proxied) {
      ASSERT_TRUE(clients.back()->Send(std::string("\x05\x01\x00", 3) + connectByName(site)));
      ASSERT_EQ(clients.back()->Read(12), std::string("\x05\x00", 2) + successReply);
    }
  }
  for (int round = 0; round < rounds; ++round) {
    // All 50 requests of a round are sent before the first answer is read, which is what keeps
    // them in flight together.
    for (int i = 0; i < connections; ++i) {
      ASSERT_TRUE(clients[static_cast<std::size_t>(i)]->Send(get(site, "/p" + std::to_string(i))));
    }
    for (int i = 0; i < connections; ++i) {
      std::string body = bodyOf(clients[static_cast<std::size_t>(i)]->ReadResponse());
      ASSERT_EQ(body, std::string(1000 + i * 100, static_cast<char>('a' + i % 26))) << "connection " << i;
    }
  }
  // 50 connections times 20 rounds make 1000 requests, while the 25 even-numbered connections made
  // one CONNECT each.
  EXPECT_EQ(Web().Requests().size(), static_cast<std::size_t>(connections * rounds));
  EXPECT_EQ(Web().Connects().size(), static_cast<std::size_t>(connections / 2));
}

// The counters see each accepted connection once, however many requests it carries.
TEST_F(FakeWebTest, CountsAcceptedConnectionsPerPort) {
  Web().Serve(site, "/c", page("c"));
  // The counters are compared by difference, so connections accepted before this point do not
  // matter.
  const std::uint64_t proxyBefore = Web().ProxyConnectionsAccepted();
  const std::uint64_t directBefore = Web().DirectConnectionsAccepted();
  {
    SocketClient proxied(proxyPort);
    ASSERT_TRUE(proxied.Send(std::string("\x05\x01\x00", 3) + connectByName(site)));
    ASSERT_EQ(proxied.Read(12), std::string("\x05\x00", 2) + successReply);
    SocketClient first(Web().DirectPort());
    SocketClient second(Web().DirectPort());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(proxied.Send(get(site, "/c")));
      EXPECT_EQ(bodyOf(proxied.ReadResponse()), "c");
      ASSERT_TRUE(first.Send(get(site, "/c")));
      EXPECT_EQ(bodyOf(first.ReadResponse()), "c");
    }
    ASSERT_TRUE(second.Send(get(site, "/c")));
    EXPECT_EQ(bodyOf(second.ReadResponse()), "c");
  }
  // Seven requests were sent over three connections: three through the proxy, three on the first
  // direct connection and one on the second.
  EXPECT_EQ(Web().ProxyConnectionsAccepted() - proxyBefore, 1U);
  EXPECT_EQ(Web().DirectConnectionsAccepted() - directBefore, 2U);
}

TEST_F(FakeWebTest, AResetConnectionEndsWithAResetAfterTheRequest) {
  Web().Serve(site, "/reset", page("never sent", [](HttpResponse& r) { r.resetConnection = true; }));
  SocketClient client(Web().DirectPort());
  ASSERT_TRUE(client.Send(get(site, "/reset")));
  // Waits up to ten seconds for the socket to have something to report; the reset counts as such
  // an event, so the recv below does not block.
  pollfd p{client.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  char byte = 0;
  errno = 0;
  // An orderly close would return 0 here. Only a reset gives -1 with ECONNRESET.
  EXPECT_EQ(recv(client.Fd(), &byte, 1, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(Web().Requests().size(), 1U);
}

// True when the next read on the client's socket meets a reset.
bool resetByPeer(SocketClient& client) {
  // A timeout, an orderly close and ordinary data all give false, so the caller can tell a reset
  // from every other ending.
  pollfd p{client.Fd(), POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) {
    return false;
  }
  char byte = 0;
  errno = 0;
  return recv(client.Fd(), &byte, 1, 0) == -1 && errno == ECONNRESET;
}

struct FaultCase {
  const char* name;
  support::ConnectFault fault;
};

// Makes GoogleTest print the case's name in place of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class ConnectFaults : public FakeWebTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(ConnectFaults, FailOnlyTheConnectsNamed) {
  Web().Serve(site, "/", page("<p>served</p>"));
  Web().Serve("other.site.example", "/", page("<p>other</p>"));
  // The first CONNECT is served, the second fails, the third is served again; another host is
  // never touched.
  Web().FailConnects(site, 1, GetParam().fault, 1);
  // Runs one complete exchange through the proxy on a new connection and returns the body. It uses
  // EXPECT throughout because a fatal ASSERT is only allowed in a function that returns void.
  const auto served = [&](const std::string& host) {
    SocketClient client(proxyPort);
    EXPECT_TRUE(client.Send(std::string("\x05\x01\x00", 3) + connectByName(host)));
    EXPECT_EQ(client.Read(12), std::string("\x05\x00", 2) + successReply) << host;
    EXPECT_TRUE(client.Send(get(host, "/")));
    return bodyOf(client.ReadResponse());
  };
  EXPECT_EQ(served(site), "<p>served</p>");
  // This CONNECT comes between the first and second one to the site. If the server counted
  // CONNECTs for all hosts together, the fault would strike here.
  EXPECT_EQ(served("other.site.example"), "<p>other</p>");
  {
    SocketClient client(proxyPort);
    ASSERT_TRUE(client.Send(std::string("\x05\x01\x00", 3)));
    // The handshake is taken step by step, so the greeting is known to have been answered before
    // the fault is due.
    EXPECT_EQ(client.Read(2), std::string("\x05\x00", 2));
    ASSERT_TRUE(client.Send(connectByName(site)));
    switch (GetParam().fault) {
      case support::ConnectFault::refuse:
        EXPECT_EQ(client.Read(10), std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        EXPECT_TRUE(client.WaitClosed());
        break;
      case support::ConnectFault::resetBeforeReply:
        EXPECT_TRUE(resetByPeer(client));
        break;
      case support::ConnectFault::resetAfterRequest:
        EXPECT_EQ(client.Read(10), successReply);
        ASSERT_TRUE(client.Send(get(site, "/")));
        EXPECT_TRUE(resetByPeer(client));
        break;
      case support::ConnectFault::cutBody:
        EXPECT_EQ(client.Read(10), successReply);
        ASSERT_TRUE(client.Send(get(site, "/")));
        // The body "<p>served</p>" has 13 characters, and half of that, rounded down, is 6.
        EXPECT_EQ(bodyOf(client.ReadResponse()), "<p>ser");  // half of the body, then the end
        EXPECT_TRUE(client.WaitClosed());
        break;
    }
  }
  EXPECT_EQ(served(site), "<p>served</p>");
  const auto connects = Web().Connects();
  // The failed CONNECT is recorded too: three to the site and one to the other host, whichever
  // fault was chosen.
  ASSERT_EQ(connects.size(), 4U);
  for (std::size_t i = 1; i < connects.size(); ++i) {
    EXPECT_LE(connects[i - 1].at, connects[i].at);
  }
  // With the other two faults the connection ends before the client can send its GET, which leaves
  // only the three served requests.
  const bool requestSeen = GetParam().fault == support::ConnectFault::resetAfterRequest ||
                           GetParam().fault == support::ConnectFault::cutBody;
  EXPECT_EQ(Web().Requests().size(), requestSeen ? 4U : 3U);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConnectFaults,
    testing::Values(FaultCase{"refuse", support::ConnectFault::refuse},
                    FaultCase{"reset_before_the_reply", support::ConnectFault::resetBeforeReply},
                    FaultCase{"reset_after_the_request", support::ConnectFault::resetAfterRequest},
                    FaultCase{"cut_inside_the_body", support::ConnectFault::cutBody}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST_F(FakeWebTest, APrecompressedBodyGoesAsItIsMarkedGzip) {
  const std::string html = "<p>" + std::string(3000, 'z') + "</p>";
  // Compressed by the test itself, so that the bytes on the wire can be compared exactly with what
  // was registered.
  const std::string zipped = support::internal::Gzip(html);
  Web().Serve(site, "/pre", page(zipped, [](HttpResponse& r) { r.precompressedGzip = true; }));
  SocketClient client(Web().DirectPort());
  // Even to a client that did not ask for gzip: the body is served the way the test made it.
  ASSERT_TRUE(client.Send(get(site, "/pre")));
  std::string response = client.ReadResponse();
  EXPECT_NE(response.find("Content-Encoding: gzip\r\n"), std::string::npos) << response;
  // The length has to be that of the compressed bytes, not of the page they unpack to.
  EXPECT_NE(response.find("Content-Length: " + std::to_string(zipped.size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(bodyOf(response), zipped);
  EXPECT_EQ(gunzip(bodyOf(response)), html);
}

TEST_F(FakeWebTest, RelaysAConnectToALocalServerByteForByte) {
  // A local server that answers every chunk it reads with the same bytes in upper case.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  // The port stays 0 from the initialisation, so the kernel picks a free one and getsockname reads
  // it back below.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
  const int localPort = ntohs(addr.sin_port);
  // Accepts exactly one connection and serves it until recv returns 0 or an error. The relay must
  // therefore open a single connection and pass on the client's close, or the join at the end
  // would hang.
  std::thread server([listener] {
    const int fd = accept(listener, nullptr, nullptr);
    char buffer[256];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      for (ssize_t i = 0; i < n; ++i) {
        buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer[i])));
      }
      // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would end the
      // whole test process.
      send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    close(fd);
  });

  Web().RelayTo("tls.site.example", 443, localPort);
  SocketClient client(proxyPort);
  ASSERT_TRUE(client.Send(std::string("\x05\x01\x00", 3) + connectByName("tls.site.example", 443)));
  ASSERT_EQ(client.Read(12), std::string("\x05\x00", 2) + successReply);
  // Three bytes like the start of a TLS record, then text and a NUL, 10 bytes in all. They would
  // be cut off on an ordinary connection, and the trailing NUL shows that the relay does not treat
  // data as a C string.
  const std::string notHttp("\x16\x03\x01 hello\x00", 10);
  ASSERT_TRUE(client.Send(notHttp));
  EXPECT_EQ(client.Read(notHttp.size()), std::string("\x16\x03\x01 HELLO\x00", 10));
  // A second chunk shows that the relay stays open after the first answer.
  ASSERT_TRUE(client.Send("again"));
  EXPECT_EQ(client.Read(5), "AGAIN");
  // The same name on another port, and another name, are still served by the sites themselves.
  SocketClient other(proxyPort);
  ASSERT_TRUE(other.Send(std::string("\x05\x01\x00", 3) + connectByName("tls.site.example", 80)));
  ASSERT_EQ(other.Read(12), std::string("\x05\x00", 2) + successReply);
  ASSERT_TRUE(other.Send(get("tls.site.example", "/")));
  EXPECT_EQ(other.ReadResponse().rfind("HTTP/1.1 404 Not Found\r\n", 0), 0U);
  // Closing the client closes the relayed connection, which ends the server.
  client.Close();
  server.join();
  close(listener);
  EXPECT_EQ(Web().Requests().size(), 1U);  // only the one to port 80
}

TEST_F(FakeWebTest, ARelayToAPortThatRefusesIsASocksFailure) {
  // Takes a port number on which no server is started, so the relay's own connection attempt is
  // refused.
  const int port = support::internal::FreeLoopbackPort();
  Web().RelayTo("gone.site.example", 443, port);
  SocketClient client(proxyPort);
  ASSERT_TRUE(client.Send(std::string("\x05\x01\x00", 3) + connectByName("gone.site.example", 443)));
  // The greeting's answer, then reply 5, "connection refused".
  EXPECT_EQ(client.Read(12), std::string("\x05\x00\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 12));
  EXPECT_TRUE(client.WaitClosed());
}

}  // namespace
