// HTML documents and the selector queries that the program runs on fetched pages.
#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "sites/article_profiles.hpp"
#include "sites/rounds_dropdown.hpp"
#include "sites/score_site.hpp"
#include "utils/text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The selectors that the program runs on whole pages: every article profile's, the schedule
// layouts', and the feed description's picture.
std::vector<html::Selector> pageSelectors() {
  std::vector<html::Selector> all;
  for (const sites::ArticleProfile& profile : sites::ArticleProfiles()) {
    for (const std::optional<html::Selector>* part :
         {&profile.teaser, &profile.paragraphs, &profile.author, &profile.tags}) {
      if (*part) {
        all.push_back(**part);
      }
    }
  }
  const sites::RoundsDropDownLayout& rounds = sites::RoundsDropDown();
  const sites::ScoreSiteLayout& weeks = sites::ScoreSite();
  all.insert(all.end(), {rounds.container, rounds.round, weeks.weekOption, weeks.row});
  all.emplace_back("img");
  // A selector that two parts share is checked once.
  std::set<std::string> seen;
  std::erase_if(all, [&seen](const html::Selector& s) { return !seen.insert(s.Text()).second; });
  return all;
}

// The attributes that the program reads from matched elements: the layouts' and the picture's.
std::vector<std::string_view> readAttributes() {
  const sites::RoundsDropDownLayout& rounds = sites::RoundsDropDown();
  const sites::ScoreSiteLayout& weeks = sites::ScoreSite();
  return {rounds.addressAttribute, rounds.labelAttribute,    rounds.roundIdAttribute,
          weeks.weekPathAttribute, weeks.matchLinkAttribute, "src"};
}

std::set<html::Element> nodesOf(const std::vector<html::Element>& elements) {
  return std::set<html::Element>(elements.begin(), elements.end());
}

void checkMatches(const std::vector<html::Element>& matches) {
  fuzz::Check(nodesOf(matches).size() == matches.size(), "FindAll gives each element once");
  std::string joined;
  for (const html::Element& e : matches) {
    joined += e.Text();
  }
  fuzz::Check(html::Text(matches) == joined, "the text of a set is its texts run together");
  // Repairing drops NULs and replaces invalid bytes: a text it leaves alone has neither.
  fuzz::Check(utils::RepairUtf8(joined) == joined, "texts are valid UTF-8 without NUL");
  static const std::vector<std::string_view> attributes = readAttributes();
  for (const std::string_view name : attributes) {
    const std::optional<std::string> first = html::AttrOfFirst(matches, name);
    fuzz::Check(first == (matches.empty() ? std::nullopt : matches.front().Attr(name)),
                "AttrOfFirst reads the first element only");
    fuzz::Check(!first || utils::RepairUtf8(*first) == *first,
                "attribute values are valid UTF-8 without NUL");
  }
}

// Each selector compiled once: whole, and for the ones of two or more parts the ancestor (all
// parts but the last) and the descendant (the last part) alone.
struct Query {
  html::Selector whole;
  std::optional<html::Selector> ancestor;
  std::optional<html::Selector> descendant;
};

const std::vector<Query>& queries() {
  static const std::vector<Query> all = [] {
    std::vector<Query> out;
    for (const html::Selector& selector : pageSelectors()) {
      Query q{selector, std::nullopt, std::nullopt};
      const std::string& text = selector.Text();
      if (const std::size_t blank = text.rfind(' '); blank != std::string::npos) {
        q.ancestor.emplace(text.substr(0, blank));
        q.descendant.emplace(text.substr(blank + 1));
      }
      out.push_back(std::move(q));
    }
    return out;
  }();
  return all;
}

// The cells that the fixture rows are read by, inside each row.
const std::vector<html::Selector>& cellSelectors() {
  static const std::vector<html::Selector> cells = [] {
    const sites::ScoreSiteLayout& layout = sites::ScoreSite();
    return std::vector<html::Selector>{layout.dateHeader, layout.kickOff, layout.homeTeam, layout.awayTeam,
                                       layout.matchLink};
  }();
  return cells;
}

// The messages of the parser's caps: its length, its elements, its memory.
bool isCapMessage(const std::string& message) {
  for (const std::string_view start :
       {"document exceeds ", "document holds more than ", "document needs more than "}) {
    if (message.starts_with(start)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const utils::Result<html::Document> parsed = html::Document::Parse(fuzz::Bytes(data, size));
  if (!parsed) {
    fuzz::Check(isCapMessage(parsed.error().message), "a page fails only past one of the caps");
    return 0;
  }
  const html::Document& doc = *parsed;
  for (const Query& q : queries()) {
    const std::vector<html::Element> matches = doc.FindAll(q.whole);
    checkMatches(matches);

    std::size_t expected = 0;
    doc.Each(q.whole, [&](std::size_t position, const html::Element& e) {
      fuzz::Check(position == expected && e == matches[position], "Each visits the matches in order");
      ++expected;
    });
    fuzz::Check(expected == matches.size(), "Each visits every match");

    if (!q.ancestor) {
      continue;
    }
    // "A B" matches exactly the B elements inside some A element. Looking inside each A costs
    // the square of a page of nested A elements, so only pages with a few of them are checked.
    const std::vector<html::Element> ancestors = doc.FindAll(*q.ancestor);
    if (ancestors.size() > 64) {
      continue;
    }
    std::set<html::Element> inside;
    for (const html::Element& a : ancestors) {
      const std::vector<html::Element> found = a.FindAll(*q.descendant);
      fuzz::Check(nodesOf(found).count(a) == 0, "an element is not inside itself");
      const std::set<html::Element> nodes = nodesOf(found);
      inside.insert(nodes.begin(), nodes.end());
    }
    fuzz::Check(inside == nodesOf(matches),
                "a descendant selector matches the elements inside its ancestors");
  }

  // The fixture rows are read cell by cell.
  for (const html::Element& row : doc.FindAll(sites::ScoreSite().row)) {
    for (const html::Selector& cell : cellSelectors()) {
      checkMatches(row.FindAll(cell));
    }
  }
  return 0;
}
