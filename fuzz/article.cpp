// Article pages read by each site profile, and by none for a host without one.
#include "news/article.hpp"

#include "fuzz_support.hpp"
#include "html/document.hpp"
#include "news/records.hpp"
#include "sites/article_profiles.hpp"
#include "utils/text.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A host that no profile reads.
constexpr std::string_view elsewhere = "www.elsewhere.example";

// A record as the feed leaves it: a title, one category and an author from the feed.
news::News feedRecord(const news::Source& source, std::string_view host) {
  news::News n;
  n.Id = 1;
  // The record holds only the address, so the source must outlive it; the one used below is
  // static.
  n.Source = &source;
  n.Title = "Le PSG gagne";
  n.CleanTitle = utils::Sanitize(n.Title);
  n.Link = "https://" + std::string(host) + "/football/article.html";
  n.Author = "Rédaction";
  // Both lists start with one element, because checkRecord reads the earlier lists without testing
  // that they are present.
  n.Tags = utils::ArrayPointerAppend(std::nullopt, "Ligue 1");
  n.CleanTags = utils::ArrayPointerAppend(std::nullopt, utils::Sanitize("Ligue 1"));
  return n;
}

// Compares the record after enrichment with its copy from before. The argument known says whether
// the host has a profile; apart from the outcome and the error, the same rules hold either way.
void checkRecord(const news::News& before, const news::News& n, news::Enrichment outcome, bool known) {
  fuzz::Check((outcome == news::Enrichment::enriched) == known,
              "the outcome says whether a profile read the page");
  fuzz::Check(n.Title == before.Title && n.CleanTitle == before.CleanTitle && n.Link == before.Link,
              "the page does not change title or link");
  // The loop below uses one index for both lists, so their sizes have to agree first.
  fuzz::Check(n.Tags.has_value() && n.CleanTags.has_value() && n.Tags->size() == n.CleanTags->size(),
              "tags and clean tags go together");
  fuzz::Check(n.Tags->size() >= before.Tags->size(), "the page only adds tags");
  // Starts with the feed's clean tags, so a page tag that repeats one of them is caught as well as
  // one repeated within the page. The range is valid because the list was just found to be no
  // shorter than before.
  std::set<std::string> cleanTags(n.CleanTags->begin(), n.CleanTags->begin() + before.CleanTags->size());
  // The feed's tags keep the front positions, so the page's tags begin at index 1 for the record
  // made above.
  for (std::size_t i = before.Tags->size(); i < n.Tags->size(); ++i) {
    const std::string& tag = (*n.Tags)[i];
    fuzz::Check(utils::Trim(tag) == tag, "a page tag is trimmed");
    fuzz::Check((*n.CleanTags)[i] == utils::Sanitize(tag), "a page tag's clean name is Sanitize of it");
    // The insertion reports false when the clean name is already in the set, so two spellings with
    // the same clean name count as a repeat.
    fuzz::Check(cleanTags.insert((*n.CleanTags)[i]).second, "a page tag is added once");
  }
  if (n.Content) {
    for (const std::string& paragraph : *n.Content) {
      fuzz::Check(utils::Trim(paragraph) == paragraph, "a paragraph is stored trimmed");
    }
  }
  // Exactly one of the two is set: a page with paragraphs has Content, and one without has
  // Redirect.
  fuzz::Check(n.Redirect.has_value() == !n.Content.has_value(), "Redirect is set when there is no paragraph");
  // The parts are joined with hyphens: a clean title t with the clean tags a and b gives "t-a-b".
  fuzz::Check(
      n.Haystack == utils::StringPointer(n.CleanTitle + "-" + utils::ArrayPointerJoin(n.CleanTags, "-")),
      "the haystack is the clean title and the clean tags");
  fuzz::Check(n.Error.has_value() == !known, "only an unknown host is recorded as an error");
  for (const std::optional<std::string>* text : {&n.Teaser, &n.Author}) {
    if (*text) {
      fuzz::Check(utils::Trim(**text) == **text, "teaser and author are trimmed");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and kept for the whole process, since each record of each input points to it.
  static const news::Source source = [] {
    news::Source s;
    s.Id = 1;
    s.Sport = std::make_shared<news::Sport>(news::Sport{1, "Football", "football"});
    s.Name = "Actualités";
    s.CleanName = "actualites";
    s.FeedUrl = "https://www.sports-portal.example/rss.xml";
    return s;
  }();
  // A page past the parser's caps is a fetch error, which html_document checks.
  const utils::Result<html::Document> parsed = html::Document::Parse(fuzz::Bytes(data, size));
  if (!parsed) {
    return 0;
  }
  const html::Document& page = *parsed;
  // The same page goes through each profile in turn, since the input does not choose a host.
  static const std::vector<std::string_view> hosts = sites::ArticleHosts();
  for (const std::string_view host : hosts) {
    const news::News before = feedRecord(source, host);
    // Each host starts from a fresh record, so tags added by one profile cannot count against the
    // next; the untouched copy is what checkRecord compares with.
    news::News n = before;
    const news::Enrichment outcome = news::EnrichFromPage(n, host, page);
    checkRecord(before, n, outcome, true);
  }
  const news::News before = feedRecord(source, elsewhere);
  news::News n = before;
  const news::Enrichment outcome = news::EnrichFromPage(n, elsewhere, page);
  // Without a profile the record must carry an error, yet the rules on tags, redirect and haystack
  // still apply.
  checkRecord(before, n, outcome, false);
  return 0;
}
