// Relative links: resolved against xml:base and the address the feed came from, so that the
// stored link can be fetched.
#include "feed/feed.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Both the file name and the query matter to the expected links: a relative path replaces
// "actus.xml?format=rss", so "2024/match.html" lands in /flux/, while a link that is only a query
// keeps the file name and replaces just the query, giving /flux/actus.xml?id=9.
const char* const feedUrl = "https://www.club.example/flux/actus.xml?format=rss";

// The attributes are pasted straight after the tag name, so a non-empty value must begin with a
// space. The link is whole markup rather than an address, which lets a case pass CDATA or an
// atom:link; the root declares the atom prefix for the latter.
std::string rssItem(const std::string& itemAttributes, const std::string& link) {
  return "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>Club</title><item" +
         itemAttributes + "><title>Match</title>" + link + "</item></channel></rss>";
}

// Takes attributes at two levels, so that a case can set an xml:base on the feed, on the entry
// within it, or on both. As in rssItem, each must begin with a space.
std::string atomEntry(const std::string& feedAttributes, const std::string& entryAttributes,
                      const std::string& link) {
  return "<feed xmlns=\"http://www.w3.org/2005/Atom\"" + feedAttributes + "><title>Club</title><entry" +
         entryAttributes + "><title>Match</title>" + link + "</entry></feed>";
}

std::string jsonItem(const std::string& url) {
  return R"({"version":"https://jsonfeed.org/version/1.1","title":"Club","items":[{"id":"1","url":")" + url +
         R"(","title":"Match"}]})";
}

// The link is compared byte for byte, so blanks that are expected to survive must stand in it.
struct LinkCase {
  const char* name;
  std::string body;
  const char* url;   // the feed's address, empty for none
  const char* link;  // the item's link as given
};

// Each body gives one item with the case's link.
template <std::size_t N>
void expectLinks(const LinkCase (&cases)[N]) {
  // The ASSERTs return from this helper only, and so end the loop: after a body that does not
  // parse, the later cases of the table are not run. A wrong link lets the loop go on.
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The first field of the origin stays empty, so the address is all that the parser is told
    // about where the feed came from.
    const utils::Result<std::vector<feed::Item>> items = feed::Parse(c.body, feed::Origin{"", c.url});
    ASSERT_TRUE(items.ok()) << items.error().message;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].link, c.link);
  }
}

TEST(Links, RelativeLinksAreResolvedAgainstXmlBaseAndTheFeedsAddress) {
  // Dot segments that climb above the root are dropped: from /flux/, "../../score/./m.html" gives
  // /score/m.html. An absolute link is not tidied in this way and keeps its "/a/../". An empty
  // link stays empty and does not turn into the feed's own address.
  const LinkCase cases[] = {
      {"rss, relative path", rssItem("", "<link>2024/match.html</link>"), feedUrl,
       "https://www.club.example/flux/2024/match.html"},
      {"rss, absolute path", rssItem("", "<link>/match.html?id=4&amp;p=1</link>"), feedUrl,
       "https://www.club.example/match.html?id=4&p=1"},
      {"rss, network path", rssItem("", "<link>//cdn.club.example/m.html</link>"), feedUrl,
       "https://cdn.club.example/m.html"},
      {"rss, dot segments", rssItem("", "<link>../../score/./m.html</link>"), feedUrl,
       "https://www.club.example/score/m.html"},
      {"rss, query only", rssItem("", "<link>?id=9</link>"), feedUrl,
       "https://www.club.example/flux/actus.xml?id=9"},
      {"rss, xml:base on the item", rssItem(" xml:base=\"https://autre.example/a/\"", "<link>m.html</link>"),
       feedUrl, "https://autre.example/a/m.html"},
      {"rss, relative xml:base", rssItem(" xml:base=\"/sport/\"", "<link>m.html</link>"), feedUrl,
       "https://www.club.example/sport/m.html"},
      {"rss, embedded atom link", rssItem("", "<atom:link href=\"m.html\"/>"), feedUrl,
       "https://www.club.example/flux/m.html"},
      {"rss, absolute link as written", rssItem("", "<link>http://h.example/a/../b.html</link>"), feedUrl,
       "http://h.example/a/../b.html"},
      {"rss, no address", rssItem("", "<link>2024/match.html</link>"), "", "2024/match.html"},
      {"rss, empty link", rssItem("", "<link></link>"), feedUrl, ""},
      {"atom, relative href", atomEntry("", "", "<link href=\"m.html\"/>"), feedUrl,
       "https://www.club.example/flux/m.html"},
      {"atom, xml:base on the feed",
       atomEntry(" xml:base=\"http://foot.example/ligue1/\"", "", "<link href=\"m.html\"/>"), feedUrl,
       "http://foot.example/ligue1/m.html"},
      {"atom, xml:base on the entry within the feed's",
       atomEntry(" xml:base=\"http://foot.example/ligue1/\"", " xml:base=\"journee-3/\"",
                 "<link href=\"m.html\"/>"),
       feedUrl, "http://foot.example/ligue1/journee-3/m.html"},
      {"atom, xml:base on the link", atomEntry("", "", "<link xml:base=\"/a/b/\" href=\"../m.html\"/>"),
       feedUrl, "https://www.club.example/a/m.html"},
      {"atom, xml:base without address",
       atomEntry(" xml:base=\"http://foot.example/l1/\"", "", "<link href=\"m.html\"/>"), "",
       "http://foot.example/l1/m.html"},
      {"atom, no address nor base", atomEntry("", "", "<link href=\"m.html\"/>"), "", "m.html"},
      {"json, relative url", jsonItem("/match.html"), feedUrl, "https://www.club.example/match.html"},
      {"json, absolute url", jsonItem("https://h.example/./m.html"), feedUrl, "https://h.example/./m.html"},
      {"json, no address", jsonItem("m.html"), "", "m.html"},
  };
  expectLinks(cases);
}

