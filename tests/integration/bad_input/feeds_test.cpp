// Broken and hostile feeds through the whole news job: a feed cut short stores nothing, what can be
// read is stored, repaired where its bytes are not UTF-8, and the database never refuses a row.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using support::JobTest;

const std::string fffd = "\xEF\xBF\xBD";  // U+FFFD, what an invalid byte becomes

std::string article(const std::string& path) {
  return "http://" + support::dailyHost + path;
}

class BadFeeds : public JobTest {
 protected:
  // An article for each path, so that every stored item is also enriched and written back.
  void ServeArticles(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
      Web().Serve(support::dailyHost, p,
                  support::Html(support::DailyArticle("Chapo", {"Texte."}, "Jean Dupont", {"Ligue 1"})));
    }
  }
  std::vector<support::Row> News(const std::string& columns) {
    return Pg().Query("SELECT " + columns + " FROM mainapp_news ORDER BY id");
  }
};

struct BrokenFeed {
  const char* name;
  std::string body;
  const char* message;  // the run's last line
};

// A feed cut short or with mismatched end tags is a feed that cannot be read: its source ends
// with nothing stored and no article of it fetched, so that the next run, which gets it whole,
// stores every item. Stored, its items before the fault would end the reading of the feed on
// every later run.
TEST_F(BadFeeds, ACutOrMismatchedFeedStoresNothingUntilItComesWhole) {
  ServeArticles({"/1.html", "/2.html", "/actualites/3.html", "/act"});
  const std::string full =
      support::Rss({{"Un", article("/1.html"), "<p>Premier</p>", {"Football"}, ""},
                    {"Deux", article("/2.html"), "<p>Second</p>", {}, ""},
                    {"Trois", article("/actualites/3.html"), "<p>Troisième et dernier</p>", {}, ""}});
  const std::size_t thirdLink = full.find(article("/actualites/3.html"));
  ASSERT_NE(thirdLink, std::string::npos);
  std::string swapped = full;
  swapped.replace(swapped.find("</title><link>"), 14, "<link>");
  const BrokenFeed broken[] = {
      {"cut inside the third item's link", full.substr(0, thirdLink + article("/act").size()),
       "malformed feed: line 1: the document ends inside element link"},
      {"cut inside the last description", full.substr(0, full.find("Troisième") + 5),
       "malformed feed: line 1: the document ends inside element description"},
      {"an item's title closed by its link", swapped,
       "malformed feed: line 1: Opening and ending tag mismatch: title line 1 and item"},
  };
  std::vector<std::string> urls;
  for (const BrokenFeed& b : broken) {
    urls.push_back(AddSource("coupe" + std::to_string(urls.size()), b.body));
  }
  auto result = support::RunChecked({"news"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 2 * urls.size()) << result.err;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(broken[i].name);
    EXPECT_EQ(logged[2 * i + 1], support::SourceFailureLine(urls[i]) + broken[i].message);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 0);
  for (const support::RecordedRequest& r : Web().Requests()) {
    EXPECT_FALSE(r.viaProxy) << "an article was fetched: " << r.host << r.target;
  }

  // The first feed comes whole: every item of it is stored, the real third one included.
  Pg().Exec("DELETE FROM mainapp_source WHERE feed_url <> '" + urls[0] + "'");
  support::HttpResponse whole;
  whole.headers = {{"Content-Type", "application/rss+xml"}};
  whole.body = full;
  Web().Serve(Web().DirectHost(), "/feeds/coupe0.xml", whole);
  result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = News("title, link, description, teaser");
  ASSERT_EQ(rows.size(), 3u) << result.err;
  EXPECT_EQ(rows[0], (support::Row{"Un", article("/1.html"), "Premier", "Chapo"}));
  EXPECT_EQ(rows[1], (support::Row{"Deux", article("/2.html"), "Second", "Chapo"}));
  EXPECT_EQ(rows[2], (support::Row{"Trois", article("/actualites/3.html"), "Troisième et dernier", "Chapo"}));
}

TEST_F(BadFeeds, ACutJsonFeedEndsItsSourceAndStoresNothing) {
  const std::string json = R"({"version":"https://jsonfeed.org/version/1.1","title":"F","items":[)"
                           R"({"id":"1","url":")" +
                           article("/1.html") +
                           R"(","title":"Un"},)"
                           R"({"id":"2","url":")" +
                           article("/2.html") + R"(","title":"Deux"}]})";
  const std::string url = AddSource("json", json.substr(0, json.size() / 2), "application/feed+json");
  auto result = support::RunChecked({"news"});
  EXPECT_EQ(result.exitCode, 0);
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[1], support::SourceFailureLine(url) + "Failed to detect feed type");
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 0);
}

