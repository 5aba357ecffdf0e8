// Our own fixtures of the three formats with the extension elements that stand in for core ones.
#include "feed/feed.hpp"
#include "unit/feed/feed_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using feedtest::ParseFixture;
using feedtest::ParseOk;
using feedtest::Texts;
using feedtest::Utc;

// Covers the first item of a fixture that the next test also reads, so a change to that file
// affects both.
TEST(Rss2, CoreElementsAreTrimmedAndDecoded) {
  const std::vector<feed::Item> items = ParseFixture("rss2_extensions.rss");
  // Asserted rather than expected, because indexing a shorter vector below would be undefined.
  ASSERT_EQ(items.size(), 3u);
  const feed::Item& a = items[0];
  // Blanks around a title are markup layout, not text: trimmed, inner text kept as written.
  EXPECT_EQ(a.title, "Le PSG & l’OM : 2–1");
  EXPECT_EQ(a.link, "https://www.sports-portal.example/article/1?a=1&b=2");
  EXPECT_EQ(a.description, "<p>Le PSG gagne <img src=\"https://img.example/1.jpg\"></p>");
  EXPECT_EQ(a.authorName, "John Doe");
  // The comma does not split a category: "Football, Ligue 1" stays one entry.
  EXPECT_EQ(a.categories, (Texts{"Football, Ligue 1", "PSG"}));
  // An entry may be an empty string, so the size of the list is not the number of usable URLs.
  EXPECT_EQ(a.enclosures, (Texts{"https://img.example/1-large.jpg", ""}));
  // A .jpg enclosure does not become the item's picture; it is reported as an enclosure only.
  EXPECT_EQ(a.imageUrl, std::nullopt);
  ASSERT_TRUE(a.published.has_value());
  EXPECT_EQ(a.published->unixSeconds, Utc("2024-09-07T19:00:00Z"));
  // The offset is kept beside the UTC instant: 19:00Z with 7200 seconds is 21:00 on the feed's own
  // clock.
  EXPECT_EQ(a.published->offsetSeconds, 7200);
}

TEST(Rss2, ExtensionsStandInForMissingCoreElements) {
  const std::vector<feed::Item> items = ParseFixture("rss2_extensions.rss");
  ASSERT_EQ(items.size(), 3u);
  const feed::Item& b = items[1];
  // A blank inside CDATA is the feed's own text and stays.
  EXPECT_EQ(b.title, " Rugby : le XV de France");
  EXPECT_EQ(b.authorName, "Marie Curie");
  EXPECT_EQ(b.link, "https://www.rugby-portal.example/xv");
  EXPECT_EQ(b.description, "Raw <b>escaped</b> markup");
  EXPECT_EQ(b.imageUrl, "https://img.example/podcast.png");
  // Vectors compare element by element, so the order of the categories is pinned too.
  EXPECT_EQ(b.categories, (Texts{"xv", "six nations", "Rugby"}));
  ASSERT_TRUE(b.published.has_value());
  EXPECT_EQ(b.published->unixSeconds, Utc("2024-09-08T08:30:00Z"));

  const feed::Item& c = items[2];
  // Raw XHTML inside a description comes back as markup, so the news layer still finds its img.
  EXPECT_EQ(c.description, "<p class=\"lead\">Raw <img src=\"raw.jpg\"/> XHTML &amp; text</p>");
  // A missing title is an empty string, as title is not optional; author, picture and published
  // use nullopt for absence instead.
  EXPECT_EQ(c.title, "");
  EXPECT_EQ(c.authorName, "Plain Name");
  // One empty category, which is not the same as an empty list.
  EXPECT_EQ(c.categories, (Texts{""}));
  // An unreadable pubDate gives way to the Dublin Core date.
  ASSERT_TRUE(c.published.has_value());
  EXPECT_EQ(c.published->unixSeconds, Utc("2024-09-08T12:00:00Z"));
  EXPECT_EQ(c.published->zoneName, "GMT");
}