// The C0 controls and spaces around an address are no part of it: a link with blanks around it is
// as absolute as without them, and stays as the feed wrote it; a relative one is resolved without
// them.
TEST(Links, BlanksAroundALinkDoNotMakeItRelative) {
  // CDATA and JSON strings hand their blanks on, so there the absolute links are expected with
  // them. A link of blanks alone is kept as well, since resolving it as an empty reference would
  // give the address of the feed.
  const LinkCase cases[] = {
      {"rss, absolute in cdata after a blank",
       rssItem("", "<link><![CDATA[ http://www.site.example/actu/1]]></link>"), feedUrl,
       " http://www.site.example/actu/1"},
      {"rss, absolute in cdata between line breaks",
       rssItem("", "<link><![CDATA[\n\thttp://www.site.example/actu/1 \n]]></link>"), feedUrl,
       "\n\thttp://www.site.example/actu/1 \n"},
      {"rss, relative in cdata", rssItem("", "<link><![CDATA[ 2024/match.html ]]></link>"), feedUrl,
       "https://www.club.example/flux/2024/match.html"},
      {"rss, blank cdata", rssItem("", "<link><![CDATA[  ]]></link>"), feedUrl, "  "},
      {"rss, xml:base with blanks",
       rssItem(" xml:base=\" https://autre.example/a/ \"", "<link>m.html</link>"), feedUrl,
       "https://autre.example/a/m.html"},
      // An attribute loses the white space around it, as every XML text outside CDATA does.
      {"atom, absolute href after a blank",
       atomEntry("", "", "<link href=\" http://www.site.example/actu/1\"/>"), feedUrl,
       "http://www.site.example/actu/1"},
      {"atom, relative href between blanks", atomEntry("", "", "<link href=\" m.html \"/>"), feedUrl,
       "https://www.club.example/flux/m.html"},
      {"json, absolute after a blank", jsonItem(" http://www.site.example/actu/1"), feedUrl,
       " http://www.site.example/actu/1"},
      {"json, absolute between controls", jsonItem("\\u0001https://www.site.example/actu/1\\t "), feedUrl,
       "\x01https://www.site.example/actu/1\t "},
      {"json, relative after a blank", jsonItem(" /match.html"), feedUrl,
       "https://www.club.example/match.html"},
  };
  expectLinks(cases);
}

// The base "/photos/" is first resolved against the feed's address, then but.jpg against the
// result. The enclosure with an empty href stays an empty string at its place in the list;
// resolved, it would point at the folder.
TEST(Links, AtomEnclosuresAreResolvedLikeTheLink) {
  const std::string body =
      atomEntry(" xml:base=\"/photos/\"", "",
                "<link rel=\"enclosure\" href=\"but.jpg\"/><link rel=\"enclosure\" href=\"\"/>");
  const utils::Result<std::vector<feed::Item>> items = feed::Parse(body, feed::Origin{"", feedUrl});
  ASSERT_TRUE(items.ok()) << items.error().message;
  ASSERT_EQ(items->size(), 1u);
  // Comparing whole vectors checks the number and the order of the enclosures too.
  EXPECT_EQ((*items)[0].enclosures,
            (std::vector<std::string>{"https://www.club.example/photos/but.jpg", ""}));
}

}  // namespace
