// sportscrape-inspect check: the live sites against what the jobs read from them, and status's
// field coverage of the rows that a news run wrote.
#include "html/document.hpp"
#include "news/article.hpp"
#include "news/records.hpp"
#include "run_inspect.hpp"
#include "settings.hpp"
#include "support/scenes.hpp"
#include "support/services.hpp"
#include "support/site_farm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace {

using inspecttest::Inspect;
using nlohmann::json;

// A probe whose page is cut short fails after every retry: the check runs with the short limits.
constexpr inspecttest::Build shortLimits = inspecttest::Build::shortLimits;

const std::string dailyPage = support::ReadFile(support::FixturePath("articles/daily.html"));

std::string on(const std::string& host, const std::string& path) {
  return "http://" + host + path;
}

// The farm's pages of each case.
const std::string fullArticle = on(settings::dailyHost, support::farmFullArticle);  // every selector matches
const std::string bareArticle = on(settings::dailyHost, support::farmBareArticle);  // none matches
const std::string cutArticle = on(settings::dailyHost, support::farmCutArticle);    // the body is cut off
const std::string portalArticle = on(settings::portalHost, support::farmBareArticle);  // none matches
const std::string blockedArticle = on(settings::footballNewsHost, support::farmBlockedArticle);  // 403
const std::string weeksLeague = on(settings::scoreSiteHost, support::farmFixtureLeague);
const std::string firstWeek = on(settings::scoreSiteHost, support::farmFixtureWeek);
const std::string noSelectorLeague = on(settings::scoreSiteHost, support::farmNoWeeksLeague);
const std::string emptyWeekLeague = on(settings::scoreSiteHost, support::farmEmptyWeekLeague);
const std::string emptyWeek = on(settings::scoreSiteHost, support::farmEmptyWeek);
const std::string roundsLeague = on(settings::portalHost, support::farmRoundsLeague);

class CheckTest : public support::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    support::ServeFarmPages(Web());
  }

  // A catalogue of these news links (ids in this order) and leagues (id, schedule page).
  void Catalogue(const std::vector<std::string>& links,
                 const std::vector<std::pair<int, std::string>>& leagues) {
    Pg().ResetSchema();
    Pg().Exec(
        "INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football');"
        "INSERT INTO mainapp_source (id, sport_id, name, clean_name, feed_url) VALUES (1, 1, 'F', 'f', "
        "'http://f/')");
    for (const std::string& link : links) {
      Pg().Exec("INSERT INTO mainapp_news (title, clean_title, link, source_id) VALUES ('t', 't', '" + link +
                "', 1)");
    }
    for (const auto& [id, url] : leagues) {
      AddLeague(id, url);
    }
  }
};

// What a site of the report must show: its probes and its verdict.
struct SiteWant {
  std::string kind;
  std::string host;
  std::size_t probes;
  bool ok;
};

struct Scenario {
  const char* name;
  std::vector<std::string> links;
  std::vector<std::pair<int, std::string>> leagues;
  std::vector<std::string> args;
  int exitCode;
  std::vector<SiteWant> sites;       // every other site has nothing to probe
  std::vector<std::string> failing;  // the URLs named on standard error
};

json siteOf(const json& report, const std::string& kind, const std::string& host) {
  for (const json& site : report["sites"]) {
    if (site["kind"] == kind && site["site"] == host) {
      return site;
    }
  }
  ADD_FAILURE() << "no " << kind << " site " << host;
  return json::object();
}

