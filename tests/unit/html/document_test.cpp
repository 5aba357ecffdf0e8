/*
 * Parses small pages and checks which elements selectors find, which texts and attribute values
 * come back, and how the doctype changes both the matching and the tree. Many of the tests are
 * tables of rows: a row's page goes through Document::Parse and FindAll, and the matches are then
 * reduced to one string by keys() or html::Text, or are counted. One shared page is parsed with
 * and without a doctype, so that each selector of the first table is tried in both modes. The
 * later tests turn to documents that are moved, parsed one after another or on several threads,
 * and to a very deep page handled on a small stack.
 */
#include "html/document.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every element worth finding carries data-k, so that a match list reads as "d1 p1 ...".
constexpr const char* body = R"(<html><head><title>t</title></head><body>
<div id="main" class="wrap outer" data-k="d1">
  <h2 class="storyfull__teaser" data-k="h1">Teaser <b data-k="b1">bold</b></h2>
  <div class="wrap" data-k="d2">
    <p class="x" data-k="p1">one</p>
    <div class="inner" data-k="d3"><p data-k="p2">two</p><span class="x y" data-k="s1">three</span></div>
  </div>
  <p class="X" data-k="p3">four</p>
</div>
<section class="	a	b
c" id="c" data-k="sec"></section>
<my-widget class="w" data-k="w1"><p data-k="p4"></p></my-widget>
</body></html>)";

// Differs from quirksPage() in the doctype alone, so a selector that gives different keys for the
// two pages can owe it only to the mode.
std::string standardsPage() {
  return std::string("<!DOCTYPE html>") + body;
}
std::string quirksPage() {
  return body;
}

// Joins the data-k values in the order of the list, so that one string comparison checks the
// number, the order and the uniqueness of the matches. An empty list gives "", and an element
// without data-k shows up as "?" instead of vanishing.
std::string keys(const std::vector<html::Element>& found) {
  std::string out;
  for (const html::Element& e : found) {
    // The space goes in front of every key but the first: d1 and d2 give "d1 d2", with nothing
    // trailing.
    out += (out.empty() ? "" : " ") + e.Attr("data-k").value_or("?");
  }
  return out;
}

// Both key lists are written as keys() builds them, and "" means that nothing may match.
struct MatchCase {
  const char* selector;
  const char* standards;  // keys matched in a standards-mode page
  const char* quirks;     // keys matched when the same page lacks a doctype
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.selector;
}

class Matching : public testing::TestWithParam<MatchCase> {};

TEST_P(Matching, FindsEachMatchOnceInDocumentOrder) {
  const MatchCase& c = GetParam();
  // One selector serves both documents, so whether case counts has to come from the document
  // searched and not from the compiled selector.
  html::Selector sel(c.selector);
  // The parsed result is a temporary that lives to the end of the whole expression, so keys()
  // reads the elements while their document still exists.
  EXPECT_EQ(keys(html::Document::Parse(standardsPage()).value().FindAll(sel)), c.standards);
  EXPECT_EQ(keys(html::Document::Parse(quirksPage()).value().FindAll(sel)), c.quirks);
}

