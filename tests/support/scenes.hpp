#pragma once

#include "settings.hpp"
#include "support/log_messages.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// Builders of feeds, article pages and schedule pages, a reader of the program's log and a test
// fixture with a clean catalogue, for the tests that run whole jobs.
namespace support {

// The hosts of the build's sites that the scenes serve.
inline const std::string dailyHost = settings::dailyHost;
inline const std::string scoreHost = settings::scoreSiteHost;
inline const std::string portalHost = settings::portalHost;

struct FeedItem {
  std::string title;
  std::string link;
  std::string description;  // inside a CDATA section
  std::vector<std::string> categories;
  std::string extra{};  // more XML inside the item, written as it is
};

// An RSS 2.0 feed; texts are written as they are, so callers escape what must be escaped.
inline std::string Rss(const std::vector<FeedItem>& items,
                       const std::string& declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)") {
  std::ostringstream out;
  out << declaration << R"(<rss version="2.0"><channel><title>Flux</title>)";
  for (const FeedItem& i : items) {
    out << "<item><title>" << i.title << "</title><link>" << i.link << "</link>"
        << "<pubDate>Sat, 12 Oct 2019 20:45:00 +0200</pubDate>"
        << "<description><![CDATA[" << i.description << "]]></description>";
    for (const std::string& c : i.categories) {
      out << "<category>" << c << "</category>";
    }
    out << i.extra << "</item>";
  }
  out << "</channel></rss>";
  return out.str();
}

// An article page of the sports daily: teaser, author, paragraphs and related links.
inline std::string DailyArticle(const std::string& teaser, const std::vector<std::string>& paragraphs,
                                const std::string& author, const std::vector<std::string>& tags) {
  std::ostringstream out;
  out << "<!DOCTYPE html><html lang=\"fr\"><head><title>Article</title></head><body><article>"
      << "<h1>Titre</h1><h2 class=\"Article__chapo\">" << teaser << "</h2>"
      << "<div class=\"Author\"><span class=\"Author__name\">" << author << "</span></div>";
  for (const std::string& p : paragraphs) {
    out << "<p class=\"Paragraph__content\">" << p << "</p>";
  }
  out << "<nav class=\"RelatedLinks\">";
  for (const std::string& t : tags) {
    out << "<a class=\"RelatedLinks__link\" href=\"/tag\">" << t << "</a>";
  }
  out << "</nav></article></body></html>";
  return out.str();
}

struct Fixture {
  std::string kickOff;  // text of td.lm1
  std::string home;
  std::string away;
  std::string href;  // empty: no link
};

struct Day {
  std::string date;  // text of the th cell
  std::vector<Fixture> fixtures;
};

// One week of the live-score site: date rows and fixture rows of #livescore.
inline std::string WeekPage(const std::vector<Day>& days) {
  std::ostringstream out;
  out << "<!DOCTYPE html><html lang=\"fr\"><body><table id=\"livescore\">";
  for (const Day& d : days) {
    out << "<tr><th colspan=\"3\">" << d.date << "</th></tr>";
    for (const Fixture& f : d.fixtures) {
      out << "<tr><td class=\"lm1\">" << f.kickOff << "</td><td class=\"lm3\">";
      const std::string teams =
          "<span class=\"lm3_eq1\">" + f.home + "</span> - <span class=\"lm3_eq2\">" + f.away + "</span>";
      if (f.href.empty()) {
        out << teams;
      } else {
        out << "<a href=\"" << f.href << "\">" << teams << "</a>";
      }
      out << "</td></tr>";
    }
  }
  out << "</table></body></html>";
  return out.str();
}

// The league page of the live-score site: a week selector with these option values.
inline std::string WeekSelector(const std::vector<std::string>& values) {
  std::string out = "<html><body><form><select class=\"fDate\">";
  for (const std::string& v : values) {
    out += "<option value=\"" + v + "\">Semaine</option>";
  }
  return out + "</select></form></body></html>";
}

// The start of the line of an article that failed only itself, up to its error.
inline std::string ArticleFailureLine(const std::string& link) {
  return "[-] error while feeding news " + link + " : ";
}

// The start of the line of a feed that failed, ending its source alone, up to its error.
inline std::string SourceFailureLine(const std::string& feedUrl) {
  return "[-] error while reading source " + feedUrl + " : ";
}

inline HttpResponse Html(std::string body) {
  HttpResponse r;
  r.body = std::move(body);
  return r;
}

