// Pages built against the parser's caps: nesting past the depth cap, runs of formatting elements,
// the largest pages the caps let through, pages past each cap, and memory that runs out.
#include "html/caps.hpp"

#include "html/document.hpp"
#include "support/repeated.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The elements with at least `compounds` - 1 ancestors of the same name.
std::size_t chainMatches(const html::Document& doc, const std::string& name, std::size_t compounds) {
  std::string selector = name;
  for (std::size_t i = 1; i < compounds; ++i) {
    selector += " " + name;
  }
  return doc.FindAll(html::Selector(selector)).size();
}

struct DepthCase {
  const char* name;
  std::string page;
  std::string element;  // counted down its chain
  std::size_t fits;     // the longest chain of it that the depth cap leaves
  std::size_t atFit;    // how many elements end such a chain
};

void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.name;
}

class DepthCap : public testing::TestWithParam<DepthCase> {};

// html and body hold the first two places of the stack: 510 nested elements fit below them,
// and each one after them closes the deepest before it opens, so that the 511th and the later
// ones all end a chain of 510.
TEST_P(DepthCap, AttachesDeeperElementsAtTheCap) {
  const DepthCase& c = GetParam();
  const utils::Result<html::Document> doc = html::Document::Parse(c.page);
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(chainMatches(*doc, c.element, c.fits), c.atFit);
  EXPECT_EQ(chainMatches(*doc, c.element, c.fits + 1), 0u);
  EXPECT_EQ(html::Text(doc->FindAll(html::Selector("body"))), "x");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DepthCap,
    testing::Values(
        DepthCase{"divs", support::Repeated("<div>", 600) + "x", "div", 510, 91},
        DepthCase{"closedDivs", support::Repeated("<div>", 600) + "x" + support::Repeated("</div>", 600),
                  "div", 510, 91},
        DepthCase{"spansWithClasses", support::Repeated("<span class=s>", 600) + "x", "span", 510, 91},
        DepthCase{"boldRun", support::Repeated("<b>", 600) + "x", "b", 510, 91},
        DepthCase{"italicsWithAttributes", support::Repeated("<i a b c>", 600) + "x", "i", 510, 91},
        DepthCase{"svg", support::Repeated("<svg>", 600) + "x", "svg", 510, 91},
        // Four elements a level (table, body, row, cell): a cell tag opens its body and
        // row too, so that cells reach two levels past the cap, 128 cells deep.
        DepthCase{"tables", support::Repeated("<table><tr><td>", 200) + "x", "td", 128, 73}),
    [](const testing::TestParamInfo<DepthCase>& param) { return std::string(param.param.name); });

// The reopened formatting elements of a paragraph that follows the one they were opened in.
std::vector<html::Element> reopened(const std::string& formatting) {
  const utils::Result<html::Document> doc = html::Document::Parse("<p>" + formatting + "x</p><p>y");
  if (!doc) {
    ADD_FAILURE() << doc.error().message;
    return {};
  }
  const std::vector<html::Element> paragraphs = doc->FindAll(html::Selector("p"));
  return paragraphs.size() == 2 ? paragraphs[1].FindAll(html::Selector("b")) : std::vector<html::Element>{};
}

TEST(FormattingRun, ReopensAtMostThreeIdenticalElements) {
  EXPECT_EQ(reopened(support::Repeated("<b>", 5)).size(), 3u);
  EXPECT_EQ(reopened(support::Repeated("<b class=x>", 5)).size(), 3u);
  EXPECT_EQ(reopened("<b class=x><b class=y><b class=x><b class=y>").size(), 4u);
}

TEST(FormattingRun, ReopensOnlyTheNewestActiveElements) {
  std::string run;
  for (std::size_t i = 1; i <= html::maxActiveFormatting + 8; ++i) {
    run += "<b id=" + std::to_string(i) + ">";
  }
  const std::vector<html::Element> again = reopened(run);
  ASSERT_EQ(again.size(), html::maxActiveFormatting);
  EXPECT_EQ(again.front().Attr("id"), "9");
  EXPECT_EQ(again.back().Attr("id"), std::to_string(html::maxActiveFormatting + 8));
}

// The pages are made when their case runs: made with the suite, they would take memory in every
// process of the test binary.
using MakePage = std::string (*)();