// Where the two columns differ, it is by the case of a class or id: ".x" also takes p3, whose
// class is "X", only without a doctype, and "#MAIN" finds d1 only there. "div div p" leaves out
// p3, which has a single div above it, and gives p2 once although three divs above it satisfy the
// selector in several ways. In ".\\77 rap" the CSS escape 77 is the hexadecimal code of "w" and
// the space ends it, so it reads as ".wrap". The section's class list is split at tabs and a line
// feed.
INSTANTIATE_TEST_SUITE_P(
    Table, Matching,
    testing::Values(MatchCase{"p", "p1 p2 p3 p4", "p1 p2 p3 p4"},
                    MatchCase{"P", "p1 p2 p3 p4", "p1 p2 p3 p4"}, MatchCase{"div", "d1 d2 d3", "d1 d2 d3"},
                    MatchCase{"h3", "", ""}, MatchCase{".wrap", "d1 d2", "d1 d2"},
                    MatchCase{"div.wrap", "d1 d2", "d1 d2"}, MatchCase{"p.wrap", "", ""},
                    MatchCase{".x", "p1 s1", "p1 s1 p3"}, MatchCase{".X", "p3", "p1 s1 p3"},
                    MatchCase{".x.y", "s1", "s1"}, MatchCase{".y.x", "s1", "s1"}, MatchCase{".x.z", "", ""},
                    MatchCase{"#main", "d1", "d1"}, MatchCase{"#MAIN", "", "d1"}, MatchCase{"#mai", "", ""},
                    MatchCase{"div#main.outer.wrap", "d1", "d1"}, MatchCase{"#main.inner", "", ""},
                    MatchCase{"#main#main", "d1", "d1"}, MatchCase{"#main#c", "", ""},
                    MatchCase{"#c.a.b.c", "sec", "sec"}, MatchCase{"section.b", "sec", "sec"},
                    MatchCase{".\\77 rap", "d1 d2", "d1 d2"}, MatchCase{"  p.x  ", "p1", "p1 p3"},
                    MatchCase{".wrap p", "p1 p2 p3", "p1 p2 p3"}, MatchCase{"div p", "p1 p2 p3", "p1 p2 p3"},
                    MatchCase{"div div p", "p1 p2", "p1 p2"}, MatchCase{".wrap .wrap p", "p1 p2", "p1 p2"},
                    MatchCase{"div div div div", "", ""}, MatchCase{"div div", "d2 d3", "d2 d3"},
                    MatchCase{".inner .wrap p", "", ""}, MatchCase{"body div.inner span.x", "s1", "s1"},
                    MatchCase{"html body #main .x", "p1 s1", "p1 s1 p3"},
                    MatchCase{"h2.storyfull__teaser b", "b1", "b1"}, MatchCase{"my-widget", "w1", "w1"},
                    MatchCase{"MY-WIDGET.w p", "p4", "p4"}, MatchCase{"my-widge", "", ""},
                    MatchCase{"#main my-widget", "", ""}));

// The element a search starts from is never among the results, but it and its own ancestors may
// satisfy the left parts of the selector.
TEST(ElementFindAll, SearchesDescendantsOnlyButMatchesAncestorsAbove) {
  html::Document doc = html::Document::Parse(standardsPage()).value();
  std::vector<html::Element> d2 = doc.FindAll(html::Selector("div.wrap div"));
  // Stops the test here if the list is wrong, since the lines below index its first two elements.
  ASSERT_EQ(keys(d2), "d2 d3");
  EXPECT_EQ(keys(d2[0].FindAll(html::Selector("div"))), "d3");
  // d2 has the class itself and holds no other element with it, so the result is empty.
  EXPECT_EQ(keys(d2[0].FindAll(html::Selector(".wrap"))), "");
  EXPECT_EQ(keys(d2[0].FindAll(html::Selector(".wrap p"))), "p1 p2");
  // Starts at d3: "#main" is matched by d1 above it and ".inner" by d3 itself, and only p2 lies
  // inside.
  EXPECT_EQ(keys(d2[1].FindAll(html::Selector("#main .inner p"))), "p2");
  EXPECT_EQ(keys(d2[1].FindAll(html::Selector(".x"))), "s1");
}

// A search that starts at an element must still follow the mode of its document: ".X" finds the
// classes "x", "x y" and "X".
TEST(ElementFindAll, QuirksModeReachesElementQueries) {
  html::Document doc = html::Document::Parse(quirksPage()).value();
  std::vector<html::Element> main = doc.FindAll(html::Selector("#main"));
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(keys(main[0].FindAll(html::Selector(".X"))), "p1 s1 p3");
}

TEST(DocumentEach, GivesPositionsFromZero) {
  html::Document doc = html::Document::Parse(standardsPage()).value();
  std::string seen;
  // The index counts the matches, not the places of the elements in the page. Index and key are
  // written side by side, so a wrong order of calls shows as well as a wrong number.
  doc.Each(html::Selector(".wrap p"), [&seen](std::size_t i, const html::Element& e) {
    seen += std::to_string(i) + e.Attr("data-k").value() + " ";
  });
  EXPECT_EQ(seen, "0p1 1p2 2p3 ");
}

struct TextCase {
  const char* page;
  const char* selector;
  const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.page;
}

class TextOfSet : public testing::TestWithParam<TextCase> {};

