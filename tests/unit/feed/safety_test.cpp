// Hostile and broken feeds: no local file is read, no entity is expanded, memory stays bounded,
// a feed cut short or with mismatched tags gives no item, and the faults that move no text are
// read through.
#include "feed/feed.hpp"
#include "feed/formats.hpp"
#include "feed/xml_input.hpp"
#include "feed/xml_stream.hpp"
#include "feed/xml_tree.hpp"
#include "unit/feed/feed_test_support.hpp"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using feedtest::ParseOk;

// Joins the texts of the items into one string, so that a single search or length check covers
// them together. Optional fields that are not set add nothing.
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

// Every text that an element holds, and every text that the entities it refers to hold, declared
// or loaded: what libxml2 would have read of a file shows in it.
std::string everything(const xmlNode* n) {
  std::string out;
  for (; n != nullptr; n = n->next) {
    // libxml2 lets a reference node share the content of its entity, so the content is skipped
    // here and added once in the branch below.
    if (n->content != nullptr && n->type != XML_ENTITY_REF_NODE) {
      out += reinterpret_cast<const char*>(n->content);
    }
    if (n->type == XML_ENTITY_REF_NODE && n->children != nullptr) {
      // The child of a reference node is the entity's declaration, not an ordinary node, hence the
      // cast. Its text is read from its content and from the nodes parsed out of it.
      const auto* entity = reinterpret_cast<const xmlEntity*>(n->children);
      out += entity->content != nullptr ? reinterpret_cast<const char*>(entity->content) : "";
      out += everything(entity->children);
    } else {
      out += everything(n->children);
    }
  }
  return out;
}

// Stands in for a format's item reader and puts all the text into the title, where allTexts finds
// it. It starts at the children because everything() also walks the siblings of the node it is
// given, and would otherwise run on into the next items.
feed::Item everythingOf(const xmlNode* element) {
  feed::Item item;
  item.title = everything(element->children);
  return item;
}

// Accepts whatever root element comes and compares local names only, so RSS and Atom bodies both
// pass through the same reader.
std::optional<feed::xml::Format> anyRoot(const feed::xml::Name&) {
  return feed::xml::Format{[](const feed::xml::Name& n) { return n.local == "item" || n.local == "entry"; },
                           everythingOf};
}

// Accepts each root like anyRoot, but uses the real RSS item test and reader, so that their
// handling of entities is what gets measured.
std::optional<feed::xml::Format> rssRoot(const feed::xml::Name&) {
  return feed::xml::Format{feed::isRssItem, feed::readRssItem};
}

// Each test gets a fresh folder with a file whose text occurs nowhere in the feeds. Finding that
// text in a result therefore proves that the file was read.
class ExternalEntityTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/feed-xxe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    secret_ = dir_ + "/secret.txt";
    // The temporary stream closes at the end of the statement, so the marker is on disk before a
    // feed is parsed.
    std::ofstream(secret_) << marker;
  }
  void TearDown() override {
    if (HasFailure()) {
      std::printf("kept %s\n", dir_.c_str());
    } else {
      fs::remove_all(dir_);
    }
  }

  static constexpr const char* marker = "MARKER-7f3a9c-local-file";
  std::string dir_;
  std::string secret_;
};

