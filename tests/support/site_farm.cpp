/*
 * Fills the fake web with a fixed set of article and schedule pages, good and bad, and lists them
 * in the database so that a whole job can be run over them. The article routes are served first,
 * because the feed is built from the items they return; league pages are served apart from it.
 * ServeFarmPages touches only the web, while ServeSiteFarm also inserts the sources and leagues
 * that point at those pages.
 */
#include "support/site_farm.hpp"

#include "settings.hpp"
#include "support/scenes.hpp"

#include <string>
#include <utility>
#include <vector>

namespace support {
namespace {

const std::string elsewhereHost = "www.elsewhere.example";
const std::string barePage = "<!DOCTYPE html><html><body><h1>Rien</h1><p>Rien ici.</p></body></html>";

HttpResponse withStatus(int status, const char* reason, std::string body) {
  HttpResponse response = Html(std::move(body));
  response.status = status;
  response.reason = reason;
  return response;
}

// A fixture file that cannot be read fails the test through ReadFile and is served as an empty
// page.
HttpResponse fixture(const std::string& relative) {
  return Html(ReadFile(FixturePath(relative)));
}

// The sites with an article profile and the fixture page of each.
const std::vector<std::pair<std::string, std::string>>& articleSites() {
  static const std::vector<std::pair<std::string, std::string>> sites = {
      {settings::portalHost, "articles/portal.html"},
      {settings::rugbyPortalHost, "articles/rugby_portal.html"},
      {settings::dailyHost, "articles/daily.html"},
      {settings::federationHost, "articles/federation.html"},
      {settings::footballNewsHost, "articles/football_news.html"},
  };
  return sites;
}

// Serves the article pages and returns the feed items linking to them: three for each of the five
// sites plus four single cases, 19 in all, titled "Article 1" to "Article 19".
std::vector<FeedItem> serveArticles(FakeWeb& web) {
  std::vector<FeedItem> items;
  // Serves a page and adds its feed item in one step, so each link in the feed has a route behind
  // it. The title number comes from the list's size before the push.
  const auto serve = [&](const std::string& host, const std::string& path, HttpResponse response) {
    web.Serve(host, path, std::move(response));
    items.push_back({"Article " + std::to_string(items.size() + 1), "http://" + host + path, "", {}, ""});
  };
  for (const auto& [host, page] : articleSites()) {
    serve(host, farmFullArticle, fixture(page));
    serve(host, farmBareArticle, Html(barePage));
    serve(host, farmBlockedArticle,
          withStatus(403, "Forbidden", "<html><body><h1>Accès refusé</h1></body></html>"));
  }
  serve(settings::dailyHost, "/farm/unavailable.html",
        withStatus(503, "Service Unavailable", "<html><body><p>Réessayez plus tard.</p></body></html>"));
  HttpResponse ftp = withStatus(302, "Found", "");
  // Host and path are those of a page served over HTTP; only the scheme of the redirect differs.
  ftp.headers = {{"Location", "ftp://" + std::string(settings::dailyHost) + farmFullArticle}};
  serve(settings::dailyHost, "/farm/ftp.html", ftp);
  // A 302 without a Location header, so there is nowhere to follow it to.
  serve(settings::portalHost, "/farm/moved.html", withStatus(302, "Found", barePage));
  serve(elsewhereHost, "/farm/article.html", Html(barePage));
  HttpResponse cut = Html(std::string(100000, 'x'));
  cut.closeMidBody = true;
  // Served without a feed item, so a run over the feed does not meet it; a test has to ask for it
  // by path. Of the 100000 bytes, half are sent before the connection closes.
  web.Serve(settings::dailyHost, farmCutArticle, cut);
  return items;
}

void serveLeagues(FakeWeb& web) {
  const std::string score = settings::scoreSiteHost;
  const std::string portal = settings::portalHost;
  // The selector offers two weeks: one with two fixtures and one whose only row is a date, so
  // league 11 covers both a filled and an empty week.
  web.Serve(score, farmWeeksLeague, Html(WeekSelector({"/farm/ligue/2021-40/", farmEmptyWeek})));
  web.Serve(score, "/farm/ligue/2021-40/",
            Html(WeekPage({{"Samedi 09 Octobre 2021",
                            {{"15:00", "Lens", "Lille", "/m/1"}, {"17:00", "Nice", "Brest", "/m/2"}}}})));
  web.Serve(score, farmEmptyWeek, Html(WeekPage({{"Samedi 16 Octobre 2021", {}}})));
  web.Serve(score, farmNoWeeksLeague, Html(barePage));
  web.Serve(score, farmBlockedLeague,
            withStatus(503, "Service Unavailable", "<html><body><p>Réessayez plus tard.</p></body></html>"));
  web.Serve(score, farmEmptyWeekLeague, Html(WeekSelector({farmEmptyWeek})));
  web.Serve(score, farmFixtureLeague, fixture("schedule/score_weeks.html"));
  web.Serve(score, farmFixtureWeek, fixture("schedule/score_week_2021_01.html"));
  web.Serve(portal, farmRoundsLeague, fixture("schedule/portal_rounds.html"));
  web.Serve(portal, farmNoRoundsLeague, fixture("schedule/portal_without_rounds.html"));
  web.Serve(portal, farmNoAddressLeague, fixture("schedule/portal_without_container.html"));
  web.Serve(elsewhereHost, "/farm/ligue/", Html(barePage));
}

// Ids start at 11, clear of the league with id 7 that JobTest inserts. The leagues at
// farmEmptyWeekLeague and farmFixtureLeague are served but not listed here, so a test that wants
// them adds its own row.
void listLeagues(PostgresServer& pg) {
  const std::string score = "http://" + std::string(settings::scoreSiteHost);
  const std::string portal = "http://" + std::string(settings::portalHost);
  ListLeague(pg, 11, score + farmWeeksLeague);
  ListLeague(pg, 12, score + farmNoWeeksLeague);
  ListLeague(pg, 13, score + farmBlockedLeague);
  ListLeague(pg, 14, portal + farmRoundsLeague);
  ListLeague(pg, 15, portal + farmNoRoundsLeague);
  ListLeague(pg, 16, portal + farmNoAddressLeague);
  ListLeague(pg, 17, "http://" + elsewhereHost + "/farm/ligue/");
}

}  // namespace

void ServeFarmPages(FakeWeb& web) {
  HttpResponse feed = Html(Rss(serveArticles(web)));
  // Html leaves the headers empty, which would send the feed as text/html.
  feed.headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
  web.Serve(web.DirectHost(), "/feeds/farm.xml", std::move(feed));
  serveLeagues(web);
}

// Inserts plain rows on each call, so it expects a catalogue that does not hold them yet. Clearing
// the web afterwards drops the pages but leaves the rows.
void ServeSiteFarm(FakeWeb& web, PostgresServer& pg) {
  ServeFarmPages(web);
  ListSource(pg, "farm", "http://" + web.DirectHost() + "/feeds/farm.xml");
  // No route is served for this address, so it answers 404: a source that fails beside one that
  // works.
  ListSource(pg, "absent", "http://" + web.DirectHost() + "/feeds/absent.xml");
  listLeagues(pg);
}

}  // namespace support