TEST_P(TextOfSet, RunsTheTextsTogether) {
  const TextCase& c = GetParam();
  html::Document doc = html::Document::Parse(c.page).value();
  EXPECT_EQ(html::Text(doc.FindAll(html::Selector(c.selector))), c.text);
}

// Nothing is put between the texts of separate matches, and white space inside them is kept: the
// table row gives two spaces before "a" and two after it, one for each gap between its tags. A
// CDATA section is text inside svg but a comment in ordinary HTML, hence "x<y" in one row and "ab"
// in the other. The spaces that open the page with "-<td>" come before the body exists and are
// dropped, while those after the ignored tag stay.
INSTANTIATE_TEST_SUITE_P(Table, TextOfSet,
                         testing::Values(TextCase{"<p>one</p><div><p>two</p></div><p>three</p>", "p",
                                                  "onetwothree"},
                                         TextCase{"<h2>Te<b>as</b>er <i>x</i></h2>", "h2", "Teaser x"},
                                         TextCase{"<div class=t> <b>a</b>\n<b>b</b> </div>", ".t", " a\nb "},
                                         TextCase{"<p>a<!-- note -->b</p>", "p", "ab"},
                                         TextCase{"<p>caf&eacute; &amp; &lt;tea&gt;&nbsp;!</p>", "p",
                                                  "caf\xC3\xA9 & <tea>\xC2\xA0!"},
                                         TextCase{"<svg><text><![CDATA[x<y]]></text></svg>", "text", "x<y"},
                                         TextCase{"<p>\xFF\xFEz</p>", "p", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
                                         TextCase{"<div><p>nested <p>closed</div>", "div", "nested closed"},
                                         TextCase{"<my-widget>a</other>b</my-widget>c", "my-widget", "ab"},
                                         TextCase{"<p>a<![CDATA[x]]>b</p>", "p", "ab"},
                                         TextCase{"<table> <tr> <td>a</td> </tr> </table>", "table", "  a  "},
                                         TextCase{"<ul>\n <li>a</li>\n</ul>", "ul", "\n a\n"},
                                         // Two texts around an ignored tag become one.
                                         TextCase{"           -<td>   en dire", "body", "-   en dire"},
                                         TextCase{"<p>x</p>", "h1", ""}));

struct DoctypeCase {
  const char* doctype;
  // True only for full quirks mode. A doctype that gives limited quirks is listed as false,
  // because neither of the effects tested here appears in it.
  bool quirks;
};

void PrintTo(const DoctypeCase& c, std::ostream* os) {
  *os << c.doctype;
}

// Two tests run on this fixture, so every doctype row is checked both for how names compare and
// for how the tree is built.
class Doctypes : public testing::TestWithParam<DoctypeCase> {};

TEST_P(Doctypes, DecideWhetherClassesAndIdsIgnoreCase) {
  const DoctypeCase& c = GetParam();
  html::Document doc = html::Document::Parse(std::string(c.doctype) + "<p class=Cls id=Ident>x</p>").value();
  EXPECT_EQ(doc.FindAll(html::Selector(".cls")).size(), c.quirks ? 1u : 0u);
  EXPECT_EQ(doc.FindAll(html::Selector("#IDENT")).size(), c.quirks ? 1u : 0u);
  // The exact spelling matches in either mode. This shows that the paragraph is there, so that a
  // count of 0 above means a difference in case and not a missing element.
  EXPECT_EQ(doc.FindAll(html::Selector("p.Cls#Ident")).size(), 1u);
}

TEST_P(Doctypes, DecideTheTreeAsItIsBuilt) {
  // Only outside quirks mode does a table close the paragraph it opens in.
  const DoctypeCase& c = GetParam();
  html::Document doc =
      html::Document::Parse(std::string(c.doctype) +
                            "<p class=s>Avant <table><tr><td>1-0</td></tr></table> apr\xC3\xA8s</p>")
          .value();
  // With the doctype's quirks off, the table closes the paragraph after "Avant ", and the cell and
  // the last word land outside it. The late </p> then makes an empty paragraph without the class,
  // which "p.s" does not find. In quirks mode the table stays inside, and all three texts are
  // read.
  EXPECT_EQ(html::Text(doc.FindAll(html::Selector("p.s"))), c.quirks ? "Avant 1-0 apr\xC3\xA8s" : "Avant ");
}

// A doctype gets here by being absent, by a name other than html, by a missing or malformed
// identifier, or by a known old identifier, compared without case. HTML 4.01 Transitional belongs
// here only without a system identifier; with one it stands in the table below.
INSTANTIATE_TEST_SUITE_P(
    Quirks, Doctypes,
    testing::Values(
        DoctypeCase{"", true}, DoctypeCase{"<!DOCTYPE>", true}, DoctypeCase{"<!DOCTYPE foo>", true},
        DoctypeCase{"<!DOCTYPE html PUBLIC>", true}, DoctypeCase{"<!DOCTYPE html SYSTEM>", true},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"x\" junk>", true},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", true},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">", true},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", true},
        DoctypeCase{"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">", true},
        DoctypeCase{"<!-- avant --> <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">", true},
        DoctypeCase{"<!DOCTYPE foo PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
                    true},
        // A byte-order mark is no text: the doctype behind it counts; alone, it leaves a page
        // without doctype.
        DoctypeCase{"\xEF\xBB\xBF<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", true},
        DoctypeCase{"\xEF\xBB\xBF", true},
        // A second one is a character before the doctype.
        DoctypeCase{"\xEF\xBB\xBF\xEF\xBB\xBF<!DOCTYPE html>", true},
        DoctypeCase{"<!doctype html public '-//ietf//dtd html//en'>", true},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" "
                    "\"http://www.w3.org/TR/REC-html40/loose.dtd\">",
                    true},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"html\">", true},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//\">", true},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-/W3C/DTD HTML 4.0 Transitional/EN\">", true},
        DoctypeCase{"<!DOCTYPE html SYSTEM "
                    "\"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">",
                    true}));

