// A User-Agent from the Redis set that holds a control character is never sent: it could end the
// header and start one of its own. The request fails at the sending step instead.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using support::JobTest;
using support::RedisServer;

// The value is a std::string rather than a C string because one of the agents below contains a NUL
// byte.
struct Agent {
  const char* name;
  std::string value;
};

// GoogleTest finds this by argument-dependent lookup and prints the readable name, which keeps raw
// CR, LF and escape bytes out of the test output.
void PrintTo(const Agent& a, std::ostream* os) {
  *os << a.name;
}

class ControlCharacterAgent : public JobTest, public testing::WithParamInterface<Agent> {};

TEST_P(ControlCharacterAgent, IsNeverSentAndFailsTheArticle) {
  RedisServer::Get().Command({"SADD", "agents", GetParam().value});
  const std::string link = "http://" + support::dailyHost + "/a.html";
  Web().Serve(support::dailyHost, "/a.html",
              support::Html(support::DailyArticle("Chapo", {"Texte"}, "Jean", {})));
  AddSource("flux", support::Rss({{"Titre", link, "", {}, ""}}));

  auto result = support::RunChecked({"news"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // An ASSERT, because the next check indexes logged[2] and a shorter log would be read out of
  // range.
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[2], support::ArticleFailureLine(link) +
                           "error while sending request: User-Agent holds a control character");
  // Nothing reached the site: neither the request nor a header smuggled behind the agent.
  for (const auto& r : Web().Requests()) {
    // Only the article's host is forbidden here; the loop tolerates requests to other hosts,
    // unlike the league test, which expects none at all.
    EXPECT_NE(r.host, support::dailyHost) << r.target;
    EXPECT_FALSE(r.Header("X-Injected").has_value());
  }
  EXPECT_TRUE(Web().Connects().empty());
}

TEST_P(ControlCharacterAgent, IsNeverSentAndIsRecordedOnTheLeague) {
  RedisServer::Get().Command({"SADD", "agents", GetParam().value});
  AddScoreLeague(91, "/foot/l/", {"/foot/l/2021-40/"});
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = 91");
  ASSERT_EQ(rows.size(), 1u);
  // The failure is read from the league's own row: the step goes into error and the cause into
  // trace, while the job still exits with 0.
  EXPECT_EQ(rows[0], (support::Row{"list sources error",
                                   "error while sending request: User-Agent holds a control character"}));
  EXPECT_TRUE(Web().Requests().empty());
}

// The NUL case passes its length, 5 + 1 + 4 = 10 bytes, since construction from a plain literal
// would stop at "Agent". The names become test name suffixes, so they keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Agents, ControlCharacterAgent,
    testing::Values(Agent{"crlf_and_header", "Agent/1.0\r\nX-Injected: 1"},
                    Agent{"line_feed", "Agent/1.0\nX"}, Agent{"carriage_return", "Agent/1.0\rX"},
                    Agent{"nul", std::string("Agent\0/1.0", 10)}, Agent{"escape", "Agent\x1b[31m/1.0"},
                    Agent{"delete", "Agent\x7f/1.0"}, Agent{"vertical_tab", "Agent\v/1.0"}),
    [](const testing::TestParamInfo<Agent>& p) { return std::string(p.param.name); });

class AgentPool : public JobTest {};

TEST_F(AgentPool, AnAgentWithATabOrNonAsciiLettersGoesOutAsItIs) {
  // The bytes C3 AE and E2 80 A6 are the UTF-8 forms of "î" and "…". They are all above 0x7F, and
  // the tab is the one control character that is let through.
  const std::string agent = "Agent/1.0\t(Ma\xC3\xAEtre; \xE2\x80\xA6)";
  RedisServer::Get().Command({"SADD", "agents", agent});
  Web().Serve(support::dailyHost, "/a.html",
              support::Html(support::DailyArticle("Chapo", {"Texte"}, "Jean", {})));
  AddSource("flux", support::Rss({{"Titre", "http://" + support::dailyHost + "/a.html", "", {}, ""}}));
  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto requests = Web().Requests();
  int articles = 0;
  // Counting the matches guards against a loop that passes because no article request was made.
  for (const auto& r : requests) {
    if (r.host == support::dailyHost) {
      ++articles;
      EXPECT_EQ(r.Header("User-Agent"), agent);
    }
  }
  EXPECT_EQ(articles, 1);
}

}  // namespace
