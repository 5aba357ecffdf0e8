// Invalid bytes, NULs, controls and line ends of a page, as texts and attribute values give them.
#include "html/document.hpp"
#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string withNul(const char* before, const char* after) {
  return std::string(before) + '\0' + after;
}

// The text with a NUL for each "#".
std::string nuls(std::string text) {
  std::replace(text.begin(), text.end(), '#', '\0');
  return text;
}

struct BytesCase {
  std::string page;
  const char* selector;
  const char* attribute;  // nullptr: the text of the matches
  std::string expected;
};

void PrintTo(const BytesCase& c, std::ostream* os) {
  *os << c.selector << (c.attribute != nullptr ? std::string(" @") + c.attribute : std::string());
}

class Bytes : public testing::TestWithParam<BytesCase> {};

TEST_P(Bytes, GiveTheTextsThatBrowsersShow) {
  const BytesCase& c = GetParam();
  html::Document doc = html::Document::Parse(c.page).value();
  std::vector<html::Element> found = doc.FindAll(html::Selector(c.selector));
  if (c.attribute == nullptr) {
    EXPECT_EQ(html::Text(found), c.expected);
  } else {
    EXPECT_EQ(html::AttrOfFirst(found, c.attribute), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nul, Bytes,
    testing::Values(
        // Dropped from text in the body, in tables and selects, in <head> and in <frameset>.
        BytesCase{withNul("<p>a", "b</p>"), "p", nullptr, "ab"},
        BytesCase{withNul("<table><tr><td>x</td></tr>a", "b</table>"), "body", nullptr, "abx"},
        BytesCase{withNul("<select><option>a", "b</select>"), "option", nullptr, "ab"},
        BytesCase{withNul("<head>", "<title>t</title></head><p>x</p>"), "html", nullptr, "tx"},
        BytesCase{withNul("<frameset>", " <frame></frameset>"), "frameset", nullptr, " "},
        // A U+FFFD in attribute values, raw text, escapable raw text, foreign content and CDATA.
        BytesCase{withNul("<p title=\"a", "b\">x</p>"), "p", "title", "a" + fffd + "b"},
        BytesCase{withNul("<p title=a", "b>x</p>"), "p", "title", "a" + fffd + "b"},
        BytesCase{withNul("<title>a", "b</title>"), "title", nullptr, "a" + fffd + "b"},
        BytesCase{withNul("<script>a", "b</script>"), "script", nullptr, "a" + fffd + "b"},
        BytesCase{withNul("<style>a", "b</style>"), "style", nullptr, "a" + fffd + "b"},
        BytesCase{withNul("<textarea>a", "b</textarea>"), "textarea", nullptr, "a" + fffd + "b"},
        BytesCase{withNul("<svg><text>a", "b</text></svg>"), "text", nullptr, "a" + fffd + "b"},
        BytesCase{withNul("<svg><text><![CDATA[a", "b]]></text></svg>"), "text", nullptr, "a" + fffd + "b"},
        BytesCase{withNul("<p>&#0;a", "</p>"), "p", nullptr, fffd + "a"},
        BytesCase{withNul("<!--a", "b--><p>x</p>"), "body", nullptr, "x"},
        // Runs of NULs, dropped or replaced one by one, the text around them whole.
        BytesCase{nuls("<p>a##b#c##</p>"), "p", nullptr, "abc"},
        BytesCase{nuls("##Ly##on#>"), "body", nullptr, "Lyon>"},
        BytesCase{nuls("<table><tr><td>##a#b</td></tr>##x###y#</table>"), "body", nullptr, "xyab"},
        BytesCase{nuls("<svg><foreignObject><p>a##b#c</p></foreignObject></svg>"), "p", nullptr, "abc"},
        BytesCase{nuls("<math><mi>a##b#c</mi></math>"), "mi", nullptr, "abc"},
        BytesCase{nuls("<svg><text>a##b#c</text></svg>"), "text", nullptr,
                  "a" + fffd + fffd + "b" + fffd + "c"},
        BytesCase{nuls("<title>##a#b</title>"), "title", nullptr, fffd + fffd + "a" + fffd + "b"},
        BytesCase{nuls("<p title=\"a##b#c\">x</p>"), "p", "title", "a" + fffd + fffd + "b" + fffd + "c"}));

INSTANTIATE_TEST_SUITE_P(
    Invalid, Bytes,
    testing::Values(
        // Each byte that is not valid UTF-8 is one U+FFFD, in text and in attribute values alike.
        BytesCase{"<p>\xFF\xFEz</p>", "p", nullptr, fffd + fffd + "z"},
        BytesCase{"<p>\xE2\x82 \xF0\x9F\x98</p>", "p", nullptr, fffd + fffd + " " + fffd + fffd + fffd},
        BytesCase{"<p>Ly\xE2\x80on</p>", "p", nullptr, "Ly" + fffd + fffd + "on"},
        BytesCase{"<p>\xC0\xAF\xED\xA0\x80</p>", "p", nullptr, fffd + fffd + fffd + fffd + fffd},
        BytesCase{"<p>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</p>", "p", nullptr,
                  "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        BytesCase{"<a href=\"/x\xFF\xC3\">x</a>", "a", "href", "/x" + fffd + fffd},
        BytesCase{"<p class=\"c\xFF\">x</p>", ".c\xEF\xBF\xBD", nullptr, "x"},
        // Controls, C1 controls and non-characters are characters: they stay as they are.
        BytesCase{"<p>a\x01"
                  "b\x0B"
                  "c\x7F"
                  "d\xC2\x85"
                  "e\xEF\xBF\xBE</p>",
                  "p", nullptr,
                  "a\x01"
                  "b\x0B"
                  "c\x7F"
                  "d\xC2\x85"
                  "e\xEF\xBF\xBE"},
        BytesCase{"<p class=t>L\xC2\x92OM</p>", ".t", nullptr, "L\xC2\x92OM"},
        BytesCase{"<p title=\"\x01\">x</p>", "p", "title", "\x01"},
        BytesCase{"<div data-ajax-url=\"/ajax\x01/rounds\">x</div>", "div", "data-ajax-url",
                  "/ajax\x01/rounds"},
        BytesCase{"<p title=\"\xEF\xB7\x90\xC2\x9F\">x</p>", "p", "title", "\xEF\xB7\x90\xC2\x9F"},
        // A character reference to a C1 control gives the character that windows-1252 has there.
        BytesCase{"<p>&#x92;&#133;</p>", "p", nullptr, "\xE2\x80\x99\xE2\x80\xA6"},
        BytesCase{"<p>\ta\fb\xC2\xA0</p>", "p", nullptr, "\ta\fb\xC2\xA0"},
        // Line ends become line feeds; the line feed that opens a <pre> is dropped.
        BytesCase{"<p>a\r\nb\rc</p>", "p", nullptr, "a\nb\nc"},
        BytesCase{"<p title=\"a\r\nb\rc\">x</p>", "p", "title", "a\nb\nc"},
        BytesCase{"<pre>\nx</pre><textarea>\r\ny</textarea>", "body", nullptr, "xy"}));

// Whatever the bytes, every text and attribute value is valid UTF-8 without NUL.
TEST(Bytes, AnyPageGivesCleanTexts) {
  std::string noise;
  for (int round = 0; round < 2; ++round) {
    for (int b = 0; b < 256; ++b) {
      // Without the bytes that would end the element or its attribute value early.
      if (b != '<' && b != '>' && b != '"') {
        noise += static_cast<char>(b);
      }
    }
  }
  struct Place {
    const char* open;
    const char* close;
    const char* selector;
  };
  for (const Place& place :
       {Place{"<p title=\"", "\">x</p>", "p"}, Place{"<p>", "</p>", "p"},
        Place{"<script>", "</script>", "script"}, Place{"<title>", "</title>", "title"},
        Place{"<svg><text><![CDATA[", "]]></text></svg>", "text"}, Place{"<table>", "</table>", "table"},
        Place{"<frameset>", "</frameset>", "frameset"}, Place{"<head>", "</head>", "head"}}) {
    html::Document doc = html::Document::Parse(place.open + noise + place.close).value();
    std::vector<html::Element> found = doc.FindAll(html::Selector(place.selector));
    ASSERT_EQ(found.size(), 1u) << place.open;
    for (const html::Element& e : {found[0], doc.FindAll(html::Selector("html"))[0]}) {
      const std::string text = e.Text();
      EXPECT_EQ(utils::RepairUtf8(text), text) << place.open;
      const std::string title = e.Attr("title").value_or("");
      EXPECT_EQ(utils::RepairUtf8(title), title) << place.open;
    }
  }
}

}  // namespace