TEST(Rss1, ItemsBesideTheChannelAreRead) {
  const std::vector<feed::Item> items = ParseFixture("rss1.rdf");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "Championnat de France");
  EXPECT_EQ(items[0].link, "https://www.tt-federation.example/a/1");
  EXPECT_EQ(items[0].description, "Résultats du week-end");
  EXPECT_EQ(items[0].authorName, "FFTT");
  EXPECT_EQ(items[0].categories, (Texts{"Tennis de table"}));
  ASSERT_TRUE(items[0].published.has_value());
  EXPECT_EQ(items[0].published->unixSeconds, Utc("2024-03-01T17:00:00Z"));
  EXPECT_EQ(items[1].title, "Deuxième article");
  // The first item has both an author and a date, so these two checks also show that nothing
  // carries over from one item to the next.
  EXPECT_EQ(items[1].authorName, std::nullopt);
  EXPECT_EQ(items[1].published, std::nullopt);
}

TEST(Atom10, EntryMapping) {
  const std::vector<feed::Item> items = ParseFixture("atom10.atom");
  ASSERT_EQ(items.size(), 2u);
  const feed::Item& a = items[0];
  // Markup in a title is kept; whoever displays it has to deal with the tags.
  EXPECT_EQ(a.title, "<b>But</b> de Mbappé");
  // The first link whose rel is absent or "alternate", resolved against xml:base.
  EXPECT_EQ(a.link, "https://www.football-news.example/articles/1");
  EXPECT_EQ(a.enclosures, (Texts{"https://www.football-news.example/media/1.mp4"}));
  EXPECT_EQ(a.description, "<p>Résumé &amp; <img src=\"https://img.example/a.jpg\"/></p>");
  EXPECT_EQ(a.authorName, "Jean Dupont");
  // A category is its term; its label is only a display text, and one without a term gives none.
  EXPECT_EQ(a.categories, (Texts{"ligue-1", "psg"}));
  // The description above holds an img, yet the picture stays absent: the parser does not lift it
  // out of the text.
  EXPECT_EQ(a.imageUrl, std::nullopt);
  ASSERT_TRUE(a.published.has_value());
  EXPECT_EQ(a.published->unixSeconds, Utc("2024-05-01T18:45:00Z"));

  const feed::Item& b = items[1];
  // Here the angle brackets are literal text, whereas the first entry's description is markup with
  // &amp; still escaped. The field itself does not say which of the two it holds.
  EXPECT_EQ(b.description, "Plain <text>");
  EXPECT_EQ(b.authorName, std::nullopt);  // the feed's author is not the entry's
  // An entry that only carries updated has no publication time.
  EXPECT_EQ(b.published, std::nullopt);
}

TEST(Atom03, OldNamesAndModes) {
  const std::vector<feed::Item> items = ParseFixture("atom03.atom");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "<i>Old</i> news");
  EXPECT_EQ(items[0].description, "Hello world");
  EXPECT_EQ(items[0].link, "http://www.sports-daily.example/old");
  EXPECT_EQ(items[0].authorName, "Old Author");
  ASSERT_TRUE(items[0].published.has_value());
  EXPECT_EQ(items[0].published->unixSeconds, Utc("2004-01-01T19:48:21Z"));
  EXPECT_EQ(items[1].published, std::nullopt);  // modified alone is no publication time
}