// Near misses of the rows above: "HTMLx" and the Strict 3.0 identifier with a trailing "x" no
// longer equal an identifier that must match whole. Junk after a system identifier does not bring
// quirks mode, whereas junk after a public one does.
INSTANTIATE_TEST_SUITE_P(
    Standards, Doctypes,
    testing::Values(
        DoctypeCase{"<!DOCTYPE html>", false}, DoctypeCase{"<!doctype HTML>", false},
        DoctypeCase{"\xEF\xBB\xBF<!DOCTYPE html>", false},
        DoctypeCase{"<!-- avant -->\n<!DOCTYPE html>", false},
        DoctypeCase{"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", false},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                    "\"http://www.w3.org/TR/html4/strict.dtd\">",
                    false},
        // Limited quirks compare classes with their case.
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                    "\"http://www.w3.org/TR/html4/loose.dtd\">",
                    false},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
                    false},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"HTMLx\">", false},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//x\">", false},
        DoctypeCase{"<!DOCTYPE html PUBLIC \"\" \"\">", false},
        DoctypeCase{"<!DOCTYPE html SYSTEM \"s\" junk>", false},
        // Only the first doctype counts.
        DoctypeCase{"<!DOCTYPE html><!DOCTYPE html PUBLIC \"HTML\">", false},
        DoctypeCase{"<!DOCTYPE html><!-- x --><!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">", false}));

// The parser restores the mixed case of SVG names such as clipPath, so a lower-case selector
// cannot be compared with them byte by byte. The third query also crosses from SVG elements to an
// HTML paragraph within one selector.
TEST(ElementNames, MatchWithoutCaseInEveryNamespace) {
  html::Document doc =
      html::Document::Parse(
          "<!DOCTYPE html><svg><clipPath data-k=c></clipPath><foreignObject data-k=f><p data-k=in>x</p>"
          "</foreignObject></svg><math><mi data-k=m>y</mi></math>")
          .value();
  EXPECT_EQ(keys(doc.FindAll(html::Selector("clippath"))), "c");
  EXPECT_EQ(keys(doc.FindAll(html::Selector("CLIPPATH"))), "c");
  EXPECT_EQ(keys(doc.FindAll(html::Selector("svg foreignobject p"))), "in");
  EXPECT_EQ(keys(doc.FindAll(html::Selector("math mi"))), "m");
}

// The same two selectors are run on both documents. The second one meets x-b before x-a and the
// first has no x-b at all, so anything a selector kept from one document could surface as a wrong
// text or count in the other.
TEST(ElementNames, UnknownToTheParserAreLookedUpInEachDocument) {
  html::Document first = html::Document::Parse("<x-a>1</x-a>").value();
  html::Document second = html::Document::Parse("<x-b>2</x-b><x-a>3</x-a>").value();
  const html::Selector a("x-a");
  const html::Selector b("x-b");
  EXPECT_EQ(html::Text(first.FindAll(a)), "1");
  EXPECT_EQ(first.FindAll(b).size(), 0u);
  EXPECT_EQ(html::Text(second.FindAll(a)), "3");
  EXPECT_EQ(html::Text(second.FindAll(b)), "2");
}

struct CutCase {
  const char* page;  // a body that ends inside a tag, or right after a "<"
  const char* selector;
  std::size_t matches;
  // The text of the whole body, not of the matches: the title row has one match but an empty text,
  // since the title lies in the head.
  const char* text;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.page;
}

class CutPages : public testing::TestWithParam<CutCase> {};

TEST_P(CutPages, DropTheCutTagAndKeepALastLessThanSign) {
  const CutCase& c = GetParam();
  html::Document doc = html::Document::Parse(c.page).value();
  std::vector<html::Element> found = doc.FindAll(html::Selector(c.selector));
  EXPECT_EQ(found.size(), c.matches);
  EXPECT_EQ(html::Text(doc.FindAll(html::Selector("body"))), c.text);
}

// A tag that the page's end cuts off creates no element: "<p>a</p><p class=x" leaves one
// paragraph, and "<table><tr><td" has no cell. A final "<" or "</" is not yet a tag and stays as
// text, except in the title row, where it falls outside the body. Script and style texts count as
// body text, so "b<" in a script after "a" reads "ab<".
INSTANTIATE_TEST_SUITE_P(
    Table, CutPages,
    testing::Values(
        CutCase{"<p>a</p><p", "p", 1, "a"}, CutCase{"<p>a</p><p class=x", "p", 1, "a"},
        CutCase{"<p>a</p><p class=x id", "p", 1, "a"}, CutCase{"<p>a</p><p class=x ", "p", 1, "a"},
        CutCase{"<p>a</p><p class=\"x", "p", 1, "a"}, CutCase{"<p>a</p><p class='x y", "p", 1, "a"},
        CutCase{"<p>a</p><p class=x /", "p", 1, "a"}, CutCase{"<p>a</p><p title=\"a>b", "p", 1, "a"},
        CutCase{"<p>a</p><p title=&am", "p", 1, "a"}, CutCase{"<table><tr><td", "td", 0, ""},
        CutCase{"<p>a</p", "p", 1, "a"}, CutCase{"<p>a</p ", "p", 1, "a"}, CutCase{"<p>a<", "p", 1, "a<"},
        CutCase{"<p>a</", "p", 1, "a</"}, CutCase{"<p>a&lt;", "p", 1, "a<"},
        CutCase{"<p>a<!-- b", "p", 1, "a"}, CutCase{"<title>t<", "title", 1, ""},
        CutCase{"<p>a<script>b<", "script", 1, "ab<"},
        // Inside the end tag of a script, whose text stays whole, also when it opened "<!--".
        CutCase{"<p>a<script><!-- v;</script ", "script", 1, "a<!-- v;"},
        CutCase{"<p>a<script><!-- v;</script x=\"1", "script", 1, "a<!-- v;"},
        CutCase{"<p>a<script><!-- v;</SCRIPT/", "script", 1, "a<!-- v;"},
        CutCase{"<p>a<script><!-- x --> y</script ", "script", 1, "a<!-- x --> y"},
        CutCase{"<p>a<script><!--<script>x</script>y</script ", "script", 1, "a<!--<script>x</script>y"},
        CutCase{"<p>a<script>v;</script ", "script", 1, "av;"},
        CutCase{"<p>a<style>b</style ", "style", 1, "ab"},
        CutCase{"<p>a<script><!-- v;</script>b</p ", "script", 1, "a<!-- v;b"},
        // Before the end tag's name is whole, its bytes are text of the script.
        CutCase{"<p>a<script><!-- v;</script", "script", 1, "a<!-- v;</script"},
        CutCase{"<p>a<script><!-- v;</scr", "script", 1, "a<!-- v;</scr"},
        CutCase{"<p>a<script><!-- v;</", "script", 1, "a<!-- v;</"},
        CutCase{"<p>a<script><!-- v;<", "script", 1, "a<!-- v;<"},
        // An end tag inside "<!--<script>" ends nothing.
        CutCase{"<p>a<script><!--<script>x</script ", "script", 1, "a<!--<script>x</script "}));

TEST(ElementText, IncludesTheWholeSubtree) {
  html::Document doc = html::Document::Parse(standardsPage()).value();
  std::vector<html::Element> h2 = doc.FindAll(html::Selector("h2"));
  ASSERT_EQ(h2.size(), 1u);
  EXPECT_EQ(h2[0].Text(), "Teaser bold");
}

TEST(Attributes, GiveTheFirstValueAndAFlag) {
  html::Document doc =
      html::Document::Parse(
          "<a class=l href=\"/first\" href=\"/second\">x</a><a class=l href=\"\">y</a><a class=l>z</a>")
          .value();
  std::vector<html::Element> links = doc.FindAll(html::Selector("a.l"));
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].Attr("href"), "/first");
  EXPECT_EQ(links[1].Attr("href"), "");  // present and empty
  // An absent attribute is nullopt and not "", so a caller can tell this link from the one before
  // it.
  EXPECT_EQ(links[2].Attr("href"), std::nullopt);
  EXPECT_EQ(links[0].Attr("HREF"), std::nullopt);  // the parser lower-cases names; callers use them so
  EXPECT_EQ(html::AttrOfFirst(links, "href"), "/first");
  // Only the first element of the list is asked. It has no href, and the second one's value is not
  // used in its place.
  EXPECT_EQ(html::AttrOfFirst({links[2], links[0]}, "href"), std::nullopt);
  EXPECT_EQ(html::AttrOfFirst({}, "href"), std::nullopt);
}

