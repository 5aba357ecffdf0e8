// HTML documents and the selector queries that the program runs on fetched pages.
#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "http/client.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The selectors of the article profiles, the feed pictures, the schedule pages and the fixture
// tables, each as "ancestor descendant" where it has two parts.
struct Query {
  std::string_view selector;
  std::string_view ancestor;  // empty for a selector of one part
  std::string_view descendant;
};

constexpr Query queries[] = {
    {"h2", "", ""},
    {".article-body .article-s4-rs p", ".article-body .article-s4-rs", "p"},
    {".flex a.caption-s5-fx div.font-bold", ".flex a.caption-s5-fx", "div.font-bold"},
    {".related-topics .atom-tag", ".related-topics", ".atom-tag"},
    {"h2.storyfull__teaser", "", ""},
    {".storyfull__paragraphs p.storyfull__paragraph", ".storyfull__paragraphs", "p.storyfull__paragraph"},
    {".storyfull__publisher-author-name", "", ""},
    {".storyfull__linkentities-infos a.storyfull__linkentities-name", ".storyfull__linkentities-infos",
     "a.storyfull__linkentities-name"},
    {"h2.Article__chapo", "", ""},
    {".Paragraph__content", "", ""},
    {".Author__name", "", ""},
    {".RelatedLinks a.RelatedLinks__link", ".RelatedLinks", "a.RelatedLinks__link"},
    {".news-description p", ".news-description", "p"},
    {".social-shares-large-wrapper a.link", ".social-shares-large-wrapper", "a.link"},
    {"h2.article__lead", "", ""},
    {".article__content p", ".article__content", "p"},
    {".article__author a", ".article__author", "a"},
    {"img", "", ""},
    {".ajax-container", "", ""},
    {"#results-match-nav .rounds-dropdown__round", "#results-match-nav", ".rounds-dropdown__round"},
    {".fDate option", ".fDate", "option"},
    {"#livescore tr", "#livescore", "tr"},
};

// The attributes that the program reads from matched elements.
constexpr std::string_view attributes[] = {"src",        "href",          "value",
                                           "data-label", "data-round-id", "data-ajax-url"};

// The cells that the fixture rows are read by, inside each row.
constexpr std::string_view rowCells[] = {"th", "td.lm1", ".lm3_eq1", ".lm3_eq2", ".lm3 a"};

std::set<const void*> nodesOf(const std::vector<html::Element>& elements) {
  std::set<const void*> nodes;
  for (const html::Element& e : elements) {
    nodes.insert(e.TreeNode());
  }
  return nodes;
}

void checkMatches(const std::vector<html::Element>& matches) {
  fuzz::Check(nodesOf(matches).size() == matches.size(), "FindAll gives each element once");
  std::string joined;
  for (const html::Element& e : matches) {
    joined += e.Text();
  }
  fuzz::Check(html::Text(matches) == joined, "the text of a set is its texts run together");
  for (const std::string_view name : attributes) {
    const std::optional<std::string> first = html::AttrOfFirst(matches, name);
    fuzz::Check(first == (matches.empty() ? std::nullopt : matches.front().Attr(name)),
                "AttrOfFirst reads the first element only");
  }
}

// Each query compiled once: whole, and for the two-part ones its ancestor and descendant alone.
struct Compiled {
  std::vector<html::Selector> whole;
  std::vector<html::Selector> ancestor;
  std::vector<html::Selector> descendant;
};

const Compiled& compiled() {
  static const Compiled c = [] {
    Compiled out;
    for (const Query& q : queries) {
      out.whole.emplace_back(q.selector);
      out.ancestor.emplace_back(q.ancestor.empty() ? q.selector : q.ancestor);
      out.descendant.emplace_back(q.descendant.empty() ? q.selector : q.descendant);
    }
    return out;
  }();
  return c;
}

const std::vector<html::Selector>& cellSelectors() {
  static const std::vector<html::Selector> cells(std::begin(rowCells), std::end(rowCells));
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fetcher refuses bodies above its cap, so no larger page ever reaches the parser.
  if (size > http::Options{}.maxBodyBytes) {
    return 0;
  }
  const html::Document doc = html::Document::Parse(fuzz::Bytes(data, size));
  const Compiled& c = compiled();
  const std::vector<html::Selector>& whole = c.whole;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const std::vector<html::Element> matches = doc.FindAll(whole[i]);
    checkMatches(matches);

    std::size_t expected = 0;
    doc.Each(whole[i], [&](std::size_t position, const html::Element& e) {
      fuzz::Check(position == expected && e == matches[position], "Each visits the matches in order");
      ++expected;
    });
    fuzz::Check(expected == matches.size(), "Each visits every match");

    if (queries[i].ancestor.empty()) {
      continue;
    }
    // "A B" matches exactly the B elements inside some A element. Looking inside each A costs
    // the square of a page of nested A elements, so only pages with a few of them are checked.
    const std::vector<html::Element> ancestors = doc.FindAll(c.ancestor[i]);
    if (ancestors.size() > 64) {
      continue;
    }
    std::set<const void*> inside;
    for (const html::Element& a : ancestors) {
      const std::vector<html::Element> found = a.FindAll(c.descendant[i]);
      fuzz::Check(nodesOf(found).count(a.TreeNode()) == 0, "an element is not inside itself");
      const std::set<const void*> nodes = nodesOf(found);
      inside.insert(nodes.begin(), nodes.end());
    }
    fuzz::Check(inside == nodesOf(matches),
                "a descendant selector matches the elements inside its ancestors");
  }

  // The fixture rows are read cell by cell.
  for (const html::Element& row : doc.FindAll(whole.back())) {
    for (const html::Selector& cell : cellSelectors()) {
      checkMatches(row.FindAll(cell));
    }
  }
  return 0;
}
