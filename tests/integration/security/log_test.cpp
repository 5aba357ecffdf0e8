// Outside text in a log line can neither start a line of its own nor reach the terminal as a
// control: a feed address, a reason phrase, a redirect's Location, a team name, a feed link or a
// database server's message is written with every control character escaped, while the database
// keeps the text as it was read.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using support::JobTest;

// Where an outside text comes from decides which characters it can carry at all.
enum Medium : unsigned {
  header = 1,    // a status line or a header: any byte but CR, LF and NUL
  database = 2,  // a text column or an environment variable: valid UTF-8 without NUL
  page = 4,      // an HTML page's text: valid UTF-8, CR written as a character reference
  feed = 8,      // an XML feed: no C0 control but CR and LF, written as references
  anywhere = header | database | page | feed,
};

struct Control {
  std::string raw;      // as the program reads it
  std::string escaped;  // as its log line must show it
  unsigned media;
};

// Each control that could forge a line or drive a terminal, and what stays as it is.
const std::vector<Control>& controls() {
  static const std::vector<Control> all = {
      {"\t", "\t", anywhere},
      {"\a", "\\x07", header | database | page},
      {"\x1b[31m", "\\x1b[31m", header | database | page},
      {"\x1b]0;owned\a", "\\x1b]0;owned\\x07", header | database | page},
      {"\r", "\\r", database | page | feed},
      {"\n2026/01/01 00:00:00 forged", "\\n2026/01/01 00:00:00 forged", database | page | feed},
      {"\x7f", "\\x7f", anywhere},
      {"\xC2\x85", "\\u0085", anywhere},
      {"\xC2\x9B"
       "2J",
       "\\u009b2J", anywhere},
      // NOLINTBEGIN(misc-misleading-bidirectional): the direction controls are the texts under test
      {"\xE2\x80\xA8", "\\u2028", anywhere},
      {"\xE2\x80\xA9", "\\u2029", anywhere},
      {"\xE2\x80\xAA", "\\u202a", anywhere},
      {"\xE2\x80\xAB", "\\u202b", anywhere},
      {"\xE2\x80\xAC", "\\u202c", anywhere},
      {"\xE2\x80\xAD", "\\u202d", anywhere},
      {"\xE2\x80\xAE", "\\u202e", anywhere},
      {"\xE2\x81\xA6", "\\u2066", anywhere},
      {"\xE2\x81\xA7", "\\u2067", anywhere},
      {"\xE2\x81\xA8", "\\u2068", anywhere},
      {"\xE2\x81\xA9", "\\u2069", anywhere},
      // NOLINTEND(misc-misleading-bidirectional)
      {"\xFF", "\\xff", header},
      {"\xE2\x80!", "\\xe2\\x80!", header},
  };
  return all;
}

// The controls that the medium can carry, between letters so that nothing of them is trimmed:
// the text as the medium writes it, and the text that the log line must show.
struct Hostile {
  std::string written;
  std::string read;
  std::string escaped;
};

Hostile hostileFor(unsigned medium) {
  Hostile h{"a", "a", "a"};
  for (const Control& c : controls()) {
    if ((c.media & medium) == 0) {
      continue;
    }
    std::string raw = c.raw;
    if (medium == page || medium == feed) {
      std::string markup;
      for (char ch : raw) {
        markup += ch == '\r' ? "&#13;" : ch == '\n' ? "&#10;" : std::string(1, ch);
      }
      raw = markup;
    }
    h.written += raw + "-";
    h.read += c.raw + "-";
    h.escaped += c.escaped + "-";
  }
  h.written += "z";
  h.read += "z";
  h.escaped += "z";
  return h;
}