TEST_F(ExternalEntityTest, NoLocalFileIsRead) {
  const std::string url = "file://" + secret_;
  // Asks for the entity in a title, in a description and in an attribute value. It also closes the
  // root, so the RSS bodies below only open it.
  const std::string item =
      "<channel><item><title>a &xxe; b</title><description>&xxe;</description>"
      "<enclosure url=\"&xxe;\"/></item></channel></rss>";
  // The ways to name the file: a general entity, a parameter entity, an external DTD, a plain
  // path, a relative name, an XInclude and an entity in an Atom feed.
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
    // The reference must not cost the feed its item: the document still parses and gives one.
    const std::vector<feed::Item> items = ParseOk(body);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(allTexts(items).find(marker), std::string::npos);
    // A document address beside the secret gives relative references nothing to load either.
    const std::string besideTheSecret = "file://" + dir_ + "/feed.xml";
    const utils::Result<std::vector<feed::Item>> located =
        feed::Parse(body, feed::Origin{"text/xml", besideTheSecret});
    ASSERT_TRUE(located.ok());
    EXPECT_EQ(allTexts(*located).find(marker), std::string::npos);
    // The parser itself, given the DTD that the preparation would have dropped, loads nothing.
    const feed::xml::Streamed raw =
        feed::xml::streamItems(feed::PreparedXml{body, "UTF-8"}, besideTheSecret, anyRoot, feed::maxItems);
    EXPECT_EQ(allTexts(raw.items).find(marker), std::string::npos);
  }
}

// Each entity names the one before it ten times, so the text grows tenfold per level while the DTD
// grows by one line: lol1 stands for 10 copies of lol0, lol2 for 100, and lol10 for ten thousand
// million.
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
  // A bound rather than an exact text, so references may be kept as written or dropped. Expanding
  // even lol2 would go past it.
  EXPECT_LT(allTexts(items).size(), 1000u);
  EXPECT_EQ(items[1].title, "next");

  // Straight into libxml2, DTD kept: our walker expands no declared entity either.
  const feed::xml::Streamed raw =
      feed::xml::streamItems(feed::PreparedXml{body, "UTF-8"}, "", rssRoot, feed::maxItems);
  // An empty result would pass the length check as well, so the document must first count as a
  // feed.
  ASSERT_TRUE(raw.feed);
  EXPECT_LT(allTexts(raw.items).size(), 1000u);
}

// The first item holds 20 MiB of categories, more than its budget, and the second a title of 1
// MiB. Should TextBudget::perItem be raised above 20 MiB, the first item needs more categories, or
// the upper bound proves nothing.
TEST(EntityExpansion, GatheredTextIsBoundedPerItem) {
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  std::string body = "<rss><channel><item>";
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
  // The text that meets the end of the budget may be cut or left out whole, so up to one
  // category's length may be missing from the total, but no more.
  EXPECT_GE(total, feed::xml::TextBudget::perItem - mebibyte.size());
  EXPECT_EQ(items[1].title.size(), mebibyte.size());  // each item has its own budget
}

// rfind with position 0 tests the start of the message only. What follows, the line and the cause,
// differs from one cut to the next.
bool isMalformed(const utils::Result<std::vector<feed::Item>>& got) {
  return !got.ok() && got.error().message.rfind("malformed feed: line ", 0) == 0;
}

// Wherever a transfer cuts a feed after its root element's start tag, nothing of it is read: the
// items before the cut would be stored, and the cut one with them.
TEST(CutFeed, GivesNoItemWhereverItIsCut) {
  struct Source {
    const char* fixture;
    const char* rootStart;
    const char* rootEnd;
  };
  const Source sources[] = {
      {"rss2_extensions.rss", "<rss", "</rss>"},
      {"atom10.atom", "<feed", "</feed>"},
      {"rss1.rdf", "<rdf:RDF", "</rdf:RDF>"},
  };
  for (const Source& s : sources) {
    const std::string full = feedtest::ReadFixture(s.fixture);
    ASSERT_FALSE(ParseOk(full).empty()) << s.fixture;
    // The cuts begin just after the root's start tag. A feed cut earlier fails with another
    // message, "Failed to detect feed type", which IsAReadError checks.
    const std::size_t afterRootStart = full.find('>', full.find(s.rootStart)) + 1;
    const std::size_t rootEnd = full.rfind(s.rootEnd);
    ASSERT_NE(rootEnd, std::string::npos);
    // Tries one position in seven. The bound keeps at least the last ">" of the end tag out of
    // every cut, so no cut is a complete document.
    for (std::size_t cut = afterRootStart; cut < rootEnd + std::string_view(s.rootEnd).size(); cut += 7) {
      SCOPED_TRACE(std::string(s.fixture) + " cut at " + std::to_string(cut));
      const utils::Result<std::vector<feed::Item>> got = feed::Parse(full.substr(0, cut));
      ASSERT_TRUE(isMalformed(got)) << (got.ok() ? std::to_string(got->size()) + " items"
                                                 : got.error().message);
    }
  }
}