struct Encoding {
  const char* name;
  std::string declaration;
  std::string titleBytes;
  std::string stored;
};

void PrintTo(const Encoding& e, std::ostream* os) {
  *os << e.name;
}

class DeclaredEncoding : public BadFeeds, public testing::WithParamInterface<Encoding> {};

TEST_P(DeclaredEncoding, GivesValidTextThatTheDatabaseTakes) {
  const Encoding& e = GetParam();
  ServeArticles({"/e.html"});
  // Served without a charset parameter, which would come before the declaration.
  AddSource("enc",
            support::Rss({{e.titleBytes, article("/e.html"), e.titleBytes, {e.titleBytes}, ""}},
                         "<?xml version=\"1.0\" encoding=\"" + e.declaration + "\"?>"),
            "application/rss+xml");
  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = News("title, description, tags[1], teaser");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (support::Row{e.stored, e.stored, e.stored, "Chapo"}));
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, DeclaredEncoding,
    testing::Values(Encoding{"latin1_as_latin1", "ISO-8859-1",
                             "Fran\xE7"
                             "ais",
                             "Fran\xC3\xA7"
                             "ais"},
                    Encoding{"latin1_declared_utf8", "UTF-8",
                             "Fran\xE7"
                             "ais",
                             "Fran" + fffd + "ais"},
                    // UTF-8 bytes read as Latin-1 are the classic mojibake, but valid text all the same.
                    Encoding{"utf8_declared_latin1", "ISO-8859-1",
                             "Fran\xC3\xA7"
                             "ais",
                             "Fran\xC3\x83\xC2\xA7"
                             "ais"},
                    Encoding{"utf8_declared_unknown_set", "x-no-such-charset",
                             "Fran\xC3\xA7"
                             "ais",
                             "Fran\xC3\xA7"
                             "ais"},
                    Encoding{"cp1252_euro", "windows-1252", "10 \x80", "10 \xE2\x82\xAC"}),
    [](const testing::TestParamInfo<Encoding>& p) { return std::string(p.param.name); });

TEST_F(BadFeeds, InvalidBytesAndNulsAreRepairedInEveryStoredField) {
  // Every text of the item carries a stray byte, a cut sequence, an overlong form, a surrogate
  // and a NUL (as a raw byte in the XML, where it is not even allowed).
  const std::string bad = std::string(
      "a\xFF"
      "b\xC3 c\xC0\xAF"
      "d\xED\xA0\x80"
      "e\0f",
      15);
  const std::string repaired = "a" + fffd + "b" + fffd + " c" + fffd + fffd + "d" + fffd + fffd + fffd + "ef";
  ServeArticles({"/bytes.html"});
  const std::string extra = "<author>auteur@example.org (" + bad +
                            ")</author>"
                            "<enclosure url=\"http://img.example/" +
                            bad + ".jpg\" type=\"image/jpeg\"/>";
  AddSource("octets", support::Rss({{bad, article("/bytes.html"), bad, {bad}, extra}}));

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = News("title, description, tags, image");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], repaired);
  EXPECT_EQ(rows[0][1], repaired);
  EXPECT_EQ(rows[0][2], "{\"" + repaired + "\",\"Ligue 1\"}");
  EXPECT_EQ(rows[0][3], "http://img.example/" + repaired + ".jpg");
  // The page's author replaced the feed's; the feed's was read as well (the job got that far).
  EXPECT_EQ(Scalar("SELECT author FROM mainapp_news"), "Jean Dupont");
}

TEST_F(BadFeeds, AJsonFeedWithInvalidBytesAndEscapedNulsIsRepaired) {
  const std::string json =
      std::string(R"({"version":"https://jsonfeed.org/version/1.1","title":"F","items":[)") +
      R"({"id":"1","url":")" + article("/j.html") +
      "\",\"title\":\"Un\\u0000e \xFF"
      "fin\",\"summary\":\"r\\u00e9sum\\u00e9 \xC3\","
      "\"tags\":[\"a\\u0000b\"],\"authors\":[{\"name\":\"Jean\\u0000\"}]}]}";
  ServeArticles({"/j.html"});
  AddSource("json", json, "application/feed+json");

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = News("title, description, tags");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (support::Row{"Une " + fffd + "fin", "r\xC3\xA9sum\xC3\xA9 " + fffd, "{ab,\"Ligue 1\"}"}));
}