TEST(Documents, SurviveBeingMoved) {
  // Short input: the text of an unknown tag must not live in a buffer that moves with the object.
  html::Document first = html::Document::Parse("<x-y>a</x-y>").value();
  html::Document second = std::move(first);
  html::Document third = html::Document::Parse("").value();
  // Here the target already holds a parsed document, so move assignment has to replace a tree,
  // while the line that made second only had to take one over.
  third = std::move(second);
  EXPECT_EQ(html::Text(third.FindAll(html::Selector("x-y"))), "a");
}

// One thread parses document after document: nothing of one may reach the next, whether the
// earlier one is still alive, freed, or freed on another thread.
TEST(Documents, OneAfterAnotherShareNothing) {
  // Both selectors outlive the documents below and are used on several of them, so nothing found
  // in one document may stick to them either.
  const html::Selector upper(".Big");
  const html::Selector custom("x-only");
  {
    // In quirks mode ".Big" matches "big". The document is freed at the end of this block, before
    // the next parse on the same thread.
    html::Document quirks = html::Document::Parse("<p class=big>q</p><x-only>1</x-only>").value();
    EXPECT_EQ(html::Text(quirks.FindAll(upper)), "q");
  }
  html::Document standard =
      html::Document::Parse("<!DOCTYPE html><p class=big>s</p><p class=Big>S</p>").value();
  // Only the second paragraph may match: a "sS" would mean that the quirks mode of the freed
  // document had carried over.
  EXPECT_EQ(html::Text(standard.FindAll(upper)), "S");
  EXPECT_EQ(standard.FindAll(custom).size(), 0u);
  // A second document while the first lives, then one freed on another thread.
  html::Document alive = html::Document::Parse("<x-only>2</x-only>").value();
  // The capture is evaluated by the calling thread, which therefore does the parsing, while the
  // query runs on the new thread. The join puts the next parse after that thread's end.
  std::thread([d = html::Document::Parse("<x-only>3</x-only>").value()]() mutable {
    EXPECT_EQ(html::Text(d.FindAll(html::Selector("x-only"))), "3");
  }).join();
  html::Document later = html::Document::Parse("<!DOCTYPE html><x-only>4</x-only>").value();
  // The older documents are queried again after the last parse, to show that it changed neither
  // their custom names nor their mode.
  EXPECT_EQ(html::Text(alive.FindAll(custom)), "2");
  EXPECT_EQ(html::Text(later.FindAll(custom)), "4");
  EXPECT_EQ(html::Text(standard.FindAll(upper)), "S");
}