TEST_F(CheckTest, GivesEachSiteItsVerdictAndTheRunItsStatus) {
  const std::string score = settings::scoreSiteHost;
  const std::vector<Scenario> scenarios = {
      // The newest item and the newest league of each site are probed; the portal's league is read
      // for its rounds alone, as the job reads it.
      {"every site reads",
       {bareArticle, fullArticle},
       {{19, noSelectorLeague}, {20, weeksLeague}, {30, roundsLeague}},
       {"--leagues", "1"},
       0,
       {{"article", settings::dailyHost, 1, true},
        {"schedule", score, 2, true},
        {"schedule", settings::portalHost, 1, true}},
       {}},
      {"an article page that matches nothing",
       {fullArticle, portalArticle},
       {},
       {},
       1,
       {{"article", settings::dailyHost, 1, true}, {"article", settings::portalHost, 1, false}},
       {portalArticle}},
      {"a block page",
       {blockedArticle},
       {},
       {},
       1,
       {{"article", settings::footballNewsHost, 1, false}},
       {blockedArticle}},
      {"an article that cannot be fetched",
       {cutArticle},
       {},
       {},
       1,
       {{"article", settings::dailyHost, 1, false}},
       {cutArticle}},
      {"a league page without its week selector",
       {},
       {{19, noSelectorLeague}, {20, weeksLeague}},
       {},
       1,
       {{"schedule", score, 3, false}},
       {noSelectorLeague}},
      {"a week page without fixtures",
       {},
       {{21, emptyWeekLeague}},
       {},
       1,
       {{"schedule", score, 2, false}},
       {emptyWeek}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Catalogue(s.links, s.leagues);
    const auto tables = Pg().Query(
        "SELECT (SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM mainapp_news t), "
        "(SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM mainapp_league t)");
    std::vector<std::string> args = {"check", "--json"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    const support::ProcessResult scripts = Inspect(args, Pg().Env(), shortLimits);
    EXPECT_EQ(scripts.exitCode, s.exitCode) << scripts.err;
    const json report = json::parse(scripts.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << scripts.out;
    EXPECT_EQ(report["ok"], s.exitCode == 0);
    // Every configured site once per kind it has; those not named had nothing to probe.
    EXPECT_EQ(report["sites"].size(), 8u);
    for (const json& site : report["sites"]) {
      const auto want = std::find_if(s.sites.begin(), s.sites.end(), [&](const SiteWant& w) {
        return site["kind"] == w.kind && site["site"] == w.host;
      });
      SCOPED_TRACE(site.dump());
      EXPECT_EQ(site["probes"].size(), want == s.sites.end() ? 0 : want->probes);
      EXPECT_EQ(site["ok"], want == s.sites.end() || want->ok);
    }
    // One line per failed probe, naming its URL.
    EXPECT_EQ(std::count(scripts.err.begin(), scripts.err.end(), '\n'), static_cast<long>(s.failing.size()))
        << scripts.err;
    for (const std::string& url : s.failing) {
      EXPECT_NE(scripts.err.find(": " + url + ": "), std::string::npos) << scripts.err;
    }

    std::vector<std::string> peopleArgs = args;
    peopleArgs.erase(peopleArgs.begin() + 1);
    const support::ProcessResult people = Inspect(peopleArgs, Pg().Env(), shortLimits);
    EXPECT_EQ(people.exitCode, s.exitCode);
    EXPECT_EQ(people.err, scripts.err);
    for (const json& site : report["sites"]) {
      const std::string title = std::string(site["kind"] == "article" ? "Article" : "Schedule") + " site " +
                                site["site"].get<std::string>() + ": " +
                                (site["probes"].empty() ? "nothing to probe"
                                 : site["ok"]           ? "read"
                                                        : "FAILED");
      EXPECT_NE(people.out.find(title), std::string::npos) << title << "\n" << people.out;
    }
    EXPECT_EQ(Pg().Query("SELECT (SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM mainapp_news t), "
                         "(SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM mainapp_league t)"),
              tables);
  }
}

// What each probe found: the fields of the article as its profile reads them, the status code of
// the answer, the week pages of a league and the rows of its first week.
TEST_F(CheckTest, ShowsWhatEachProbeFound) {
  Catalogue({fullArticle, blockedArticle, cutArticle}, {{20, weeksLeague}, {30, roundsLeague}});
  const support::ProcessResult r = Inspect({"check", "--json"}, Pg().Env(), shortLimits);
  const json report = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << r.out << r.err;

  news::News n;
  n.Link = fullArticle;
  news::EnrichFromPage(n, settings::dailyHost, html::Document::Parse(dailyPage).value());
  ASSERT_TRUE(n.Teaser && n.Content && n.Author && n.Tags);
  // The daily's newest item is the cut one: its probe could not be fetched.
  const json daily = siteOf(report, "article", settings::dailyHost)["probes"];
  ASSERT_EQ(daily.size(), 1u);
  EXPECT_EQ(daily[0]["url"], cutArticle);
  EXPECT_TRUE(daily[0]["status"].is_null());
  EXPECT_EQ(daily[0]["error"].get<std::string>().rfind("error while parsing response: ", 0), 0u) << daily[0];

  const json blocked = siteOf(report, "article", settings::footballNewsHost)["probes"][0];
  EXPECT_EQ(blocked, json({{"url", blockedArticle},
                           {"status", 403},
                           {"found", {{"teaser", false}, {"paragraphs", 0}, {"author", false}, {"tags", 0}}},
                           {"ok", false},
                           {"error", nullptr}}));

  const json scoreProbes = siteOf(report, "schedule", settings::scoreSiteHost)["probes"];
  ASSERT_EQ(scoreProbes.size(), 2u);
  EXPECT_EQ(scoreProbes[0]["url"], weeksLeague);
  EXPECT_EQ(scoreProbes[0]["status"], 200);
  EXPECT_EQ(scoreProbes[0]["found"], json({{"pages", 3}}));
  EXPECT_EQ(scoreProbes[0]["league"], 20);
  const json week = inspecttest::JsonReport(
      {"week", support::FixturePath("schedule/score_week_2021_01.html"), "--url", firstWeek});
  EXPECT_EQ(scoreProbes[1]["url"], firstWeek);
  EXPECT_EQ(scoreProbes[1]["found"], json({{"rows", week["matches"].size()}}));
  EXPECT_TRUE(scoreProbes[1]["ok"]);
  const json portal = siteOf(report, "schedule", settings::portalHost)["probes"];
  ASSERT_EQ(portal.size(), 1u);
  EXPECT_EQ(portal[0]["found"], json({{"pages", 8}}));

  // The full article, read as the job reads it, in both forms.
  Catalogue({fullArticle}, {});
  const json read = inspecttest::JsonReport({"check"}, Pg().Env(), shortLimits);
  EXPECT_EQ(
      siteOf(read, "article", settings::dailyHost)["probes"][0]["found"],
      json(
          {{"teaser", true}, {"paragraphs", n.Content->size()}, {"author", true}, {"tags", n.Tags->size()}}));
  const support::ProcessResult people = Inspect({"check"}, Pg().Env(), shortLimits);
  EXPECT_EQ(people.exitCode, 0) << people.err;
  const auto lines = inspecttest::TableLines(people.out);
  const std::vector<std::string> row = {
      fullArticle, "200", "yes", std::to_string(n.Content->size()), "yes", std::to_string(n.Tags->size()),
      "read"};
  EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << people.out;
}

// A proxy that answers nothing stops the check as it stops the jobs: once eight probes in a row
// on several sites got no answer, the run ends with the fetcher's one line naming the proxy and
// the last error, and the sites after them are neither fetched nor reported.
TEST_F(CheckTest, AProxyThatAnswersNothingStopsTheCheckWithOneLine) {
  // Four article sites, then four leagues of the live-score site: the eighth probe is the last;
  // the rugby portal's leagues come after it.
  std::vector<std::pair<int, std::string>> leagues;
  for (int id = 1; id <= 4; ++id) {
    leagues.emplace_back(id, on(settings::scoreSiteHost, "/football/l" + std::to_string(id) + "/"));
    leagues.emplace_back(10 + id, on(settings::rugbyPortalHost, "/rugby/l" + std::to_string(id) + "/"));
  }
  Catalogue({fullArticle, portalArticle, blockedArticle, on(settings::federationHost, "/a.html")}, leagues);
  Web().SetRefuseConnects(true);

  // Both forms at once: each process watches its own fetches.
  const std::vector<std::string> args = {"check", "--leagues", "4"};
  std::vector<std::string> jsonArgs = args;
  jsonArgs.emplace_back("--json");
  auto forScripts =
      std::async(std::launch::async, [&] { return Inspect(jsonArgs, Pg().Env(), shortLimits); });
  const support::ProcessResult people = Inspect(args, Pg().Env(), shortLimits);
  const support::ProcessResult scripts = forScripts.get();

  const std::string line =
      "sportscrape-inspect: error while fetching pages through the proxy socks5://127.0.0.1:9050 : no answer "
      "to 8 fetches in a row on 5 hosts, the last : error while sending request: ";
  EXPECT_EQ(people.exitCode, 1);
  EXPECT_EQ(people.out, "");
  EXPECT_EQ(people.err.rfind(line, 0), 0u) << people.err;
  EXPECT_EQ(std::count(people.err.begin(), people.err.end(), '\n'), 1) << people.err;
  EXPECT_EQ(scripts.exitCode, 1);
  EXPECT_EQ(scripts.err, people.err);
  const json error = json::parse(scripts.out, nullptr, false);
  ASSERT_TRUE(error.is_object()) << scripts.out;
  EXPECT_EQ(error.size(), 1u) << scripts.out;
  EXPECT_EQ("sportscrape-inspect: " + error["error"].get<std::string>() + "\n", people.err);
  for (const support::ConnectRecord& c : Web().Connects()) {
    EXPECT_NE(c.host, settings::rugbyPortalHost);
  }
}

// The shares of each field over the rows that a run of the news job wrote, per link host.
TEST_F(CheckTest, StatusGivesTheFieldCoverageOfANewsRun) {
  AddSource("flux", support::Rss({{"Vide", bareArticle, "", {}, ""},
                                  {"Plein", fullArticle, "", {}, ""},
                                  {"Portail", portalArticle, "", {"Ligue 1"}, ""},
                                  {"Bloqué", blockedArticle, "", {}, ""},
                                  {"Ailleurs", "http://www.example.org/a.html", "", {}, ""}}));
  const support::ProcessResult job = support::RunSportscrape({"news"});
  ASSERT_EQ(job.exitCode, 0) << job.err;
  // The feed's items are dated 2019.
  const json report = inspecttest::JsonReport({"status", "--days", "36500"}, Pg().Env());
  const auto coverage = [](const std::string& host, json profile, int news, double teaser, double tags) {
    return json({{"host", host},
                 {"profile", profile},
                 {"news", news},
                 {"teaser", teaser},
                 {"paragraphs", teaser},
                 {"author", teaser},
                 {"tags", tags}});
  };
  // The portal's item has a category of its own, the others only the sport's name.
  const std::vector<json> want = {coverage("www.example.org", nullptr, 1, 0, 0),
                                  coverage(settings::footballNewsHost, "footballNewsHost", 1, 0, 0),
                                  coverage(settings::portalHost, "portalHost", 1, 0, 1),
                                  coverage(settings::dailyHost, "dailyHost", 2, 0.5, 0.5)};
  std::map<std::string, json> byHost;
  for (const json& c : report["fieldCoverage"]) {
    byHost[c["host"]] = c;
  }
  ASSERT_EQ(byHost.size(), want.size()) << report["fieldCoverage"];
  for (const json& c : want) {
    EXPECT_EQ(byHost[c["host"]], c);
  }
  const support::ProcessResult people = Inspect({"status", "--days", "36500"}, Pg().Env());
  const auto lines = inspecttest::TableLines(people.out);
  const std::vector<std::string> daily = {
      settings::dailyHost, "dailyHost", "2", "50 %", "50 %", "50 %", "50 %"};
  EXPECT_NE(std::find(lines.begin(), lines.end(), daily), lines.end()) << people.out;
}

}  // namespace
