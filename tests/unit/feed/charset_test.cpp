// Character sets, references and broken bytes: every text comes out as valid UTF-8 without NUL.
#include "feed/feed.hpp"
#include "unit/feed/feed_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using feedtest::ParseFixture;
using feedtest::ParseOk;
using feedtest::Texts;
using namespace std::string_literals;

// Steps from lead byte to lead byte and checks that each sequence is complete. "Caf\xE9" fails:
// 0xE9 announces three bytes at index 3, and 3 + 3 exceeds the size of 4.
bool validUtf8WithoutNul(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) {
      return false;
    }
    // The top bits of the lead byte give the length: 110 for two, 1110 for three, 11110 for four.
    // A continuation byte in this place, such as 0x80, gives 0 and is refused.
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

// The title goes in unescaped and without an XML declaration, so callers can pass broken bytes and
// references, and put a declaration or a byte order mark in front.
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
    // U+1F600 lies above U+FFFF, so UTF-16 needs a surrogate pair for it; a decoder that took each
    // unit as a character would fail here.
    EXPECT_EQ(items[0].title, "Équipe \U0001F600");
  }
}

// The little-endian UTF-32 mark FF FE 00 00 starts with the UTF-16 mark FF FE, so the longer mark
// has to be recognised first or the feed would be read as UTF-16.
TEST(Charset, Utf32WithByteOrderMarkInBothOrders) {
  for (const char* name : {"utf32le.xml", "utf32be.xml"}) {
    SCOPED_TRACE(name);
    const std::vector<feed::Item> items = ParseFixture(name);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Équipe \U0001F600");
  }
}

// UTF-16 and UTF-32 text, each unit written in the given width and byte order.
std::string wide(const std::u32string& text, int width, bool littleEndian) {
  std::string out;
  for (const char32_t c : text) {
    std::vector<std::uint32_t> units;
    // UTF-16 splits a character above U+FFFF into two units. For U+1F3C9 the offset is 0xF3C9: its
    // upper bits, 0x3C, give 0xD83C and its lower ten, 0x3C9, give 0xDFC9. Other values pass as a
    // single unit, unchecked.
    if (width == 2 && c > 0xFFFF) {
      units = {0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)};
    } else {
      units = {c};
    }
    for (const std::uint32_t u : units) {
      for (int k = 0; k < width; ++k) {
        // With width 2, little endian shifts by 0 and then 8, big endian by 8 and then 0, so the
        // high byte comes first.
        const int shift = 8 * (littleEndian ? k : width - 1 - k);
        out += static_cast<char>((u >> shift) & 0xFF);
      }
    }
  }
  return out;
}

TEST(Charset, WideTextWithoutMarkIsToldByItsNulBytes) {
  // The leading line feed keeps "<" from being the first character, so a match on an encoded "<"
  // at the start is not enough. The place of the NULs tells the forms apart: the feed opens with
  // 0A 00 3C 00 in little-endian UTF-16, 00 0A 00 3C in big-endian, and 0A 00 00 00 in
  // little-endian UTF-32.
  const std::u32string feed =
      U"\n<rss><channel><item><title>\u00C9t\u00E9 \U0001F3C9 &#233;</title></item></channel></rss>";
  for (const int width : {2, 4}) {
    for (const bool little : {true, false}) {
      SCOPED_TRACE(testing::Message() << width << (little ? " little" : " big"));
      const std::vector<feed::Item> items = ParseOk(wide(feed, width, little));
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0].title, "Été \U0001F3C9 é");
    }
  }
}