TEST(Documents, AreUsableFromTheirOwnThreads) {
  std::vector<std::thread> threads;
  // Sized before any thread starts and never resized, so each thread can write its own slot
  // without a lock.
  std::vector<std::string> results(8);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([t, &results] {
      // One selector is shared by all eight threads. The language makes the first initialisation
      // of a local static safe among them, and after that they only read it.
      static const html::Selector sel(".n b");
      std::string page;
      for (std::size_t i = 0; i < 200; ++i) {
        page += "<p class=n><b>" + std::to_string(t) + "</b></p>";
      }
      for (int round = 0; round < 20; ++round) {
        html::Document doc = html::Document::Parse(page).value();
        results[t] = html::Text(doc.FindAll(sel));
      }
    });
  }
  // The results may be read only after every join, which also keeps the vector alive for as long
  // as a thread refers to it.
  for (std::thread& th : threads) {
    th.join();
  }
  for (std::size_t t = 0; t < results.size(); ++t) {
    std::string expected;
    for (int i = 0; i < 200; ++i) {
      expected += std::to_string(t);
    }
    EXPECT_EQ(results[t], expected);
  }
}

// Runs fn on a thread with a small stack, where a walk that recursed once per level would crash.
template <typename Fn>
void onSmallStack(Fn fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB leave 512 bytes for each of the 512 levels that the tree can reach, and less than 3
  // for each of the 100,000 tags of the page below.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // pthread_create takes a plain function pointer, to which only a lambda without captures
  // converts, so fn travels as the void pointer.
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<Fn*>(arg))();
    return nullptr;
  };
  // A failed assertion leaves this function only. The caller carries on with its results
  // untouched, and its own checks then fail.
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  // fn lives in this stack frame and the thread holds its address, so the function must not return
  // before the thread has ended.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// 100,000 nested tags: the first 510 spans nest below html and body, up to the depth cap of 512,
