// How real servers address and code their pages, through the whole jobs: a week page whose path
// holds dot segments is fetched as the log names it, and a page or feed with any Content-Encoding
// (gzip and deflate, or the odd values of misconfigured servers) is read.
#include "support/checked_run.hpp"
#include "support/fake_web_http.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using support::JobTest;
using support::internal::Deflate;
using support::internal::DeflateForm;
using support::internal::Gzip;

class ServerAnswers : public JobTest {
 protected:
  // Gives the request targets sent to one host, in the order they were recorded and with repeats
  // kept, so that a count over the result tells how often a page was fetched. Requests to other
  // hosts are left out.
  static std::vector<std::string> TargetsOf(const std::string& host) {
    std::vector<std::string> out;
    for (const support::RecordedRequest& r : Web().Requests()) {
      if (r.host == host) {
        out.push_back(r.target);
      }
    }
    return out;
  }
};

TEST_F(ServerAnswers, AWeekPathWithDotSegmentsIsFetchedAsLogged) {
  // Each path would change if its dots were resolved: the first to "/foot/d/", which is the league
  // page, the second to "/foot/d/2021-06/" and the third to "/foot/d/2021-07/".
  const std::vector<std::string> weeks = {"/foot/d/2021-05/../", "/foot/d/2021-06/./",
                                          "/foot/d/2021-07/x/.."};
  AddScoreLeague(61, "/foot/d/", weeks);
  const std::vector<std::vector<std::string>> teams = {
      {"Lens", "Lille"}, {"Nice", "Brest"}, {"Metz", "Reims"}};
  for (std::size_t i = 0; i < weeks.size(); ++i) {
    // The page is registered under the path with its dots, and each week has its own teams and
    // match link, so three stored matches mean that all three weeks were read.
    Web().Serve(
        support::scoreHost, weeks[i],
        support::Html(support::WeekPage(
            {{"Samedi 09 Octobre 2021", {{"15:00", teams[i][0], teams[i][1], "/m/" + std::to_string(i)}}}})));
  }

  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  const std::vector<std::string> targets = TargetsOf(support::scoreHost);
  for (const std::string& week : weeks) {
    // The whole message must be equal, so a log line with the resolved path would not pass.
    EXPECT_NE(
        std::find(logged.begin(), logged.end(), "[+] Parsing source http://" + support::scoreHost + week),
        logged.end())
        << result.err;
    // The recorded target is compared with the dots still in it; exactly one means neither a
    // resolved path nor a second fetch.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), week), 1) << week;
  }
  // The league page itself is asked for once: no week resolved to it.
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "/foot/d/"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 3);
  // A league that fails leaves the job's exit code at 0 and only fills this column, so the check
  // above on the exit code does not cover it.
  EXPECT_EQ(Scalar("SELECT error FROM mainapp_league WHERE id = 61"), "<NULL>");
}

struct CodingCase {
  // Goes unescaped into paths, titles, links and SQL literals, and the tests find their rows by
  // it: keep it unique and free of quotes, spaces and slashes.
  const char* name;
  // Sent as the header whatever `code` does to the body, so a case can declare a coding that was
  // not applied, as "br" does over a plain body.
  const char* contentEncoding;
  std::function<std::string(const std::string&)> code;  // the body as the server sends it
};

const auto asItIs = [](const std::string& body) { return body; };

// One case per kind of value: the codings that are undone, and the values that leave the body as
// it came.
const std::vector<CodingCase> codings = {
    {"utf8", "utf-8", asItIs},
    {"media_type", "text/html", asItIs},
    {"none", "none", asItIs},
    {"identity", "identity", asItIs},
    {"brotli_not_asked_for", "br", asItIs},
    {"gzip", "gzip", [](const std::string& b) { return Gzip(b); }},
    {"x_gzip", "x-gzip", [](const std::string& b) { return Gzip(b); }},
    {"deflate", "deflate", [](const std::string& b) { return Deflate(b, DeflateForm::zlib); }},
    {"bare_deflate", "deflate", [](const std::string& b) { return Deflate(b, DeflateForm::bare); }},
    {"gzip_twice", "gzip, gzip", [](const std::string& b) { return Gzip(Gzip(b)); }},
};