// Lists a source of sport 1 with this feed URL, whether or not anything serves it.
inline void ListSource(PostgresServer& pg, const std::string& name, const std::string& feedUrl) {
  pg.Exec("INSERT INTO mainapp_source (sport_id, name, clean_name, feed_url) VALUES (1, '" + name + "', '" +
          name + "', '" + feedUrl + "')");
}

// Lists a league of sport 1 in country 33 named "L<id>", with this schedule page (none when
// empty) and more columns with their SQL values, each list written with a leading ", ".
inline void ListLeague(PostgresServer& pg, int id, const std::string& scheduleUrl,
                       const std::string& extraColumns = "", const std::string& extraValues = "") {
  const std::string n = std::to_string(id);
  const std::string url = scheduleUrl.empty() ? "NULL" : "'" + scheduleUrl + "'";
  pg.Exec("INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url" +
          extraColumns + ") VALUES (" + n + ", 1, 33, 'L" + n + "', 'l" + n + "', " + url + extraValues +
          ")");
}

// What a test's catalogue holds before the test adds to it.
enum class Catalogue {
  sportAndNewsLeague,  // the sport Football (id 1) and the league Ligue 1 (id 7)
  sportOnly,           // the sport Football (id 1) alone, for tests that count every league
};

// A clean catalogue before each test: the schema, the sport Football (id 1) and, unless the
// test asks for the sport alone, the league Ligue 1 (id 7, for the news side's league
// matching); no routes, no agents.
class JobTest : public ::testing::Test {
 protected:
  explicit JobTest(Catalogue catalogue = Catalogue::sportAndNewsLeague) : catalogue_(catalogue) {}

  static void SetUpTestSuite() {
    RedisServer::Get();
    FakeWeb::Get();
    PostgresServer::Get();
  }
  void SetUp() override { ResetCatalogue(); }
  // What SetUp does, for a test that runs twice from the same start.
  void ResetCatalogue() {
    Pg().ResetSchema();
    Web().Clear();
    RedisServer::Get().FlushAll();
    Pg().Exec("INSERT INTO mainapp_sport (id, name, clean_name) VALUES (1, 'Football', 'football')");
    if (catalogue_ == Catalogue::sportAndNewsLeague) {
      Pg().Exec(
          "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name) "
          "VALUES (7, 1, 1, 'Ligue 1', 'ligue-1')");
    }
  }
  static PostgresServer& Pg() { return PostgresServer::Get(); }
  static FakeWeb& Web() { return FakeWeb::Get(); }

  // Serves the feed on the direct port and lists it as a source of sport 1; gives its URL.
  std::string AddSource(const std::string& name, const std::string& body,
                        const std::string& contentType = "application/rss+xml; charset=utf-8") {
    HttpResponse response;
    response.headers = {{"Content-Type", contentType}};
    response.body = body;
    return AddSource(name, std::move(response));
  }
  std::string AddSource(const std::string& name, HttpResponse response) {
    const std::string path = "/feeds/" + name + ".xml";
    Web().Serve(Web().DirectHost(), path, std::move(response));
    std::string url = "http://" + Web().DirectHost() + path;
    ListSource(Pg(), name, url);
    return url;
  }

  // ListLeague in this test's catalogue.
  void AddLeague(int id, const std::string& scheduleUrl, const std::string& extraColumns = "",
                 const std::string& extraValues = "") {
    ListLeague(Pg(), id, scheduleUrl, extraColumns, extraValues);
  }

  // A league of the live-score site whose league page lists these weeks; more columns as for
  // addLeague.
  void AddScoreLeague(int id, const std::string& path, const std::vector<std::string>& weeks,
                      const std::string& extraColumns = "", const std::string& extraValues = "") {
    Web().Serve(scoreHost, path, Html(WeekSelector(weeks)));
    AddLeague(id, "http://" + scoreHost + path, extraColumns, extraValues);
  }

  // The one value of a query of one row and one column, "<NULL>" for NULL.
  std::string Scalar(const std::string& sql) {
    auto rows = Pg().Query(sql);
    EXPECT_EQ(rows.size(), 1u) << sql;
    if (rows.size() != 1 || rows[0].empty() || !rows[0][0]) {
      return "<NULL>";
    }
    return *rows[0][0];
  }
  int Count(const std::string& sql) { return std::stoi(Scalar(sql)); }

 private:
  Catalogue catalogue_;
};

}  // namespace support