// and every later one is closed by the next start tag, so they lie side by side at that depth.
TEST(DeepPage, ParsesQueriesAndFreesWithoutRecursion) {
  constexpr int depth = 100000;
  std::string page = "<!DOCTYPE html><body>";
  for (int i = 0; i < depth; ++i) {
    // Marks the spans 0, 1000, 2000 and so on, 100 in all. Of these only span 0 is among the first
    // 510, so it is the only marked one with other elements inside.
    page += i % 1000 == 0 ? "<span class=k>" : "<span>";
  }
  page += "<b class=deep>x</b>";
  std::size_t deep = 0;
  std::size_t belowSecond = 0;
  std::size_t marked = 0;
  std::size_t outer = 0;
  std::string text;
  std::string inner;
  // The document is local to this lambda, so parsing, searching and freeing the tree all happen on
  // the small stack. Only numbers and strings leave it, to be checked on the test's own thread.
  onSmallStack([&] {
    html::Document doc = html::Document::Parse(page).value();
    // The b element opens at the cap, after the last span has been closed for it, and so hangs
    // below the nested spans 0 to 508. Span 0 matches ".k" and any later one of these matches
    // "span", which gives one match; the next query finds no second ".k" above it and gives 0.
    deep = doc.FindAll(html::Selector(".k span b.deep")).size();
    belowSecond = doc.FindAll(html::Selector(".k .k b.deep")).size();
    marked = doc.FindAll(html::Selector(".k")).size();
    outer = doc.FindAll(html::Selector("span")).size();
    std::vector<html::Element> top = doc.FindAll(html::Selector("span"));
    // An empty list turns into an empty string, so a failed search ends in a failed comparison
    // below and not in a crash on this thread.
    text = top.empty() ? "" : top.front().Text();
    std::vector<html::Element> ks = doc.FindAll(html::Selector(".k"));
    inner = ks.empty() ? "" : html::Text(ks.front().FindAll(html::Selector("span b")));
  });
  EXPECT_EQ(deep, 1u);
  EXPECT_EQ(belowSecond, 0u);
  EXPECT_EQ(marked, 100u);
  EXPECT_EQ(outer, static_cast<std::size_t>(depth));
  EXPECT_EQ(text, "x");
  EXPECT_EQ(inner, "x");
}

}  // namespace