// A page that parses gives `matches` elements for the selector; one past a cap gives the cap's
// message, and the thread's next parse gets a parser of its own.
struct PageCase {
  const char* name;
  MakePage page;
  std::string selector;
  std::size_t matches = 0;
  std::string message{};  // empty for a page that parses
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class AgainstTheCaps : public testing::TestWithParam<PageCase> {};

TEST_P(AgainstTheCaps, ParsesOrFailsWithTheCapsMessage) {
  const PageCase& c = GetParam();
  const utils::Result<html::Document> doc = html::Document::Parse(c.page());
  if (c.message.empty()) {
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->FindAll(html::Selector(c.selector)).size(), c.matches);
    return;
  }
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message, c.message);
  const utils::Result<html::Document> next = html::Document::Parse("<p class=a>b</p>");
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(html::Text(next->FindAll(html::Selector("p.a"))), "b");
}

std::string caseName(const testing::TestParamInfo<PageCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    UnderTheCaps, AgainstTheCaps,
    testing::Values(
        PageCase{"elementsUpToTheCap", [] { return support::Repeated("<br>", html::maxElements); }, "br",
                 html::maxElements},
        // 100,000 nested tags in 500 KB; with their end tags, the library keeps those too.
        PageCase{"nestedDivs", [] { return support::Repeated("<div>", 100000); }, "div", 100000},
        PageCase{"nestedClosedDivs",
                 [] { return support::Repeated("<div>", 60000) + support::Repeated("</div>", 60000); }, "div",
                 60000},
        PageCase{"unclosedFormatting", [] { return support::Repeated("<i a b c>", 30000); }, "i", 30000},
        PageCase{"manyAttributes", [] { return "<p " + support::Repeated("a ", 120000) + ">"; }, "p", 1},
        PageCase{"longestText", [] { return std::string(html::maxDocumentBytes, 'a'); }, "body", 1}),
    caseName);

const std::string tooManyElements =
    "document holds more than " + std::to_string(html::maxElements) + " elements";
const std::string tooMuchMemory =
    "document needs more than " + std::to_string(html::maxParserBytes >> 20) + " MiB to parse";
const std::string tooLong = "document exceeds " + std::to_string(html::maxDocumentBytes) + " bytes";

INSTANTIATE_TEST_SUITE_P(
    PastACap, AgainstTheCaps,
    testing::Values(
        PageCase{"elements", [] { return support::Repeated("<br>", html::maxElements + 1); }, "", 0,
                 tooManyElements},
        // Four elements for three tags: the cell tag opens the table body and row.
        PageCase{"nestedTables", [] { return support::Repeated("<table><tr><td>", 40000); }, "", 0,
                 tooMuchMemory},
        PageCase{"nestedClosedDivs",
                 [] { return support::Repeated("<div>", 100000) + support::Repeated("</div>", 100000); }, "",
                 0, tooMuchMemory},
        PageCase{"attributes", [] { return "<p " + support::Repeated("a ", 300000) + ">"; }, "", 0,
                 tooMuchMemory},
        PageCase{"attributesOnFormatting", [] { return support::Repeated("<i a b c>", 60000); }, "", 0,
                 tooMuchMemory},
        // The library copies the whole text again for each piece it appends.
        PageCase{"textAroundIgnoredTags", [] { return support::Repeated("a</x>", 20000); }, "", 0,
                 tooMuchMemory},
        PageCase{"bytes", [] { return std::string(html::maxDocumentBytes + 1, 'a'); }, "", 0, tooLong},
        // Each byte that is not UTF-8 becomes the three bytes of U+FFFD.
        PageCase{"repairedBytes", [] { return std::string(html::maxDocumentBytes / 2, '\xFF'); }, "", 0,
                 tooLong}),
    caseName);

// The address space this process holds now.
std::size_t addressSpace() {
  long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr || std::fscanf(f, "%ld", &pages) != 1) {
    pages = 0;
  }
  if (f != nullptr) {
    std::fclose(f);
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Parses the page with a few MiB of address space left, so that the library's allocations fail
// in the middle of the parse, and exits with 0 after writing the failure's message.
[[noreturn]] void parseWithLittleMemory(const std::string& page) {
  const std::size_t held = addressSpace();
  const rlim_t most = held + (std::size_t{8} << 20);
  const rlimit limit{most, most};
  if (held == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
    std::_Exit(2);
  }
  const utils::Result<html::Document> doc = html::Document::Parse(page);
  std::fprintf(stderr, "%s\n", doc ? "parsed" : doc.error().message.c_str());
  std::_Exit(doc ? 1 : 0);
}

class OutOfMemoryDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A page that the caps let through, but for which memory runs out.
TEST_F(OutOfMemoryDeathTest, AnAllocationThatFailsIsAParseFailure) {
  if (sanitized) {
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
  }
  const std::string page = support::Repeated("<div>", 100000);
  EXPECT_EXIT(parseWithLittleMemory(page), testing::ExitedWithCode(0),
              "out of memory while parsing the document");
}

}  // namespace
