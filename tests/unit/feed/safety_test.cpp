// Hostile and broken feeds: no local file is read, no entity is expanded, memory stays bounded,
// and a cut feed gives what it holds.
#include "feed/feed.hpp"
#include "feed/xml_input.hpp"
#include "feed/xml_tree.hpp"
#include "unit/feed/feed_test_support.hpp"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using feedtest::ParseOk;

// The tests parse feeds that are malicious, oversized, cut short or malformed, and check what
// comes out as items. Entity tests join the strings of the items into one, so that a single search
// or size check covers them, then repeat the check on the libxml2 tree, where the DTD is still
// present. The recovery tests check that complete items survive damage, that order is kept and
// that nothing is printed. File access is tested with a temporary file whose content must not turn
// up in any result.
std::string allTexts(const std::vector<feed::Item>& items) {
  std::string all;
  for (const feed::Item& i : items) {
    all += i.title + i.description + i.link + i.authorName.value_or("") + i.imageUrl.value_or("");
    for (const std::string& s : i.categories) {
      all += s;
    }
    for (const std::string& s : i.enclosures) {
      all += s;
    }
  }
  return all;
}

// The whole tree as libxml2 holds it, entity declarations included.
std::string serialised(const feed::xml::Doc& doc) {
  // libxml2 allocates this buffer and the caller owns it, so it is copied into the string before
  // xmlFree releases it.
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc.get(), &mem, &size);
  std::string out(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
  xmlFree(mem);
  return out;
}

// Gives each test its own directory with one readable file, so a parser that did follow a
// reference would find something to load.
class ExternalEntityTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/feed-xxe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    secret_ = dir_ + "/secret.txt";
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // parse starts.
    std::ofstream(secret_) << marker;
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed; dir_ may then be empty, and this branch keeps it away
    // from remove_all.
    if (HasFailure()) {
      std::printf("kept %s\n", dir_.c_str());
    } else {
      fs::remove_all(dir_);
    }
  }

  // The tests look for the file's content and not its path, because the path is part of the feeds
  // themselves and may legitimately show up in the output.
  static constexpr const char* marker = "MARKER-7f3a9c-local-file";
  std::string dir_;
  std::string secret_;
};

TEST_F(ExternalEntityTest, NoLocalFileIsRead) {
  const std::string url = "file://" + secret_;
  const std::string item =
      "<channel><item><title>a &xxe; b</title><description>&xxe;</description>"
      "<enclosure url=\"&xxe;\"/></item></channel></rss>";
  // The ways in are an external entity given by URL, by absolute path and by relative name, a
  // parameter entity, an external DTD, an XInclude and an entity in an Atom feed.
  const std::vector<std::string> bodies = {
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY xxe SYSTEM \"" + url + "\">]><rss>" + item,
      "<!DOCTYPE rss [<!ENTITY % pe SYSTEM \"" + url + "\"> %pe; <!ENTITY xxe \"%pe;\">]><rss>" + item,
      "<!DOCTYPE rss SYSTEM \"" + url + "\"><rss>" + item,
      "<!DOCTYPE rss [<!ENTITY xxe SYSTEM \"" + secret_ + "\">]><rss>" + item,
      "<!DOCTYPE rss [<!ENTITY xxe SYSTEM \"secret.txt\">]><rss>" + item,
      "<rss xmlns:xi=\"http://www.w3.org/2001/XInclude\"><channel><item><title><xi:include href=\"" + url +
          "\" parse=\"text\"/></title></item></channel></rss>",
      "<!DOCTYPE feed [<!ENTITY xxe SYSTEM \"" + url +
          "\">]><feed xmlns=\"http://www.w3.org/2005/Atom\">"
          "<entry><title>&xxe;</title><link href=\"&xxe;\"/></entry></feed>",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const std::vector<feed::Item> items = ParseOk(body);
    // Exactly one item shows that the feed was really parsed; a rejected feed would pass the
    // marker check without proving anything.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(allTexts(items).find(marker), std::string::npos);
    // A document address beside the secret gives relative references nothing to load either.
    const std::string besideTheSecret = "file://" + dir_ + "/feed.xml";
    // With this address, the relative "secret.txt" of one body would resolve to the real file.
    const utils::Result<std::vector<feed::Item>> located =
        feed::Parse(body, feed::Origin{"text/xml", besideTheSecret});
    ASSERT_TRUE(located.ok());
    EXPECT_EQ(allTexts(*located).find(marker), std::string::npos);
    // The parser itself, given the DTD that the preparation would have dropped, loads nothing.
    const feed::xml::Doc doc = feed::xml::readDocument(feed::PreparedXml{body, "UTF-8"}, besideTheSecret);
    ASSERT_TRUE(doc);
    // Content loaded for an entity could sit in its declaration without reaching an item, so the
    // whole tree is searched.
    EXPECT_EQ(serialised(doc).find(marker), std::string::npos);
  }
}

// Each level refers ten times to the one below: lol1 stands for 10 copies of lol0, lol2 for 100,
// and lol10 for ten billion. The result is only the DOCTYPE, to which the caller adds the root
// element.
std::string laughs(int levels) {
  std::string dtd = "<!DOCTYPE rss [<!ENTITY lol0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= levels; ++i) {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) {
      dtd += "&lol" + std::to_string(i - 1) + ";";
    }
    dtd += "\">";
  }
  return dtd + "]>";
}

