// The news job run as a process against real PostgreSQL, Redis, the SOCKS5 proxy and HTTP.
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using support::dailyHost;
using support::FeedItem;
using support::RedisServer;

// Matches whole messages only. It serves the tests in which the order of the feeds is not relied
// on, so that a line is counted instead of looked up at an index.
int countOf(const std::vector<std::string>& all, const std::string& message) {
  return static_cast<int>(std::count(all.begin(), all.end(), message));
}

class NewsJob : public support::JobTest {};

// An empty table of sources is no error: the run is silent on both streams.
TEST_F(NewsJob, NoSourceLogsNothingAndExitsZero) {
  auto result = support::RunSportscrape({"news"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

// One feed with three items takes the three ways through the job: a page with an article, a page
// of a known site without recognised paragraphs, and a page of a site without a profile.
TEST_F(NewsJob, StoresEnrichesAndWritesBackEveryNewItem) {
  // The pool gets a single agent, so whichever one the job picks, the header checked at the end is
  // known.
  RedisServer::Get().Command({"SADD", "agents", "TestAgent/1.0"});
  const std::string link1 = "http://" + dailyHost + "/football/ligue-1-le-psg-gagne.html";
  const std::string link2 = "http://" + dailyHost + "/football/breve.html";
  const std::string link3 = "http://www.unknown-site.example/article.html";
  // The blanks, the inner quotes and the repeated tag are there on purpose: they show the
  // trimming, the array quoting and the dropping of duplicates checked below.
  Web().Serve(dailyHost, "/football/ligue-1-le-psg-gagne.html",
              support::Html(support::DailyArticle("  Le PSG s'impose au Parc.  ",
                                                  {"Premier paragraphe.", " Second, avec \"guillemets\" "},
                                                  "Jean Dupont", {"PSG", "Ligue 1", "PSG"})));
  Web().Serve(dailyHost, "/football/breve.html",
              support::Html("<html><body><p>Sans paragraphe reconnu</p></body></html>"));
  // The first item's category is one string with a comma, which the job splits into two tags. The
  // second item's image name has blanks around it.
  const std::string feedUrl =
      AddSource("flux-foot",
                support::Rss({{"Ligue 1 : le PSG gagne", link1, "<p>Le PSG gagne</p>", {"Football, Ligue 1"}},
                              {"Une brève", link2, "<img src=\" photo.jpg \">", {}},
                              {"Ailleurs", link3, "Texte", {}}}));

  auto result = support::RunSportscrape({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // One line for the feed and one per item. The test stops here on another size, as the indexes
  // below would run past the end.
  ASSERT_EQ(logged.size(), 4u) << result.err;
  EXPECT_EQ(logged[0], "[+] Starting parse of source : " + feedUrl);
  EXPECT_EQ(logged[1], "Adding news " + link1);
  EXPECT_EQ(logged[2], "Adding news " + link2);
  EXPECT_EQ(logged[3], "Adding news " + link3);

  // The checks below go by column position, so a change to this list shifts every r[n]. The date
  // is compared inside SQL, which gives "t" whatever time zone the session prints in.
  auto rows = Pg().Query(
      "SELECT title, clean_title, pub_date = '2019-10-12 18:45:00+00', description, image, teaser, author, "
      "content, redirect, haystack, tags, clean_tags, error, trace, league_id, source_id, team_id "
      "FROM mainapp_news WHERE link = '" +
      link1 + "'");
  ASSERT_EQ(rows.size(), 1u);
  const support::Row& r = rows[0];
  EXPECT_EQ(r[0], "Ligue 1 : le PSG gagne");
  // Each blank or sign becomes its own hyphen: the blank, the colon and the blank after "1" give
  // three in a row.
  EXPECT_EQ(r[1], "ligue-1---le-psg-gagne");
  EXPECT_EQ(r[2], "t");
  EXPECT_EQ(r[3], "Le PSG gagne");
  // An SQL NULL arrives as nullopt, which differs from an empty string.
  EXPECT_EQ(r[4], std::nullopt);
  EXPECT_EQ(r[5], "Le PSG s'impose au Parc.");
  EXPECT_EQ(r[6], "Jean Dupont");
  // PostgreSQL's text form of an array: elements with blanks are quoted and inner quotes are
  // escaped. The blanks around the second paragraph are gone.
  EXPECT_EQ(r[7], R"({"Premier paragraphe.","Second, avec \"guillemets\""})");
  // The redirect stays NULL because the page gave content; the next item shows the opposite case.
  EXPECT_EQ(r[8], std::nullopt);
  // Feed tags first; the page's "Ligue 1" has the clean name "ligue-1", which differs from the
  // feed's "-ligue-1" (a blank followed the comma), so both stay; the second "PSG" is dropped.
  EXPECT_EQ(r[9], "ligue-1---le-psg-gagne-football--ligue-1-psg-ligue-1");
  EXPECT_EQ(r[10], R"({Football,"Ligue 1",PSG,"Ligue 1"})");
  // Title and tags, in clean form and joined by hyphens, make the haystack above: "football"
  // followed by "-ligue-1" gives its double hyphen.
  EXPECT_EQ(r[11], "{football,-ligue-1,psg,ligue-1}");
  EXPECT_EQ(r[12], std::nullopt);
  EXPECT_EQ(r[13], std::nullopt);
  // The first item gets a league, while the second, tagged only with the sport, has none.
  EXPECT_EQ(r[14], "7");
  EXPECT_EQ(r[15], Scalar("SELECT id FROM mainapp_source"));
  EXPECT_EQ(r[16], std::nullopt);

  // A known site without paragraphs: the link becomes the redirect; the sport is the default tag.
  rows = Pg().Query(
      "SELECT image, content, redirect, tags, clean_tags, haystack, league_id, author "
      "FROM mainapp_news WHERE link = '" +
      link2 + "'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "photo.jpg");
  EXPECT_EQ(rows[0][1], std::nullopt);
  EXPECT_EQ(rows[0][2], link2);
  EXPECT_EQ(rows[0][3], "{Football}");
  EXPECT_EQ(rows[0][4], "{football}");
  // The accent is folded to a plain letter, and the default tag is part of the haystack as well.
  EXPECT_EQ(rows[0][5], "une-breve-football");
  EXPECT_EQ(rows[0][6], std::nullopt);
  EXPECT_EQ(rows[0][7], std::nullopt);

  // A site without a profile is recorded on the row, which is still completed.
  rows = Pg().Query("SELECT error, trace, redirect, tags FROM mainapp_news WHERE link = '" + link3 + "'");
  ASSERT_EQ(rows.size(), 1u);
  // The error column holds a fixed text that can be counted by equality; the trace repeats it with
  // the link.
  EXPECT_EQ(rows[0][0], "unknown link host");
  EXPECT_EQ(rows[0][1], "unknown link host : " + link3);
  EXPECT_EQ(rows[0][2], link3);
  EXPECT_EQ(rows[0][3], "{Football}");

  // Every page went through the proxy with the User-Agent of the pool.
  int pages = 0;
  // The server also records the direct request for the feed, which is left out here because only
  // pages go through the proxy.
  for (const auto& request : Web().Requests()) {
    if (request.viaProxy) {
      ++pages;
      EXPECT_EQ(request.Header("User-Agent"), "TestAgent/1.0");
    }
  }
  // Without this count the loop would pass with no proxied request at all. The page of the unknown
  // site is among the three.
  EXPECT_EQ(pages, 3);
}

// Two feeds on either side of the limit: exactly fifty items end without a message, and the
// fifty-first causes one.
TEST_F(NewsJob, TakesAtMostFiftyItemsPerFeed) {
  // Numbering starts at 0, so the fifty-first item of a feed has the link that ends in /50.
  auto many = [](const std::string& prefix, int n) {
    std::vector<FeedItem> items;
    for (int i = 0; i < n; ++i) {
      items.push_back({prefix + " " + std::to_string(i),
                       "http://" + dailyHost + "/" + prefix + "/" + std::to_string(i),
                       "",
                       {}});
    }
    return items;
  };
  AddSource("exactly-fifty", support::Rss(many("a", 50)));
  AddSource("fifty-one", support::Rss(many("b", 51)));

  auto result = support::RunSportscrape({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // A count of 1 over both feeds shows that only the longer one was stopped.
  EXPECT_EQ(countOf(logged, "Stopping parse of source with 50 news added"), 1) << result.err;
  EXPECT_EQ(Scalar("SELECT count(*) FROM mainapp_news WHERE link LIKE '%/a/%'"), "50");
  EXPECT_EQ(Scalar("SELECT count(*) FROM mainapp_news WHERE link LIKE '%/b/%'"), "50");
  // The item left out is the last one, so the limit keeps the first fifty in feed order.
  EXPECT_EQ(Scalar("SELECT count(*) FROM mainapp_news WHERE link = 'http://" + dailyHost + "/b/50'"), "0");
  // Every handed-over item was written back (a 404 page still completes the record).
  EXPECT_EQ(Scalar("SELECT count(*) FROM mainapp_news WHERE haystack IS NULL"), "0");
}

// The job takes a stored link as the sign that the rest of the feed is already known, so items
// after it are not read even if they are new.
TEST_F(NewsJob, AStoredItemEndsTheReadingOfItsFeed) {
  const std::string base = "http://" + dailyHost + "/dup/";
  // Inserted before the run, so that the job's own insert of the same link meets the unique
  // constraint.
  Pg().Exec(
      "INSERT INTO mainapp_news (title, clean_title, link, source_id) VALUES "
      "('old', 'old', '" +
      base + "first', 99), ('old', 'old', '" + base + "third', 99)");
  AddSource("first-stored",
            support::Rss({{"one", base + "first", "", {}}, {"two", base + "never-read", "", {}}}));
  // The stored link is third: x and y are added, "third" stops the reading and "after" is left
  // out.
  AddSource("third-stored", support::Rss({{"x", base + "x", "", {}},
                                          {"y", base + "y", "", {}},
                                          {"z", base + "third", "", {}},
                                          {"w", base + "after", "", {}}}));

  auto result = support::RunSportscrape({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  // The number tells the two feeds apart: 0 for the one that begins with a stored item, 2 for the
  // other.
  EXPECT_EQ(countOf(logged, "Stopping parse of source (unique violation) with 0 news added"), 1)
      << result.err;
  EXPECT_EQ(countOf(logged, "Stopping parse of source (unique violation) with 2 news added"), 1)
      << result.err;
  EXPECT_EQ(countOf(logged, "Adding news " + base + "x"), 1);
  EXPECT_EQ(countOf(logged, "Adding news " + base + "y"), 1);
  // The two old rows plus x and y; a fifth row would mean that reading went on past a stored item.
  EXPECT_EQ(Scalar("SELECT count(*) FROM mainapp_news"), "4");
  // The stored rows keep what they held.
  EXPECT_EQ(Scalar("SELECT title FROM mainapp_news WHERE link = '" + base + "third'"), "old");
}

// The order among the sources is left open; what is checked is that the lines of two feeds do not
// mix.
TEST_F(NewsJob, ReadsEverySourceOneAfterAnother) {
  std::vector<std::string> urls;
  for (const std::string name : {"un", "deux", "trois"}) {
    urls.push_back(
        AddSource(name, support::Rss({{"Titre " + name, "http://" + dailyHost + "/" + name, "", {}}})));
  }
  auto result = support::RunSportscrape({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 6u) << result.err;
  // The lines are taken in pairs, at 0, 2 and 4: a feed's line and then its only item.
  for (std::size_t i = 0; i < 6; i += 2) {
    // Each feed's line comes right before the items of that feed.
    ASSERT_EQ(logged[i].rfind("[+] Starting parse of source : ", 0), 0u) << logged[i];
    const std::string url = logged[i].substr(std::string("[+] Starting parse of source : ").size());
    // An address that is not in the list gives position 3, which the assertion stops before it is
    // used as an index.
    const auto pos = std::find(urls.begin(), urls.end(), url) - urls.begin();
    ASSERT_LT(pos, 3);
    // The names must stand in the same order as in the loop that filled urls, since the position
    // is shared.
    const std::string name = std::vector<std::string>{"un", "deux", "trois"}[static_cast<std::size_t>(pos)];
    EXPECT_EQ(logged[i + 1], "Adding news http://" + dailyHost + "/" + name);
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM mainapp_news WHERE haystack IS NOT NULL"), "3");
}

TEST_F(NewsJob, ASourceListingFailureIsFatal) {
  // A feed address of NULL cannot be scanned as text, so reading the list fails before any source
  // is handled.
  Pg().Exec("INSERT INTO mainapp_source (sport_id, name, clean_name, feed_url) VALUES (1, 'n', 'n', NULL)");
  auto result = support::RunSportscrape({"news"});
  EXPECT_EQ(result.exitCode, 1);
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 1u) << result.err;
  // Only the beginning is compared, because the text after it comes from the database layer.
  EXPECT_EQ(
      logged[0].rfind("error while getting list of sources : error while scanning row from postgres : ", 0),
      0u)
      << logged[0];
}

}  // namespace
