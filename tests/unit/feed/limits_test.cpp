// What one feed may cost: its first maxItems items are given, an item past maxItemNodes and a tag
// past maxAttributes make the feed too large, and the reader, which keeps one item at a time,
// still gives each item what a whole document would.
#include "feed/feed.hpp"
#include "feed/xml_input.hpp"
#include "support/repeated.hpp"
#include "unit/feed/feed_test_support.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using feedtest::ParseOk;

const std::string rssHead = "<rss version=\"2.0\"><channel><title>Flux</title>";
const std::string rssTail = "</channel></rss>";
const std::string jsonHead = R"({"version":"https://jsonfeed.org/version/1.1","items":[)";

std::string rssItems(std::size_t count) {
  std::string out = rssHead;
  for (std::size_t i = 0; i < count; ++i) {
    out += "<item><title>" + std::to_string(i) + "</title></item>";
  }
  return out + rssTail;
}

std::string jsonItems(std::size_t count) {
  std::string out = jsonHead;
  for (std::size_t i = 0; i < count; ++i) {
    out += (i == 0 ? R"({"title":")" : R"(,{"title":")") + std::to_string(i) + "\"}";
  }
  return out + "]}";
}

TEST(ItemCount, TheFirstItemsAreGivenAndTheRestOfTheFeedIsStillRead) {
  for (const std::string& body : {rssItems(feed::maxItems + 5), jsonItems(feed::maxItems + 5)}) {
    SCOPED_TRACE(body.substr(0, 30));
    const std::vector<feed::Item> items = ParseOk(body);
    ASSERT_EQ(items.size(), feed::maxItems);
    EXPECT_EQ(items.front().title, "0");
    EXPECT_EQ(items.back().title, std::to_string(feed::maxItems - 1));
    // Cut after the items that are given, the feed is still a read error.
    const utils::Result<std::vector<feed::Item>> cut = feed::Parse(body.substr(0, body.size() - 10));
    EXPECT_FALSE(cut.ok());
  }
}

struct SizeCase {
  const char* name;
  std::string body;
  const char* error;  // empty: the feed is read
};

std::string tagWithAttributes(std::size_t count) {
  std::string tag = "<enclosure";
  for (std::size_t i = 0; i < count; ++i) {
    tag += " a" + std::to_string(i) + "=\"\"";
  }
  return tag + "/>";
}

TEST(ItemSize, PastTheLimitTheFeedIsTooLarge) {
  // An item counts itself, its title element and text, then one per category element and text.
  const std::size_t categories = (feed::maxItemNodes - 3) / 2;
  const SizeCase cases[] = {
      {"categories up to the limit",
       rssHead + "<item><title>T</title>" + support::Repeated("<category>c</category>", categories) +
           "</item>" + rssTail,
       ""},
      {"one category past the limit",
       rssHead + "<item><title>T</title>" + support::Repeated("<category>c</category>", categories + 1) +
           "</item>" + rssTail,
       "feed too large: line 1: an item holds more than 100000 elements, attributes and texts"},
      {"markup of a description past the limit",
       rssHead + "<item><description>" + support::Repeated("<p>a</p>", feed::maxItemNodes) +
           "</description></item>" + rssTail,
       "feed too large: line 1: an item holds more than 100000 elements, attributes and texts"},
      {"tags up to the limit",
       jsonHead + R"({"tags":[)" + support::Repeated(R"("c",)", feed::maxItemNodes - 3) + R"("c"]}]})", ""},
      {"tags past the limit",
       jsonHead + R"({"tags":[)" + support::Repeated(R"("c",)", feed::maxItemNodes) + R"("c"]}]})",
       "feed too large: an item holds more than 100000 values"},
      // Members that are not read cost nothing.
      {"a member not read",
       jsonHead + R"({"_extension":[)" + support::Repeated("1,", feed::maxItemNodes) + "1]}]}", ""},
      {"a tag of as many attributes as may be",
       rssHead + "<item>" + tagWithAttributes(feed::maxAttributes) + "</item>" + rssTail, ""},
      {"a tag of one attribute more",
       rssHead + "<item>" + tagWithAttributes(feed::maxAttributes + 1) + "</item>" + rssTail,
       "feed too large: a tag holds more than 256 attributes"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const utils::Result<std::vector<feed::Item>> got = feed::Parse(c.body);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got->size(), 1u);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// Read one at a time, items still give what the whole document says: an item inside another
// keeps its place after it, the xml:base of the channel reaches each item, texts and elements
// outside items change nothing.
TEST(Streaming, ItemsReadAsTheyEndGiveWhatTheDocumentSays) {
  const std::vector<feed::Item> nested = ParseOk(
      "<rss><channel xml:base=\"http://www.site.example/actu/\">texte<image><url>i.png</url></image>"
      "<item><title>A</title><item><title>B</title><link>b.html</link></item><link>a.html</link></item>"
      "en plus<!-- un commentaire --><item><title>C</title></item></channel></rss>");
  ASSERT_EQ(nested.size(), 3u);
  EXPECT_EQ(nested[0].title, "A");
  EXPECT_EQ(nested[0].link, "http://www.site.example/actu/a.html");
  EXPECT_EQ(nested[1].title, "B");
  EXPECT_EQ(nested[1].link, "http://www.site.example/actu/b.html");
  EXPECT_EQ(nested[2].title, "C");
  // A comment inside a text leaves the text whole.
  const std::vector<feed::Item> commented =
      ParseOk(rssHead + "<item><title>Le <!-- x --> PSG</title></item>" + rssTail);
  ASSERT_EQ(commented.size(), 1u);
  EXPECT_EQ(commented[0].title, "Le  PSG");
}

TEST(Streaming, AJsonMemberGivenTwiceCountsWithItsLastValue) {
  const std::vector<feed::Item> items = ParseOk(
      R"({"items":[{"title":"old"}],"version":"1.1","items":[{"title":"a","title":"b","tags":["x"],"tags":["y"]}]})");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "b");
  EXPECT_EQ(items[0].categories, std::vector<std::string>{"y"});
  EXPECT_TRUE(ParseOk(R"({"version":"1.1","items":[{"title":"a"}],"items":{"title":"b"}})").empty());
  const utils::Result<std::vector<feed::Item>> noVersion = feed::Parse(R"({"items":[{"title":"a"}]})");
  ASSERT_FALSE(noVersion.ok());
  EXPECT_EQ(noVersion.error().message, "Failed to detect feed type");
}

}  // namespace