// The messages of the run's log, after checking that every line starts with its date and that no
// byte of it is a control but the line feed that ends it and a tab.
std::vector<std::string> checkedLog(const support::ProcessResult& result) {
  const std::string& err = result.err;
  for (char c : err) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_FALSE((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) << "raw control " << static_cast<int>(u);
  }
  // NOLINTNEXTLINE(misc-misleading-bidirectional): the direction controls are the texts under test
  for (const char* raw : {"\xC2\x85", "\xC2\x9B", "\xE2\x80\xA8", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xFF"}) {
    EXPECT_EQ(err.find(raw), std::string::npos) << "raw character in the log:\n" << err;
  }
  return support::LogMessages(err);
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class OutsideText : public JobTest {};

TEST_F(OutsideText, InAFeedAddressFromTheDatabaseIsEscaped) {
  const Hostile h = hostileFor(database);
  const std::string base = "http://" + Web().DirectHost() + "/feeds/";
  support::ListSource(Pg(), "f", base + h.written);
  auto result = support::RunChecked({"news"});
  const auto logged = checkedLog(result);
  ASSERT_GE(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[0], "[+] Starting parse of source : " + base + h.escaped);
}

TEST_F(OutsideText, InTheReasonPhraseOfAFeedIsEscaped) {
  const Hostile h = hostileFor(header);
  support::HttpResponse gone;
  gone.status = 404;
  gone.reason = "Not " + h.written;
  AddSource("flux", gone);
  auto result = support::RunChecked({"news"});
  EXPECT_TRUE(anyLineHas(checkedLog(result), "http error: 404 Not " + h.escaped)) << result.err;
}

TEST_F(OutsideText, InTheLocationOfARedirectIsEscaped) {
  const Hostile h = hostileFor(header);
  AddScoreLeague(96, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Redirect(support::scoreHost, "/foot/l/2021-40/", 302, h.written + "://x/");
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = checkedLog(result);
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[1].rfind("[-] error while getting matches from league source ", 0), 0u) << logged[1];
  EXPECT_NE(logged[1].find(h.escaped + "://x/"), std::string::npos) << logged[1];
}

TEST_F(OutsideText, InATeamNameOfAPageIsEscapedInTheNewMatchLine) {
  const Hostile h = hostileFor(page);
  AddScoreLeague(97, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(support::scoreHost, "/foot/l/2021-40/",
              support::Html(support::WeekPage(
                  {{"Samedi 09 Octobre 2021", {{"15:00", "Lens " + h.written, "Lille", "/m/1"}}}})));
  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = checkedLog(result);
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[1].substr(logged[1].find('(')), "(Lens " + h.escaped + " - Lille)");
  // The database keeps the name as the page gave it.
  EXPECT_EQ(Scalar("SELECT name FROM mainapp_team ORDER BY id LIMIT 1"), "Lens " + h.read);
}

TEST_F(OutsideText, InAFeedLinkIsEscapedInTheAddingLine) {
  const Hostile h = hostileFor(feed);
  const std::string link = "http://" + support::dailyHost + "/a.html?";
  AddSource("flux", support::Rss({{"Titre", link + h.written, "", {}, ""}}));
  auto result = support::RunChecked({"news"});
  const auto logged = checkedLog(result);
  ASSERT_GE(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[1], "Adding news " + link + h.escaped);
  // The worker cannot fetch such a link: the line of its failure escapes it the same way.
  EXPECT_TRUE(anyLineHas(logged, support::ArticleFailureLine(link + h.escaped))) << result.err;
}

// The server quotes the name of the database that it does not know.
TEST_F(OutsideText, InADatabaseServerMessageIsEscaped) {
  // NOLINTNEXTLINE(misc-misleading-bidirectional): the direction control is part of the text under test
  auto result = support::RunChecked({"news"}, {{"POSTGRES_DATABASE", "base\x1b[2J\xC2\x9B\xE2\x80\xAE\a"}});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const auto logged = checkedLog(result);
  ASSERT_EQ(logged.size(), 1u) << result.err;
  EXPECT_EQ(logged[0].rfind("error while pinging pg server : ", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find("\"base\\x1b[2J\\u009b\\u202e\\x07\" does not exist"), std::string::npos)
      << logged[0];
}

}  // namespace
