// Character sets, references and broken bytes: every text comes out as valid UTF-8 without NUL.
#include "feed/feed.hpp"
#include "unit/feed/feed_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using feedtest::ParseFixture;
using feedtest::ParseOk;
using feedtest::Texts;
using namespace std::string_literals;

bool validUtf8WithoutNul(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) {
      return false;
    }
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += len;
  }
  return true;
}

std::string rssWithTitle(const std::string& title) {
  return "<rss version=\"2.0\"><channel><item><title>" + title + "</title></item></channel></rss>";
}

TEST(Charset, Latin1LabelIsReadAsWindows1252) {
  const std::vector<feed::Item> items = ParseFixture("latin1.xml");
  ASSERT_EQ(items.size(), 1u);
  // Bytes 0x93, 0x94 and 0x80 are C1 controls in ISO-8859-1 but quotes and the euro sign in the
  // windows-1252 that such feeds are really written in.
  EXPECT_EQ(items[0].title, "Café à Liège “cité”");
  EXPECT_EQ(items[0].description, "Prix : € 5");
  EXPECT_EQ(items[0].authorName, "Renée");
}

TEST(Charset, Windows1252AndItsNumericReferences) {
  const std::vector<feed::Item> items = ParseFixture("cp1252.xml");
  ASSERT_EQ(items.size(), 1u);
  // "&#150;" is what windows-1252 tools write for an en dash.
  EXPECT_EQ(items[0].title, "“Allez les Bleus” – 20€ – €");
  EXPECT_EQ(items[0].categories, (Texts{"Équipe de France"}));
}

TEST(Charset, OtherDeclaredSetsAreDecodedByLibxml2) {
  const std::vector<feed::Item> items = ParseFixture("latin9.xml");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "€ œ é");
}

TEST(Charset, Utf16WithByteOrderMark) {
  for (const char* name : {"utf16le.xml", "utf16be.xml"}) {
    SCOPED_TRACE(name);
    const std::vector<feed::Item> items = ParseFixture(name);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Équipe \U0001F600");
  }
}

TEST(Charset, UndecodableDeclarationFallsBackToUtf8Silently) {
  for (const char* label : {"x-no-such-set", "EBCDIC-US"}) {
    SCOPED_TRACE(label);
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"") + label +
                             "\"?><rss><channel><item><title>Caf\xC3\xA9</title></item></channel></rss>";
    testing::internal::CaptureStderr();
    const std::vector<feed::Item> items = ParseOk(body);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Café");
  }
}

struct RepairCase {
  const char* name;
  std::string title;     // as written in a UTF-8 feed
  std::string expected;  // the title we give
};

TEST(Charset, BrokenBytesAndReferencesAreRepaired) {
  const RepairCase cases[] = {
      // One stray byte must not turn the rest of the feed into Latin-1 mojibake.
      {"invalid byte", "Caf\xE9 puis \xC3\xA9t\xC3\xA9", "Caf\xEF\xBF\xBD puis été"},
      {"truncated sequence", "fin \xE2\x82", "fin \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"nul bytes", "avant\0apr\0\xC3\xA8s"s, "avantaprès"},
      {"control characters",
       "a\x01"
       "b\x1F"
       "c\td",
       "abc\td"},
      {"nonsense characters", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
      {"surrogate pair references", "&#55357;&#56832; &#xD83D;", "\U0001F600 \xEF\xBF\xBD"},
      {"forbidden references", "a&#0;b&#1;c&#x110000;d",
       "abc\xEF\xBF\xBD"
       "d"},
      {"html entities", "&nbsp;&eacute;&Eacute;&hellip;&euro;",
       "\xC2\xA0"
       "éÉ…€"},
      {"unknown entity kept as text", "&copyx; &amp;", "&copyx; &"},
      {"bare ampersands", "Tom & Jerry &&; &#;", "Tom & Jerry &&; &#;"},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<feed::Item> items = ParseOk(rssWithTitle(c.title));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, c.expected);
    EXPECT_TRUE(validUtf8WithoutNul(items[0].title));
  }
}

// libxml2 drops every later "&amp;" once it has met one syntax error; references are rewritten
// beforehand so that one bad link does not eat the ampersands of the whole feed.
TEST(Charset, AmpersandsSurviveAnEarlierSyntaxError) {
  const std::string body =
      "<rss><channel>"
      "<item><link>https://a.example/?x=1&y=2</link><title>Un &eacute;t&eacute;</title></item>"
      "<item><title>Tom &amp; Jerry &lt;3</title><category>A &amp; B</category></item>"
      "</channel></rss>";
  const std::vector<feed::Item> items = ParseOk(body);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].link, "https://a.example/?x=1&y=2");
  EXPECT_EQ(items[0].title, "Un été");
  EXPECT_EQ(items[1].title, "Tom & Jerry <3");
  EXPECT_EQ(items[1].categories, (Texts{"A & B"}));
}

TEST(Charset, JsonStringsAreRepaired) {
  const std::string body = std::string(R"({"version":"1.1","items":[{"title":"Caf)") + "\xE9" +
                           R"( \u0000fin","tags":["\u00e9t\u00e9"]}]})";
  const std::vector<feed::Item> items = ParseOk(body);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "Caf\xEF\xBF\xBD fin");
  EXPECT_EQ(items[0].categories, (Texts{"été"}));
}

}  // namespace