class HostileFeeds : public BadFeeds {
 protected:
  void SetUp() override {
    BadFeeds::SetUp();
    dir_ = support::internal::MakeTempDir("sportscrape-xxe-");
    secret_ = dir_ + "/secret.txt";
    std::ofstream(secret_) << marker;
  }
  void TearDown() override {
    if (!HasFailure()) {
      support::internal::RemoveTree(dir_);
    } else {
      std::printf("kept %s\n", dir_.c_str());
    }
  }
  // Every column of every news row, as one text.
  std::string Everything() {
    std::string all;
    for (const support::Row& r : Pg().Query("SELECT row_to_json(n)::text FROM mainapp_news n")) {
      all += r[0].value_or("") + "\n";
    }
    return all;
  }
  static constexpr const char* marker = "LOCAL-FILE-MARKER-51c2e8";
  std::string dir_;
  std::string secret_;
};

TEST_F(HostileFeeds, AnExternalEntityNeverReadsTheLocalFile) {
  ServeArticles({"/xxe.html", "/xxe2.html"});
  const std::string url = "file://" + secret_;
  const std::string items = "<item><title>avant &xxe; apres</title><link>" + article("/xxe.html") +
                            "</link><description>&xxe;</description><category>&xxe;</category>"
                            "<enclosure url=\"&xxe;\"/></item>";
  AddSource("xxe", "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY xxe SYSTEM \"" + url +
                       "\">]><rss version=\"2.0\"><channel><title>F</title>" + items + "</channel></rss>");
  AddSource("xxe-pe", "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY % pe SYSTEM \"" + url +
                          "\"> %pe;]><rss version=\"2.0\"><channel><item><title>pe</title><link>" +
                          article("/xxe2.html") + "</link></item></channel></rss>");

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 2);
  // The declarations are dropped before parsing, so the reference stays as the text it was.
  EXPECT_EQ(Scalar("SELECT title FROM mainapp_news WHERE link = '" + article("/xxe.html") + "'"),
            "avant &xxe; apres");
  EXPECT_EQ(Everything().find(marker), std::string::npos) << Everything();
  EXPECT_EQ(result.err.find(marker), std::string::npos);
  EXPECT_EQ(result.out, "");
}

TEST_F(HostileFeeds, AnExternalDtdOrEntityOnTheNetworkIsNeverFetched) {
  ServeArticles({"/net.html"});
  Web().Serve(Web().DirectHost(), "/evil.dtd",
              support::Html("<!ENTITY net \"" + std::string(marker) + "\">"));
  Web().Serve(Web().DirectHost(), "/evil.txt", support::Html(marker));
  const std::string base = "http://" + Web().DirectHost();
  AddSource("net", "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"" + base +
                       "/evil.dtd\" [<!ENTITY ext SYSTEM \"" + base +
                       "/evil.txt\">]><rss version=\"2.0\"><channel><item><title>&net;&ext;</title><link>" +
                       article("/net.html") + "</link></item></channel></rss>");

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const auto& r : Web().Requests()) {
    EXPECT_TRUE(r.target != "/evil.dtd" && r.target != "/evil.txt") << r.target;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 1);
  EXPECT_EQ(Everything().find(marker), std::string::npos) << Everything();
}

TEST_F(HostileFeeds, AnEntityBombStaysSmall) {
  std::string dtd = "<!DOCTYPE rss [<!ENTITY lol0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 10; ++i) {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) {
      dtd += "&lol" + std::to_string(i - 1) + ";";
    }
    dtd += "\">";
  }
  dtd += "]>";
  ServeArticles({"/lol.html"});
  AddSource("lol", "<?xml version=\"1.0\"?>" + dtd +
                       "<rss version=\"2.0\"><channel><item><title>t&lol10;</title>"
                       "<link>" +
                       article("/lol.html") +
                       "</link><description>&lol10;&lol10;</description>"
                       "<category>&lol9;</category></item></channel></rss>");

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_LT(std::stoul(Scalar("SELECT length(row_to_json(n)::text) FROM mainapp_news n")), 2000u);
  EXPECT_EQ(Scalar("SELECT title FROM mainapp_news"), "t&lol10;");
  // The title alone would expand to 300 GB; the run stays below a gigabyte, sanitizers included.
  EXPECT_LT(result.maxRssKb, 1024L * 1024);
}

}  // namespace