TEST(EntityExpansion, BombsStayUnexpanded) {
  const std::string body =
      laughs(10) +
      "<rss><channel><item><title>&lol10;</title><link href=\"&lol10;\"/>"
      "<category>&lol9;&lol9;</category></item><item><title>next</title></item></channel></rss>";
  const std::vector<feed::Item> items = ParseOk(body);
  ASSERT_EQ(items.size(), 2u);
  // The bound leaves room for short leftovers but not for even a few levels of expansion.
  EXPECT_LT(allTexts(items).size(), 1000u);
  EXPECT_EQ(items[1].title, "next");

  // Straight into libxml2, DTD kept: our walker expands no declared entity either.
  const feed::xml::Doc doc = feed::xml::readDocument(feed::PreparedXml{body, "UTF-8"}, "");
  ASSERT_TRUE(doc);
  feed::xml::TextBudget budget;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  ASSERT_NE(root, nullptr);
  EXPECT_LT(feed::xml::text(root, budget).size(), 1000u);
}

TEST(EntityExpansion, GatheredTextIsBoundedPerItem) {
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  std::string body = "<rss><channel><item>";
  // Twenty categories of 1 MiB are meant to exceed what one item may gather.
  for (int i = 0; i < 20; ++i) {
    body += "<category>" + mebibyte + "</category>";
  }
  body += "</item><item><title>" + mebibyte + "</title></item></channel></rss>";
  const std::vector<feed::Item> items = ParseOk(body);
  ASSERT_EQ(items.size(), 2u);
  std::size_t total = 0;
  for (const std::string& c : items[0].categories) {
    total += c.size();
  }
  EXPECT_LE(total, feed::xml::TextBudget::perItem);
  // The lower bound shows that the budget is actually used; it tolerates the loss of up to one
  // category's length at the limit.
  EXPECT_GE(total, feed::xml::TextBudget::perItem - mebibyte.size());
  EXPECT_EQ(items[1].title.size(), mebibyte.size());  // each item has its own budget
}

TEST(Recovery, TruncatedFeedsGiveTheItemsBeforeTheCut) {
  struct Source {
    const char* fixture;
    const char* endOfFirst;
    const char* firstTitle;
  };
  const Source sources[] = {
      {"rss2_extensions.rss", "</item>", "Le PSG & l’OM : 2–1"},
      {"atom10.atom", "</entry>", "<b>But</b> de Mbappé"},
  };
  for (const Source& s : sources) {
    const std::string full = feedtest::ReadFixture(s.fixture);
    const std::size_t firstEnd = full.find(s.endOfFirst);
    // Without this check, a missing end tag would make firstEnd + 8 wrap around to 7, and the loop
    // would expect an item from almost every cut.
    ASSERT_NE(firstEnd, std::string::npos);
    // Cuts start at the empty document and fall inside tags, text and attributes alike. For early
    // cuts the only demand is that the parse returns.
    for (std::size_t cut = 0; cut < full.size(); cut += 17) {
      SCOPED_TRACE(std::string(s.fixture) + " cut at " + std::to_string(cut));
      const utils::Result<std::vector<feed::Item>> got = feed::Parse(full.substr(0, cut));
      // "</entry>" has 8 characters and "</item>" 7, so beyond this point the first item is
      // complete in both fixtures.
      if (cut > firstEnd + 8) {
        ASSERT_TRUE(got.ok()) << got.error().message;
        ASSERT_FALSE(got->empty());
        EXPECT_EQ((*got)[0].title, s.firstTitle);
      }
    }
  }
  const std::string json = feedtest::ReadFixture("jsonfeed11.json");
  // Unlike cut XML, cut JSON gives no partial items: the parse fails as a whole.
  const utils::Result<std::vector<feed::Item>> cutJson = feed::Parse(json.substr(0, json.size() / 2));
  ASSERT_FALSE(cutJson.ok());
  EXPECT_EQ(cutJson.error().message, "Failed to detect feed type");
}

TEST(Recovery, UnclosedItemsKeepDocumentOrder) {
  // The only "</item>" closes B, so A is still open when C begins, and both end up nested in A.
  // They must still come out as separate items.
  const std::vector<feed::Item> items = ParseOk(
      "<rss><channel><item><title>A</title><item><title>B</title></item>"
      "<item><title>C</title><link>https://c.example/</link></channel></rss>");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "A");  // not the title of the item nested in it
  EXPECT_EQ(items[1].title, "B");
  EXPECT_EQ(items[2].title, "C");
  EXPECT_EQ(items[2].link, "https://c.example/");
}

TEST(Recovery, DeepNestingEndsCleanly) {
  // The complete item comes before the nesting, so it must survive whatever becomes of the 100000
  // open elements.
  std::string deepXml = "<rss><channel><item><title>kept</title></item><item>";
  for (int i = 0; i < 100000; ++i) {
    deepXml += "<a>";
  }
  const utils::Result<std::vector<feed::Item>> xml = feed::Parse(deepXml);
  ASSERT_TRUE(xml.ok()) << xml.error().message;
  ASSERT_FALSE(xml->empty());
  EXPECT_EQ((*xml)[0].title, "kept");

  // A million open brackets would exhaust the stack of a parser that recursed without a limit; an
  // ordinary error is expected.
  const std::string deepJson = R"({"version":"1.1","items":)" + std::string(1000000, '[');
  const utils::Result<std::vector<feed::Item>> json = feed::Parse(deepJson);
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().message, "Failed to detect feed type");
}

// The program writes only its own log lines; libxml2 must not print its complaints.
TEST(Recovery, ParserErrorsAreNotPrinted) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const utils::Result<std::vector<feed::Item>> got =
      feed::Parse("<rss><channel><item><title>a &undefined; <b></title></i></item><<<&&</rss>");
  // Both captures end before the first expectation, so that failure messages reach the real
  // output.
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
}

}  // namespace
