// TLS certificates are verified: a site behind the proxy that shows a self-signed certificate is
// never read. The site is a real TLS server (openssl s_server with a key made for the test),
// which the fixture proxy relays the CONNECT to.
#include "support/checked_run.hpp"
#include "support/child_process.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using support::JobTest;

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// openssl s_server on a free port with a fresh self-signed certificate for the given names,
// answering every request with a page of its own (-www). It dies with the test process.
class SelfSignedServer {
 public:
  explicit SelfSignedServer(const std::string& names) {
    dir_ = support::internal::MakeTempDir("sportscrape-tls-");
    const std::string key = dir_ + "/key.pem";
    const std::string cert = dir_ + "/cert.pem";
    auto made = support::RunProcess(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
         "-days", "2", "-subj", "/CN=" + names.substr(0, names.find(',')), "-addext",
         "subjectAltName=DNS:" + names},
        {}, 60s);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    port_ = support::internal::FreeLoopbackPort();
    support::internal::ChildOptions launch;
    launch.argv = {"/usr/bin/openssl",
                   "s_server",
                   "-quiet",
                   "-www",
                   "-accept",
                   "127.0.0.1:" + std::to_string(port_),
                   "-key",
                   key,
                   "-cert",
                   cert};
    pid_ = support::internal::SpawnChild(launch);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!accepts(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(accepts(port_)) << "openssl s_server did not start";
  }
  ~SelfSignedServer() {
    support::internal::StopChild(pid_, SIGTERM, 5s);
    support::internal::RemoveTree(dir_);
  }
  SelfSignedServer(const SelfSignedServer&) = delete;
  SelfSignedServer& operator=(const SelfSignedServer&) = delete;

  int Port() const { return port_; }

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

class Tls : public JobTest {};

TEST_F(Tls, ASelfSignedArticleSiteEndsTheNewsJobAtTheSendingStep) {
  SelfSignedServer site(support::dailyHost);
  Web().RelayTo(support::dailyHost, 443, site.Port());
  // The relay and the server work: a client that does not verify reads the server's own page.
  auto insecure = support::RunProcess({"/usr/bin/curl", "-sk", "--max-time", "20", "--socks5-hostname",
                                       "127.0.0.1:9050", "https://" + support::dailyHost + "/"},
                                      {}, 60s);
  ASSERT_EQ(insecure.exitCode, 0) << insecure.err;
  EXPECT_NE(insecure.out.find("s_server"), std::string::npos) << insecure.out;

  const std::string link = "https://" + support::dailyHost + "/football/article.html";
  AddSource("flux", support::Rss({{"Titre", link, "", {}, ""}}));
  auto result = support::RunChecked({"news"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(
      logged[2].rfind(
          support::ArticleFailureLine(link) + "error while sending request: SSL certificate problem: ", 0),
      0u)
      << logged[2];
  EXPECT_NE(logged[2].find("self-signed certificate"), std::string::npos) << logged[2];
  EXPECT_EQ(Scalar("SELECT teaser IS NULL AND error = 'article page error' FROM mainapp_news"), "t");
}

TEST_F(Tls, ASelfSignedFeedServerIsNeverReadEither) {
  // Feeds go out directly, with the reader's own client, which verifies as well.
  SelfSignedServer site("127.0.0.1");
  const std::string url = "https://127.0.0.1:" + std::to_string(site.Port()) + "/feed.xml";
  Pg().Exec("INSERT INTO mainapp_source (sport_id, name, clean_name, feed_url) VALUES (1, 'tls', 'tls', '" +
            url + "')");
  auto result = support::RunChecked({"news"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[0], "[+] Starting parse of source : " + url);
  EXPECT_EQ(logged[1].rfind(support::SourceFailureLine(url) + "SSL certificate problem: ", 0), 0u)
      << logged[1];
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 0);
}

TEST_F(Tls, ASelfSignedScheduleSiteIsRecordedOnItsLeague) {
  SelfSignedServer site(support::scoreHost);
  Web().RelayTo(support::scoreHost, 443, site.Port());
  Pg().Exec(
      "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url) "
      "VALUES (81, 1, 33, 'L', 'l', 'https://" +
      support::scoreHost + "/foot/l/')");
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = 81");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "list sources error");
  ASSERT_TRUE(rows[0][1].has_value());
  EXPECT_EQ(rows[0][1]->rfind("error while sending request: SSL certificate problem: ", 0), 0u)
      << *rows[0][1];
  // A failed handshake is a failure before any answer: the page was tried three times, and no
  // request ever went out over the untrusted connection.
  auto connects = Web().Connects();
  ASSERT_EQ(connects.size(), 3u);
  for (const support::ConnectRecord& connect : connects) {
    EXPECT_EQ(connect.port, 443);
  }
  EXPECT_TRUE(Web().Requests().empty());
}

}  // namespace