// The message is compared in full. Several of them carry libxml2's own wording, so a library
// release that words its errors differently fails these cases without any change in the parser.
struct BrokenCase {
  const char* name;
  std::string body;
  const char* message;
};

const std::string rssHead = "<rss version=\"2.0\"><channel><title>Flux</title>";
// Two complete items that stand before the fault. They must not be given either.
const std::string twoItems =
    "<item><title>Un</title><link>http://www.site.example/actu/1</link></item>"
    "<item><title>Deux</title><link>http://www.site.example/actu/2</link></item>";

// Each gives the error and no item: a field may hold a cut text, or the fields of another item.
TEST(BrokenFeed, IsAReadError) {
  // For a cut document the error names the innermost element still open: after twoItems that is
  // the channel, inside a third link it is the link. For the item left open, the inner item takes
  // the only end tag, so the outer one meets the channel's and the mismatch names these two.
  const BrokenCase cases[] = {
      {"ends inside the third item's link",
       rssHead + twoItems + "<item><title>Trois</title><link>http://www.site.example/act",
       "malformed feed: line 1: the document ends inside element link"},
      {"ends after an item", rssHead + twoItems,
       "malformed feed: line 1: the document ends inside element channel"},
      {"ends inside a cdata section", rssHead + twoItems + "<item><description><![CDATA[<p>Le PSG",
       "malformed feed: line 1: the document ends inside element description"},
      {"ends inside a start tag", rssHead + twoItems + "<item><ti",
       "malformed feed: line 1: Couldn't find end of Start Tag ti"},
      {"ends inside an attribute", rssHead + twoItems + "<item><enclosure url=\"http://www.site.example/i",
       "malformed feed: line 1: AttValue: ' expected"},
      {"ends inside a comment", rssHead + twoItems + "<!-- plus tard",
       "malformed feed: line 1: Comment not terminated"},
      {"an item left open", rssHead + "<item><title>A</title><item><title>B</title></item></channel></rss>",
       "malformed feed: line 1: Opening and ending tag mismatch: item line 1 and channel"},
      {"end tags swapped",
       rssHead + "<item><title>A<link>http://a.example/</title></link></item></channel></rss>",
       "malformed feed: line 1: Opening and ending tag mismatch: link line 1 and title"},
      {"an html element left open in raw markup",
       rssHead + "<item><description><p>a<br></p></description></item></channel></rss>",
       "malformed feed: line 1: Opening and ending tag mismatch: br line 1 and p"},
      {"an atom entry cut",
       "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>A</title></entry><entry><title>B",
       "malformed feed: line 1: the document ends inside element title"},
      {"an attribute without quotes", rssHead + "<item><title lang=fr>A</title></item></channel></rss>",
       "malformed feed: line 1: AttValue: \" or ' expected"},
      {"nesting past the parser's depth",
       rssHead + "<item><title>A</title></item><item>" +
           [] {
             // The parser stops at its depth limit of 256, long before these 100000 tags run out,
             // so the error is the depth and not the missing end tags.
             std::string deep;
             for (int i = 0; i < 100000; ++i) {
               deep += "<a>";
             }
             return deep;
           }(),
       "malformed feed: line 1: Excessive depth in document: 256 use XML_PARSE_HUGE option"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const utils::Result<std::vector<feed::Item>> got = feed::Parse(c.body);
    ASSERT_FALSE(got.ok()) << got->size() << " items";
    EXPECT_EQ(got.error().message, c.message);
  }
  // Cut before the root element has said what it is, and a JSON feed cut anywhere, are no feed.
  const std::string json = feedtest::ReadFixture("jsonfeed11.json");
  // Taking two bytes off the JSON removes the closing brace even when the file ends with a line
  // break.
  for (const std::string& body : {std::string("<rs"), std::string("<?xml version=\"1.0\"?>"),
                                  json.substr(0, json.size() / 2), json.substr(0, json.size() - 2)}) {
    SCOPED_TRACE(body.substr(0, 40));
    const utils::Result<std::vector<feed::Item>> got = feed::Parse(body);
    ASSERT_FALSE(got.ok());
    // No line is named here, unlike in the cases above, because the failure comes before the feed
    // has a type.
    EXPECT_EQ(got.error().message, "Failed to detect feed type");
  }
}

// The title is the text expected after the fault has been read through.
struct ReadThroughCase {
  const char* name;
  std::string body;
  const char* title;
};

// Faults that leave every text where the document wrote it are read through, as before.
TEST(BrokenFeed, FaultsThatMoveNoTextAreReadThrough) {
  // Undefined entities, bare ampersands and stray less-than signs stay as written, while control
  // characters vanish: "a", byte 1, "b", byte 31 gives "ab". That literal is split in two because
  // "\x01b" would be read as one longer hex escape.
  const ReadThroughCase cases[] = {
      {"an undefined entity", rssHead + "<item><title>Caf&eacutx; &nbsp2;</title></item></channel></rss>",
       "Caf&eacutx; &nbsp2;"},
      {"a bare ampersand", rssHead + "<item><title>PSG & OM</title></item></channel></rss>", "PSG & OM"},
      {"a less-than sign that opens no tag", rssHead + "<item><title>a < b <3</title></item></channel></rss>",
       "a < b <3"},
      {"a control character",
       rssHead + "<item><title>a\x01"
                 "b\x1f</title></item></channel></rss>",
       "ab"},
      {"an undeclared namespace prefix",
       rssHead + "<item><title>A</title><content:encoded>x</content:encoded></item></channel></rss>", "A"},
      {"content after the root element",
       rssHead + "<item><title>A</title></item></channel></rss><br /><b>Notice", "A"},
      {"blanks before the declaration",
       "\n  <?xml version=\"1.0\"?>" + rssHead + "<item><title>A</title></item></channel></rss>", "A"},
  };
  // Exactly one item is expected, so the markup after the root element must not add another.
  for (const ReadThroughCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<feed::Item> items = ParseOk(c.body);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, c.title);
  }
}

// A reader that called itself once per bracket would run out of stack on a million of them. The
// text must come back as an ordinary error instead.
TEST(Recovery, DeepJsonNestingIsNoFeed) {
  const std::string deepJson = R"({"version":"1.1","items":)" + std::string(1000000, '[');
  const utils::Result<std::vector<feed::Item>> json = feed::Parse(deepJson);
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().message, "Failed to detect feed type");
}

// The program writes only its own log lines; libxml2 must not print its complaints.
TEST(Recovery, ParserErrorsAreNotPrinted) {
  // Both streams are captured before the first parse, so that a complaint on either one shows.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // This body has faults that fail the feed, the next one only an undeclared prefix, which is read
  // through. Both kinds have to stay silent.
  const utils::Result<std::vector<feed::Item>> got =
      feed::Parse("<rss><channel><item><title>a &undefined; <b></title></i></item><<<&&</rss>");
  const utils::Result<std::vector<feed::Item>> undeclared =
      feed::Parse("<rss><channel><item><dc:title>a</dc:title></item></channel></rss>");
  // The captures end before the expectations, because googletest prints its failures to stdout and
  // they would otherwise land in the captured text.
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(isMalformed(got));
  EXPECT_TRUE(undeclared.ok());
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
}

}  // namespace