// issued only counts when published is missing or unreadable, and the order of the two elements in
// the entry makes no difference. An unreadable date is passed over and does not fail the feed.
TEST(Atom03, PublishedWinsOverIssued) {
  struct Case {
    const char* name;
    // An XML fragment pasted into the entry as it stands.
    const char* dates;
    const char* instant;  // empty: no publication time
  };
  const Case cases[] = {
      {"published after issued",
       "<issued>2004-01-01T10:00:00Z</issued><published>2005-06-07T08:09:10Z</published>",
       "2005-06-07T08:09:10Z"},
      {"published before issued",
       "<published>2005-06-07T08:09:10Z</published><issued>2004-01-01T10:00:00Z</issued>",
       "2005-06-07T08:09:10Z"},
      {"issued alone", "<issued>2004-01-01T10:00:00Z</issued>", "2004-01-01T10:00:00Z"},
      {"published unreadable, issued read",
       "<published>bientôt</published><issued>2004-01-01T10:00:00Z</issued>", "2004-01-01T10:00:00Z"},
      {"neither readable", "<published>bientôt</published><issued>hier</issued>", ""},
  };
  // The version attribute stays "0.3" under both namespaces, so the ten combinations show that the
  // rule does not depend on the namespace.
  for (const char* ns : {"http://purl.org/atom/ns#", "http://www.w3.org/2005/Atom"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << ns << ", " << c.name);
      const std::vector<feed::Item> items =
          ParseOk(std::string("<feed version=\"0.3\" xmlns=\"") + ns + "\"><entry><title>t</title>" +
                  c.dates + "</entry></feed>");
      ASSERT_EQ(items.size(), 1u);
      // Tested before Utc() is called, since Utc() reports a test failure for a text it cannot
      // read.
      if (*c.instant == '\0') {
        EXPECT_EQ(items[0].published, std::nullopt);
      } else {
        ASSERT_TRUE(items[0].published.has_value());
        EXPECT_EQ(items[0].published->unixSeconds, Utc(c.instant));
      }
    }
  }
}

TEST(JsonFeed, MembersOfTheWrongTypeAreSkipped) {
  const std::vector<feed::Item> items = ParseFixture("jsonfeed11.json");
  ASSERT_EQ(items.size(), 3u);  // the string in the list is no item
  const feed::Item& a = items[0];
  EXPECT_EQ(a.title, "Titre");
  EXPECT_EQ(a.link, "https://www.sports-daily.example/1");
  EXPECT_EQ(a.description, "Résumé");
  EXPECT_EQ(a.authorName, "Ana");
  EXPECT_EQ(a.imageUrl, "https://img.example/main.jpg");
  EXPECT_EQ(a.categories, (Texts{"Tennis", "Roland-Garros"}));
  EXPECT_EQ(a.enclosures, (Texts{"https://img.example/a.mp3", ""}));
  ASSERT_TRUE(a.published.has_value());
  EXPECT_EQ(a.published->unixSeconds, Utc("2024-06-01T10:00:00Z"));
  EXPECT_EQ(a.published->offsetSeconds, 7200);

  const feed::Item& b = items[1];
  // An item left with no title, link or description is still returned, as empty strings, and does
  // not disappear from the list.
  EXPECT_EQ(b.title, "");
  EXPECT_EQ(b.link, "");
  EXPECT_EQ(b.description, "");
  EXPECT_EQ(b.published, std::nullopt);
  EXPECT_EQ(b.authorName, "Only 1.0");
  EXPECT_EQ(b.imageUrl, "https://img.example/banner2.jpg");
  EXPECT_TRUE(b.categories.empty());
  EXPECT_TRUE(b.enclosures.empty());

  EXPECT_EQ(items[2].authorName, std::nullopt);
  EXPECT_EQ(items[2].categories, (Texts{"ok"}));
}

struct PersonCase {
  const char* author;
  // An empty text expects an author that is present but empty; nullopt would not compare equal to
  // it.
  const char* name;
};

class RssAuthorTest : public testing::TestWithParam<PersonCase> {};

TEST_P(RssAuthorTest, GivesTheNamePart) {
  // The author text goes into the XML unescaped, so the rows must write angle brackets as &lt; and
  // &gt;.
  const std::string body =
      std::string("<rss><channel><item><author>") + GetParam().author + "</author></item></channel></rss>";
  const std::vector<feed::Item> items = ParseOk(body);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].authorName, GetParam().name);
}

