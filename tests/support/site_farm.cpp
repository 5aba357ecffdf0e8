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

void insertLeague(PostgresServer& pg, int id, const std::string& scheduleUrl) {
  const std::string n = std::to_string(id);
  pg.Exec("INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url) VALUES (" +
          n + ", 1, 33, 'L" + n + "', 'l" + n + "', '" + scheduleUrl + "')");
}

void insertSource(PostgresServer& pg, const std::string& name, const std::string& url) {
  pg.Exec("INSERT INTO mainapp_source (sport_id, name, clean_name, feed_url) VALUES (1, '" + name + "', '" +
          name + "', '" + url + "')");
}

std::vector<FeedItem> serveArticles(FakeWeb& web) {
  std::vector<FeedItem> items;
  const auto serve = [&](const std::string& host, const std::string& path, HttpResponse response) {
    web.Serve(host, path, std::move(response));
    items.push_back({"Article " + std::to_string(items.size() + 1), "http://" + host + path, "", {}, ""});
  };
  for (const auto& [host, page] : articleSites()) {
    serve(host, "/farm/full.html", fixture(page));
    serve(host, "/farm/bare.html", Html(barePage));
    serve(host, "/farm/blocked.html",
          withStatus(403, "Forbidden", "<html><body><h1>Accès refusé</h1></body></html>"));
  }
  serve(settings::dailyHost, "/farm/unavailable.html",
        withStatus(503, "Service Unavailable", "<html><body><p>Réessayez plus tard.</p></body></html>"));
  HttpResponse ftp = withStatus(302, "Found", "");
  ftp.headers = {{"Location", "ftp://" + std::string(settings::dailyHost) + "/farm/full.html"}};
  serve(settings::dailyHost, "/farm/ftp.html", ftp);
  serve(settings::portalHost, "/farm/moved.html", withStatus(302, "Found", barePage));
  serve(elsewhereHost, "/farm/article.html", Html(barePage));
  return items;
}

void serveLeagues(FakeWeb& web, PostgresServer& pg) {
  const std::string score = settings::scoreSiteHost;
  const std::string portal = settings::portalHost;
  web.Serve(score, "/farm/ligue/", Html(WeekSelector({"/farm/ligue/2021-40/", "/farm/ligue/2021-41/"})));
  web.Serve(score, "/farm/ligue/2021-40/",
            Html(WeekPage({{"Samedi 09 Octobre 2021",
                            {{"15:00", "Lens", "Lille", "/m/1"}, {"17:00", "Nice", "Brest", "/m/2"}}}})));
  web.Serve(score, "/farm/ligue/2021-41/", Html(WeekPage({{"Samedi 16 Octobre 2021", {}}})));
  web.Serve(score, "/farm/sans-semaines/", Html(barePage));
  web.Serve(score, "/farm/bloquee/",
            withStatus(503, "Service Unavailable", "<html><body><p>Réessayez plus tard.</p></body></html>"));
  web.Serve(portal, "/farm/journees/", fixture("schedule/portal_rounds.html"));
  web.Serve(portal, "/farm/sans-journees/", fixture("schedule/portal_without_rounds.html"));
  web.Serve(portal, "/farm/sans-adresse/", fixture("schedule/portal_without_container.html"));
  web.Serve(elsewhereHost, "/farm/ligue/", Html(barePage));
  insertLeague(pg, 11, "http://" + score + "/farm/ligue/");
  insertLeague(pg, 12, "http://" + score + "/farm/sans-semaines/");
  insertLeague(pg, 13, "http://" + score + "/farm/bloquee/");
  insertLeague(pg, 14, "http://" + portal + "/farm/journees/");
  insertLeague(pg, 15, "http://" + portal + "/farm/sans-journees/");
  insertLeague(pg, 16, "http://" + portal + "/farm/sans-adresse/");
  insertLeague(pg, 17, "http://" + elsewhereHost + "/farm/ligue/");
}

}  // namespace

void ServeSiteFarm(FakeWeb& web, PostgresServer& pg) {
  HttpResponse feed = Html(Rss(serveArticles(web)));
  feed.headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
  web.Serve(web.DirectHost(), "/feeds/farm.xml", std::move(feed));
  insertSource(pg, "farm", "http://" + web.DirectHost() + "/feeds/farm.xml");
  insertSource(pg, "absent", "http://" + web.DirectHost() + "/feeds/absent.xml");
  serveLeagues(web, pg);
}

}  // namespace support