TEST(Charset, WideUnitsThatAreNoCharactersAreReplaced) {
  // The two bad units are 0x0000D800, a lone surrogate, and 0x00110000, one past the last code
  // point U+10FFFF. The s suffix is needed because a plain literal turned into a string would end
  // at its first NUL.
  const std::string utf32 = "\xFF\xFE\0\0"s + wide(U"<rss><channel><item><title>a", 4, true) +
                            "\x00\xD8\0\0"s + wide(U"b", 4, true) + "\0\0\x11\0"s +
                            wide(U"c</title></item></channel></rss>", 4, true);
  const std::vector<feed::Item> items = ParseOk(utf32);
  ASSERT_EQ(items.size(), 1u);
  // The literal is split because a hex escape takes every hex digit that follows: "\xBDb" would be
  // read as one oversized escape.
  EXPECT_EQ(items[0].title,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c");
}

// One feed as a server would send it: contentType goes to Origin as the header's value, and title
// is the expected UTF-8 text.
struct ServedCase {
  const char* name;
  const char* contentType;
  std::string body;
  std::string title;
};

std::string rssDeclared(const std::string& declaration, const std::string& title) {
  return declaration + rssWithTitle(title);
}

const std::string latin1Declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const std::string utf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// U+FFFD, the replacement character, in UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

// The order of precedence written in feed.hpp, one case per pair of sources that can disagree.
TEST(Charset, TheServedCharsetTakesItsPlaceInTheOrderOfPrecedence) {
  // The bytes are chosen so that the title shows which source won. "Caf\xC3\xA9" is "Café" as
  // UTF-8 but "CafÃ©" as windows-1252, while "Caf\xE9" is "Café" as windows-1252 and malformed as
  // UTF-8. Likewise 0xA4 and 0xBD are "€" and "œ" only in ISO-8859-15, so that label must not be
  // treated like ISO-8859-1. A UTF-8 header that the bytes contradict gives way to the
  // declaration; with none, the bad byte is replaced.
  const ServedCase cases[] = {
      {"header alone", "text/xml; charset=ISO-8859-1", rssWithTitle("Caf\xE9 \xE0 Li\xE8ge"), "Café à Liège"},
      {"header alone, windows-1252", "application/rss+xml; charset=windows-1252",
       rssWithTitle("\x93"
                    "Bleus\x94 \x80"),
       "“Bleus” €"},
      {"header alone, a set libxml2 decodes", "text/xml; charset=ISO-8859-15", rssWithTitle("\xA4 \xBD"),
       "€ œ"},
      {"header quoted, any case", "text/xml;Charset=\"ISO-8859-1\" ; q=1", rssWithTitle("Caf\xE9"), "Café"},
      {"header over declaration", "text/xml; charset=iso-8859-1", rssDeclared(utf8Declaration, "Caf\xE9"),
       "Café"},
      {"header over declaration, even over UTF-8 bytes", "text/xml; charset=windows-1252",
       rssDeclared(utf8Declaration, "Caf\xC3\xA9"), "CafÃ©"},
      {"header UTF-8 over declaration", "text/xml; charset=utf-8",
       rssDeclared(latin1Declaration, "Caf\xC3\xA9"), "Café"},
      {"header UTF-8 proved false by the bytes", "text/xml; charset=UTF-8",
       rssDeclared(latin1Declaration, "Caf\xE9"), "Café"},
      {"header UTF-8 proved false, nothing else named", "text/xml; charset=UTF-8", rssWithTitle("Caf\xE9"),
       "Caf" + fffd},
      {"header nothing decodes", "text/xml; charset=x-no-such-set", rssDeclared(latin1Declaration, "Caf\xE9"),
       "Café"},
      {"header UTF-16 on text without NUL bytes", "text/xml; charset=utf-16", rssWithTitle("Caf\xC3\xA9"),
       "Café"},
      {"mark over header", "text/xml; charset=ISO-8859-1", "\xEF\xBB\xBF" + rssWithTitle("Caf\xC3\xA9"),
       "Café"},
      {"mark over header and declaration", "text/xml; charset=ISO-8859-1",
       "\xFF\xFE" +
           wide(U"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><item><title>Caf\u00E9"
                U"</title></item></channel></rss>",
                2, true),
       "Café"},
      {"declaration alone", "text/xml", rssDeclared(latin1Declaration, "Caf\xE9"), "Café"},
      {"mark over declaration", "", "\xEF\xBB\xBF" + rssDeclared(latin1Declaration, "Caf\xC3\xA9"), "Café"},
      {"none, UTF-8", "application/rss+xml", rssWithTitle("Caf\xC3\xA9"), "Café"},
      {"none, other bytes", "application/rss+xml", rssWithTitle("Caf\xE9"), "Caf" + fffd},
  };
  for (const ServedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const utils::Result<std::vector<feed::Item>> items = feed::Parse(c.body, feed::Origin{c.contentType, ""});
    ASSERT_TRUE(items.ok()) << items.error().message;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].title, c.title);
  }
}

// JSON is UTF-8 by its own standard: a charset parameter that says otherwise is not followed.
TEST(Charset, AJsonFeedIsUtf8WhateverItsHeaderSays) {
  // The title holds three forms of é: a JSON escape, which the raw literal passes on as six
  // characters, the two UTF-8 bytes, and a lone 0xE9. Following the ISO-8859-1 header would turn
  // the last into é and garble the second; as UTF-8 only the lone byte is replaced.
  const std::string body = R"({"version":"https://jsonfeed.org/version/1.1","items":[{"title":"Caf\u00e9 )"
                           "\xC3\xA9t\xC3\xA9 \xE9\"}]}";
  for (const char* type : {"application/feed+json; charset=ISO-8859-1", "application/json; charset=utf-16",
                           "application/feed+json"}) {
    SCOPED_TRACE(type);
    const utils::Result<std::vector<feed::Item>> items = feed::Parse(body, feed::Origin{type, ""});
    ASSERT_TRUE(items.ok()) << items.error().message;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].title, "Café été " + fffd);
  }
}

TEST(Charset, UndecodableDeclarationFallsBackToUtf8Silently) {
  for (const char* label : {"x-no-such-set", "EBCDIC-US"}) {
    SCOPED_TRACE(label);
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"") + label +
                             "\"?><rss><channel><item><title>Caf\xC3\xA9</title></item></channel></rss>";
    // libxml2 prints its errors to standard error by default, so the capture shows whether the
    // unknown label gets through to it. The captured text is taken before the ASSERT, which could
    // otherwise leave the test with the capture still on.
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
  // Two kinds of repair are told apart. NUL bytes, control characters other than tab, U+FFFE and
  // U+FFFF vanish, whether they come as bytes or, like "&#0;" and "&#1;", as references. Malformed
  // bytes, lone surrogates and numbers past U+10FFFF each leave a U+FFFD; the cut-off E2 82 leaves
  // two, one per byte. The references 55357 and 56832 are 0xD83D and 0xDE00, a pair that joins to
  // U+1F600.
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
    // Checked apart from the expected text, so that a mistake in the table cannot let broken UTF-8
    // through.
    EXPECT_TRUE(validUtf8WithoutNul(items[0].title));
  }
}

// libxml2 drops every later "&amp;" once it has met one syntax error; references are rewritten
// beforehand so that one bad link does not eat the ampersands of the whole feed.
TEST(Charset, AmpersandsSurviveAnEarlierSyntaxError) {
  // The bare "&" before "y=2" is the syntax error. It stands in the first item so that the
  // references of the second come after it.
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