// The part that is a mail address is dropped, whether it stands before the name, in parentheses or
// in angle brackets, and quotes around the name go with it. Parentheses without an address belong
// to the name, so "L'Équipe (Paris)" stays whole. An address alone gives an empty name, not the
// address.
INSTANTIATE_TEST_SUITE_P(Forms, RssAuthorTest,
                         testing::Values(PersonCase{"jdoe@example.com (John Doe)", "John Doe"},
                                         PersonCase{"John Doe (jdoe@example.com)", "John Doe"},
                                         PersonCase{"John Doe &lt;jdoe@example.com&gt;", "John Doe"},
                                         PersonCase{"\"John Doe\" &lt;jdoe@example.com&gt;", "John Doe"},
                                         PersonCase{"jdoe@example.com", ""},
                                         PersonCase{"  Rédaction  ", "Rédaction"},
                                         PersonCase{"L'Équipe (Paris)", "L'Équipe (Paris)"}));

struct DetectionCase {
  const char* name;
  std::string body;
  int items;  // -1 when the text is no feed
};

TEST(Parse, DetectsTheFormatFromTheContent) {
  // XML is recognised by its root element, so well-formed opml is refused. JSON needs a version
  // that is a string naming JSON Feed, as the jsonfeed.org URL or a bare "1.1"; a number or
  // another URL is refused. A missing items list still makes a feed, with 0 items, and an empty
  // <item/> or {} counts as one. A byte order mark and blank lines before the XML declaration are
  // tolerated, although strict XML wants the declaration first.
  const DetectionCase cases[] = {
      {"rss", "<rss version=\"2.0\"><channel><item/><item/></channel></rss>", 2},
      {"rss 0.91 with doctype",
       "<!DOCTYPE rss SYSTEM \"http://my.netscape.com/publish/formats/rss-0.91.dtd\">"
       "<rss version=\"0.91\"><channel><item/></channel></rss>",
       1},
      {"rdf", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><item/></rdf:RDF>", 1},
      {"atom", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry/></feed>", 1},
      {"empty rss", "<rss><channel></channel></rss>", 0},
      {"bom and blank lines",
       "\xEF\xBB\xBF\n\n  <?xml version=\"1.0\"?><rss><channel><item/></channel></rss>", 1},
      {"json feed url", R"({"version":"https://jsonfeed.org/version/1","items":[{}]})", 1},
      {"json bare version", R"({"version":"1.1","items":[]})", 0},
      {"json without items", R"({"version":"https://jsonfeed.org/version/1.1"})", 0},
      {"json without version", R"({"items":[{"title":"x"}]})", -1},
      {"json other version", R"({"version":"https://example.org/v2","items":[]})", -1},
      {"json numeric version", R"({"version":1,"items":[]})", -1},
      {"json array", R"([{"version":"1"}])", -1},
      {"broken json", R"({"version":"1","items":[)", -1},
      {"html page", "<!DOCTYPE html><html><head><title>Accueil</title></head><body><p>Bonjour</body></html>",
       -1},
      {"opml", "<opml version=\"2.0\"><body/></opml>", -1},
      {"plain text", "Service indisponible", -1},
      {"empty", "", -1},
      {"blank", " \r\n\t", -1},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const utils::Result<std::vector<feed::Item>> got = feed::Parse(c.body);
    if (c.items < 0) {
      ASSERT_FALSE(got.ok());
      // The same message covers broken JSON, other documents and empty text, so callers cannot
      // tell these apart by it.
      EXPECT_EQ(got.error().message, "Failed to detect feed type");
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message;
      // Reached only with a count of 0 or more; -1 would turn into the largest size_t in this
      // cast.
      EXPECT_EQ(got->size(), static_cast<std::size_t>(c.items));
    }
  }
}

}  // namespace
