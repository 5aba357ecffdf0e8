// No redirect leads a job into the host's own network: a feed redirected to a loopback, private or
// link-local address ends its source with the refusal, a page redirected to one fails its article
// or league, and the service behind the address never sees a connection. A feed server that
// redirects within its own address and port is followed.
#include "support/checked_run.hpp"
#include "support/mute_server.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using support::JobTest;

support::HttpResponse redirectTo(const std::string& location) {
  support::HttpResponse r;
  r.status = 302;
  r.reason = "Found";
  r.headers = {{"Location", location}};
  return r;
}

class PrivateNetwork : public JobTest {};

struct Diverted {
  const char* name;
  std::string location;
  std::string refusal;  // the end of the source's line
};

TEST_F(PrivateNetwork, RedirectsOfFeedsAndPagesIntoItAreRefused) {
  const support::MuteServer service;  // where Redis or PostgreSQL would listen
  const std::string quiet = "127.0.0.1:" + std::to_string(service.Port());
  const std::vector<Diverted> feeds = {
      {"loopback", "http://" + quiet + "/", "127.0.0.1 is a loopback address"},
      {"decimal", "http://2130706433:" + std::to_string(service.Port()) + "/",
       "127.0.0.1 is a loopback address"},
      {"localhost", "http://localhost:" + std::to_string(Pg().Port()) + "/", " is a loopback address"},
      {"metadata", "http://169.254.169.254/latest/meta-data/", "169.254.169.254 is a link-local address"},
  };
  std::vector<std::string> urls;
  for (const Diverted& d : feeds) {
    urls.push_back(AddSource(d.name, redirectTo(d.location)));
  }
  // The feed server redirects within itself; its article is redirected, through the proxy, to
  // Redis's address.
  const std::string article = "http://" + support::dailyHost + "/football/vers-redis.html";
  Web().Serve(support::dailyHost, "/football/vers-redis.html", redirectTo("http://127.0.0.1:6379/"));
  AddSource("ailleurs", support::Rss({{"Titre", article, "", {}, ""}}));
  AddSource("chez-soi", redirectTo("/feeds/ailleurs.xml"));
  Pg().Exec("DELETE FROM mainapp_source WHERE name = 'ailleurs'");

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    SCOPED_TRACE(feeds[i].name);
    const std::string start = support::SourceFailureLine(urls[i]) + "redirect to ";
    const auto line = std::find_if(logged.begin(), logged.end(),
                                   [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    ASSERT_NE(line, logged.end()) << result.err;
    EXPECT_NE(line->find(" refused: "), std::string::npos) << *line;
    EXPECT_TRUE(line->ends_with(feeds[i].refusal)) << *line;
  }
  EXPECT_EQ(
      Pg().Query("SELECT link, error, trace FROM mainapp_news"),
      (std::vector<support::Row>{{article, "article page error",
                                  "error while sending request: redirect to http://127.0.0.1:6379/ refused: "
                                  "127.0.0.1 is a loopback address"}}));
  EXPECT_FALSE(service.WaitForConnection(std::chrono::milliseconds(0)));
  for (const support::ConnectRecord& c : Web().Connects()) {
    EXPECT_NE(c.host, "127.0.0.1") << "the proxy was asked for " << c.host << ":" << c.port;
  }
}

TEST_F(PrivateNetwork, ALeagueRedirectedIntoItFailsWithTheRefusal) {
  Web().Serve(support::scoreHost, "/foot/interne/", redirectTo("http://10.0.0.1/admin"));
  AddLeague(81, "http://" + support::scoreHost + "/foot/interne/");
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = 81"),
            (std::vector<support::Row>{{"list sources error",
                                        "error while sending request: redirect to http://10.0.0.1/admin "
                                        "refused: 10.0.0.1 is a private address"}}));
  EXPECT_EQ(Web().Connects().size(), 1u);
}

}  // namespace
