// Feeds as sites really serve them, through the whole news job: the charset named by the header,
// UTF-32, relative links, links with blanks around them, French publication dates and Atom 0.3
// dates.
#include "support/scenes.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using support::dailyHost;

// Each test registers feeds and serves the article pages they point to, then runs the whole news
// job as a process and reads back what it stored in PostgreSQL. The requests recorded by the web
// server show which addresses were really fetched.
class ServedFeeds : public support::JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // SADD adds to a set, so an agent that is already there is left as it is.
    support::RedisServer::Get().Command({"SADD", "agents", "TestAgent/1.0"});
  }
  // A page of the sports daily, which its profile reads: the teaser is what shows it was read.
  void ServeDailyArticle(const std::string& path, const std::string& teaser) {
    // The page has one paragraph, and only the teaser differs between tests, so a stored teaser
    // also tells which page was read.
    Web().Serve(dailyHost, path, support::Html(support::DailyArticle(teaser, {"Texte."}, "Jean Dupont", {})));
  }
  // Nothing is put between host and path, so the path must start with "/".
  std::string Direct(const std::string& path) { return "http://" + Web().DirectHost() + path; }
  // Runs the news job, which must succeed, and gives these columns of the stored items in order.
  std::vector<support::Row> NewsAfterRun(const std::string& columns) {
    // The checks here are EXPECT because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. After a failed run the query is still made, and
    // callers check the number of rows before they index them.
    const support::ProcessResult result = support::RunSportscrape({"news"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Pg().Query("SELECT " + columns + " FROM mainapp_news ORDER BY id");
  }
};

TEST_F(ServedFeeds, RelativeLinksAreStoredAbsoluteAndTheirArticlesFetched) {
  // The feed moved: its links are relative to where it is now, not to the address in the catalogue.
  support::HttpResponse moved;
  moved.status = 301;
  moved.reason = "Moved Permanently";
  // The Location is itself relative, so it has to be resolved against the address that answered
  // before the feed can be read.
  moved.headers = {{"Location", "/club/flux/actus.xml"}};
  AddSource("ancien", moved);
  support::HttpResponse rss;
  rss.headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
  // Three kinds of relative link, resolved from /club/flux/actus.xml: "match.html?id=3" gives
  // /club/flux/match.html?id=3, "//host/..." takes only the scheme, and "../coupe/finale.html"
  // climbs one folder to /club/coupe/finale.html.
  rss.body =
      "<rss version=\"2.0\"><channel><title>Club</title>"
      "<item><title>Le match</title><link>match.html?id=3</link></item>"
      "<item><title>Le PSG</title><link>//" +
      dailyHost +
      "/football/psg.html</link></item>"
      "<item><title>La coupe</title><link>../coupe/finale.html</link></item>"
      "</channel></rss>";
  Web().Serve(Web().DirectHost(), "/club/flux/actus.xml", rss);
  Web().Serve(Web().DirectHost(), "/club/flux/match.html?id=3", support::Html("<p>Le match</p>"));
  Web().Serve(Web().DirectHost(), "/club/coupe/finale.html", support::Html("<p>La finale</p>"));
  ServeDailyArticle("/football/psg.html", "Le PSG s'impose");

  const std::vector<support::Row> rows = NewsAfterRun("link, teaser, redirect, error");
  // ASSERT stops the test here, as the lines below index three rows.
  ASSERT_EQ(rows.size(), 3u);
  const std::string match = Direct("/club/flux/match.html?id=3");
  const std::string finale = Direct("/club/coupe/finale.html");
  // A host without a page profile is recorded as such, after its page was fetched.
  EXPECT_EQ(rows[0], (support::Row{match, std::nullopt, match, "unknown link host"}));
  // The daily has a page profile, so its row gets a teaser and leaves both redirect and error
  // null.
  EXPECT_EQ(rows[1], (support::Row{"http://" + dailyHost + "/football/psg.html", "Le PSG s'impose",
                                   std::nullopt, std::nullopt}));
  EXPECT_EQ(rows[2], (support::Row{finale, std::nullopt, finale, "unknown link host"}));

  // Only requests that came through the proxy are kept. The expected list holds the three articles
  // and neither address of the feed, so a feed fetched through the proxy would fail the comparison
  // too.
  std::vector<std::string> articleTargets;
  for (const support::RecordedRequest& r : Web().Requests()) {
    if (r.viaProxy) {
      articleTargets.push_back(r.host + r.target);
    }
  }
  // Sorting makes the check independent of the order of the fetches. The expected list must
  // therefore be in byte order as well, with "/club/coupe" before "/club/flux".
  std::sort(articleTargets.begin(), articleTargets.end());
  EXPECT_EQ(articleTargets, (std::vector<std::string>{Web().DirectHost() + "/club/coupe/finale.html",
                                                      Web().DirectHost() + "/club/flux/match.html?id=3",
                                                      dailyHost + "/football/psg.html"}));
}

// A link with blanks around it is as absolute as without them: it is stored as the feed gave it,
// and its article is the one fetched, not an address under the feed's own.
TEST_F(ServedFeeds, ALinkWithBlanksAroundItStaysAbsolute) {
  const std::string one = " http://" + dailyHost + "/actu/1.html";
  // A raw newline or tab is not allowed inside a JSON string, so this link goes into the RSS feed
  // and the one with a plain space into the JSON feed.
  const std::string two = "\n http://" + dailyHost + "/actu/2.html\t";
  AddSource("json",
            R"({"version":"https://jsonfeed.org/version/1.1","title":"F","items":[{"id":"1","url":")" + one +
                R"(","title":"Un"}]})",
            "application/feed+json");
  AddSource("rss", "<rss version=\"2.0\"><channel><title>F</title><item><title>Deux</title><link><![CDATA[" +
                       two + "]]></link></item></channel></rss>");
  // The pages are served at the paths without blanks, so the teasers can be stored only if the
  // blanks are dropped for the fetch.
  ServeDailyArticle("/actu/1.html", "Premier chapo");
  ServeDailyArticle("/actu/2.html", "Second chapo");

  const std::vector<support::Row> rows = NewsAfterRun("link, teaser, redirect");
  ASSERT_EQ(rows.size(), 2u);
  // The link column keeps its blanks, and the difference from the address fetched is not recorded
  // as a redirect.
  EXPECT_EQ(rows[0], (support::Row{one, "Premier chapo", std::nullopt}));
  EXPECT_EQ(rows[1], (support::Row{two, "Second chapo", std::nullopt}));
  for (const support::RecordedRequest& r : Web().Requests()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_TRUE(r.host == dailyHost || r.target.rfind("/feeds/", 0) == 0) << r.host << r.target;
  }
}