// Builds the answer of one case: the header names the coding and `code` makes the matching bytes.
// For "gzip, gzip" the body is compressed twice, so a reader that undoes one layer still holds
// gzip data.
support::HttpResponse coded(const CodingCase& c, const std::string& body, const std::string& contentType) {
  support::HttpResponse r;
  r.headers = {{"Content-Type", contentType}, {"Content-Encoding", c.contentEncoding}};
  r.body = c.code(body);
  return r;
}

TEST_F(ServerAnswers, ArticlesInEveryContentEncodingAreEnriched) {
  std::vector<support::FeedItem> items;
  for (const CodingCase& c : codings) {
    const std::string path = std::string("/football/") + c.name + ".html";
    Web().Serve(support::dailyHost, path,
                coded(c, support::DailyArticle(std::string("Chapo ") + c.name, {"Texte."}, "Jean", {}),
                      "text/html; charset=utf-8"));
    // The case's name is the item's title, which is how the stored row is found again below.
    items.push_back({c.name, "http://" + support::dailyHost + path, "", {}, ""});
  }
  // The feed itself goes out without a case's coding, so a failure here points to the article
  // pages.
  AddSource("flux", support::Rss(items));

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const CodingCase& c : codings) {
    // The teaser comes from the page and not from the feed, whose description is empty: "Chapo
    // gzip" can only be stored if the gzip body was decoded.
    EXPECT_EQ(Scalar(std::string("SELECT teaser FROM mainapp_news WHERE title = '") + c.name + "'"),
              std::string("Chapo ") + c.name)
        << c.contentEncoding;
  }
}

TEST_F(ServerAnswers, FeedsInEveryContentEncodingAreRead) {
  // The items' links go to a site without a page profile: the run reads every feed and fails on none.
  for (const CodingCase& c : codings) {
    const std::string feed = support::Rss({{std::string("Titre ") + c.name,
                                            std::string("http://www.unknown-site.example/") + c.name,
                                            "",
                                            {},
                                            ""}});
    // One source per case, so each feed is decoded on its own and its single item, such as "Titre
    // gzip", shows that it was read.
    AddSource(c.name, coded(c, feed, "application/rss+xml; charset=utf-8"));
  }

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const CodingCase& c : codings) {
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM mainapp_news WHERE title = 'Titre ") + c.name + "'"), 1)
        << c.contentEncoding;
  }
}

TEST_F(ServerAnswers, LeagueAndWeekPagesInEveryContentEncodingGiveTheirFixtures) {
  // The ids only have to differ from each other; the loop counts up from here, one league per
  // case.
  int league = 70;
  for (const CodingCase& c : codings) {
    const std::string base = std::string("/foot/") + c.name + "/";
    const std::string week = base + "2021-40/";
    AddLeague(league, "http://" + support::scoreHost + base);
    // The league page is coded as well as the week page. The week's path is known only from this
    // selector, so a league page left undecoded would give no fixture at all.
    Web().Serve(support::scoreHost, base, coded(c, support::WeekSelector({week}), "text/html"));
    Web().Serve(
        support::scoreHost, week,
        coded(c,
              support::WeekPage(
                  {{"Samedi 09 Octobre 2021",
                    {{"15:00", std::string("Home ") + c.name, "Away", std::string("/m/") + c.name}}}}),
              "text/html"));
    ++league;
  }

  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Failed leagues do not change the exit code, so they are looked for here before the matches are
  // counted.
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_league WHERE error IS NOT NULL"), 0);
  for (const CodingCase& c : codings) {
    // The link ends in the case's name, such as "/m/gzip", which ties each match to its coding
    // even though the away team is the same in all of them.
    EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match WHERE base_url = 'http://" + support::scoreHost +
                    "/m/" + c.name + "'"),
              1)
        << c.contentEncoding;
  }
}

}  // namespace