TEST_F(ServedFeeds, AtomXmlBaseResolvesTheLinksOfItsEntries) {
  // The slash at the end matters: resolving a relative link drops what follows the last slash of
  // its base.
  const std::string base = "http://" + dailyHost + "/rugby/";
  // The bases nest. "top14/" on the first entry resolves to /rugby/top14/, and toulouse.html is
  // then taken from there. The second entry has only the feed's base, and its href starts with
  // "/", so it replaces the whole path and takes just the host.
  AddSource("atom",
            "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"" + base +
                "\"><title>Rugby</title>"
                "<entry xml:base=\"top14/\"><title>Toulouse</title><link href=\"toulouse.html\"/></entry>"
                "<entry><title>Tournoi</title><link rel=\"alternate\" href=\"/rugby/tournoi.html\"/></entry>"
                "</feed>",
            "application/atom+xml");
  ServeDailyArticle("/rugby/top14/toulouse.html", "Toulouse en tête");
  ServeDailyArticle("/rugby/tournoi.html", "Le Tournoi commence");

  const support::ProcessResult result = support::RunSportscrape({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<support::Row> rows = Pg().Query("SELECT link, teaser FROM mainapp_news ORDER BY id");
  ASSERT_EQ(rows.size(), 2u) << result.err;
  EXPECT_EQ(rows[0],
            (support::Row{"http://" + dailyHost + "/rugby/top14/toulouse.html", "Toulouse en tête"}));
  EXPECT_EQ(rows[1], (support::Row{"http://" + dailyHost + "/rugby/tournoi.html", "Le Tournoi commence"}));
}

// The body is a std::string because the UTF-32 feed contains zero bytes, which would end a C
// string early.
struct Served {
  const char* name;
  const char* contentType;
  std::string body;
};

// Each feed holds one item whose title is "Équipe de France : l’été" in its own bytes.
TEST_F(ServedFeeds, EachFeedIsDecodedFromTheSetItsAnswerOrItsBytesName) {
  // The title is repeated as the category, so the stored tag checks the decoding a second time.
  const auto rss = [](const std::string& declaration, const std::string& title, const std::string& path) {
    return declaration + "<rss version=\"2.0\"><channel><title>F</title><item><title>" + title +
           "</title><link>http://" + dailyHost + path + "</link><category>" + title +
           "</category></item></channel></rss>";
  };
  // The byte 0x92 is the curly apostrophe in windows-1252 but a control character in ISO-8859-1.
  const std::string latin1 = "\xC9quipe de France : l\x92\xE9t\xE9";
  const std::string utf8 = "Équipe de France : l’été";
  const std::u32string host(dailyHost.begin(), dailyHost.end());
  const std::u32string title = U"\u00C9quipe de France : l\u2019\u00E9t\u00E9";
  // The length is given because the literal starts with zero bytes and would otherwise be read as
  // empty. These four bytes are the big-endian byte order mark.
  std::string utf32be = std::string("\0\0\xFE\xFF", 4);
  for (const char32_t c : U"<rss version=\"2.0\"><channel><title>F</title><item><title>" + title +
                              U"</title><link>http://" + host + U"/e4.html</link><category>" + title +
                              U"</category></item></channel></rss>") {
    // The most significant byte goes first: U+2019 becomes 00 00 20 19.
    for (int shift = 24; shift >= 0; shift -= 8) {
      utf32be += static_cast<char>((c >> shift) & 0xFF);
    }
  }
  // The second case expects the curly apostrophe, so a header naming ISO-8859-1 has to be read as
  // windows-1252. In the third, 0xC9 followed by "q" is not valid UTF-8, which rules the header
  // out and leaves the declaration. The order must follow the paths, e1 to e4.
  const Served feeds[] = {
      {"header alone", "text/xml; charset=windows-1252", rss("", latin1, "/e1.html")},
      {"header over declaration", "application/rss+xml; charset=ISO-8859-1",
       rss("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", latin1, "/e2.html")},
      {"declaration proves a UTF-8 header false", "text/xml; charset=UTF-8",
       rss("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", latin1, "/e3.html")},
      {"UTF-32 with a mark", "application/rss+xml", utf32be},
  };
  int n = 0;
  for (const Served& f : feeds) {
    // The counter goes up before use, so the first feed is enc1 and its article /e1.html.
    AddSource("enc" + std::to_string(++n), f.body, f.contentType);
    ServeDailyArticle("/e" + std::to_string(n) + ".html", "Chapo");
  }

  const support::ProcessResult result = support::RunSportscrape({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // PostgreSQL arrays start at 1, so tags[1] is the first tag.
  const std::vector<support::Row> rows =
      Pg().Query("SELECT title, clean_title, tags[1], teaser FROM mainapp_news ORDER BY id");
  ASSERT_EQ(rows.size(), 4u) << result.err;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(feeds[i].name);
    // In the clean title the blank, the colon and the blank after "France" each become a hyphen,
    // hence three in a row, and the apostrophe becomes one more.
    EXPECT_EQ(rows[i], (support::Row{utf8, "equipe-de-france---l-ete", utf8, "Chapo"}));
  }
}

TEST_F(ServedFeeds, FrenchAndAtom03PublicationDatesAreStored) {
  struct Dated {
    const char* path;
    const char* pubDate;
    long long epoch;  // of the stored pub_date
  };
  // The spellings vary on purpose: a dot after the short names or none, a missing accent in
  // "Fevr", capitals with an accent, "1er" for the first, and "à" before the time. The offset
  // counts: midnight on 25 December at +0100 is 23:00 UTC on the 24th.
  const Dated dated[] = {
      {"/d1.html", "lun., 15 janv. 2024 10:00:00 +0100", 1705309200},
      {"/d2.html", "Mar, 13 Fevr 2024 08:30:00 +0100", 1707809400},
      {"/d3.html", "JEUDI 15 AOÛT 2024 10:00:00 +0200", 1723708800},
      {"/d4.html", "mer., 25 déc. 2024 00:00:00 +0100", 1735081200},
      {"/d5.html", "samedi 1er juin 2024 à 21:00:00 +0200", 1717268400},
  };
  std::string items;
  for (const Dated& d : dated) {
    // The path serves as the title too, and starting from a std::string makes the additions join
    // text instead of adding pointers.
    items += std::string("<item><title>") + d.path + "</title><link>http://" + dailyHost + d.path +
             "</link><pubDate>" + d.pubDate + "</pubDate></item>";
    ServeDailyArticle(d.path, "Chapo");
  }
  AddSource("dates", "<rss version=\"2.0\"><channel><title>F</title>" + items + "</channel></rss>");
  // The entry carries two dates more than a year apart, so the stored value shows which one was
  // taken.
  AddSource(
      "atom03",
      "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>Old</title><entry><title>old</title>"
      "<link rel=\"alternate\" href=\"http://" +
          dailyHost +
          "/d6.html\"/><issued>2004-01-01T10:00:00Z</issued>"
          "<published>2005-06-07T08:09:10Z</published></entry></feed>",
      "application/atom+xml");
  ServeDailyArticle("/d6.html", "Chapo");

  const support::ProcessResult result = support::RunSportscrape({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The cast to bigint gives whole seconds without decimals, so the text can be compared with
  // std::to_string.
  const std::vector<support::Row> rows =
      Pg().Query("SELECT link, extract(epoch FROM pub_date)::bigint FROM mainapp_news ORDER BY id");
  ASSERT_EQ(rows.size(), 6u) << result.err;
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(dated[i].pubDate);
    EXPECT_EQ(rows[i], (support::Row{"http://" + dailyHost + dated[i].path, std::to_string(dated[i].epoch)}));
  }
  // This is 2005-06-07 08:09:10 UTC, the published date and not the issued one.
  EXPECT_EQ(rows[5], (support::Row{"http://" + dailyHost + "/d6.html", "1118131750"}));
}

}  // namespace
