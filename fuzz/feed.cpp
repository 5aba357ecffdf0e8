// Feed bodies (RSS, Atom, JSON Feed) read into items, and the items into news records.
#include "feed/feed.hpp"

#include "fuzz_support.hpp"
#include "http/client.hpp"
#include "news/list_news.hpp"
#include "news/records.hpp"
#include "utils/text.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The reader promises valid UTF-8 without NUL in every text it gives.
void checkText(const std::string& text) {
  fuzz::Check(fuzz::IsValidUtf8(text) && text.find('\0') == std::string::npos,
              "a feed text is valid UTF-8 without NUL");
}

void checkItem(const feed::Item& item) {
  checkText(item.title);
  checkText(item.description);
  checkText(item.link);
  if (item.authorName) {
    checkText(*item.authorName);
  }
  if (item.imageUrl) {
    checkText(*item.imageUrl);
  }
  for (const std::string& category : item.categories) {
    checkText(category);
  }
  for (const std::string& enclosure : item.enclosures) {
    checkText(enclosure);
  }
  if (item.published) {
    fuzz::Check(item.published->nanoseconds >= 0 && item.published->nanoseconds < 1'000'000'000,
                "a published time has a fraction below one second");
  }
}

void checkRecord(const news::News& n, const feed::Item& item, const news::Source& source) {
  fuzz::Check(n.Source == &source && n.Id == 0, "a new record refers to its source and has no id");
  fuzz::Check(n.Title == item.title && n.Link == item.link && n.CleanTitle == utils::Sanitize(item.title),
              "a record keeps the item's title and link");
  fuzz::Check(n.Tags.has_value() == n.CleanTags.has_value(), "tags and clean tags go together");
  fuzz::Check(n.Tags.has_value() == !item.categories.empty(), "tags come from categories only");
  if (n.Tags) {
    fuzz::Check(n.Tags->size() == n.CleanTags->size() && n.Tags->size() >= item.categories.size(),
                "one tag per comma-separated part of each category");
    for (std::size_t i = 0; i < n.Tags->size(); ++i) {
      fuzz::Check(utils::Trim((*n.Tags)[i]) == (*n.Tags)[i], "a tag is trimmed");
    }
  }
  if (n.Description) {
    fuzz::Check(utils::Trim(*n.Description) == *n.Description, "a description is trimmed");
  }
  fuzz::Check(!n.Content && !n.Teaser && !n.Haystack && !n.Redirect && !n.Error, "the page fills the rest");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The feed client stops reading a body above its cap.
  if (size > http::Options{}.maxBodyBytes) {
    return 0;
  }
  auto items = feed::Parse(fuzz::Bytes(data, size));
  if (!items) {
    fuzz::Check(items.error().message == "Failed to detect feed type", "a body that is no feed says so");
    return 0;
  }
  for (const feed::Item& item : *items) {
    checkItem(item);
  }
  static const news::Source source = [] {
    news::Source s;
    s.Id = 1;
    s.Sport = std::make_shared<news::Sport>(news::Sport{1, "Football", "football"});
    s.Name = "Actualités";
    s.CleanName = "actualites";
    s.FeedUrl = "https://www.sports-portal.example/rss.xml";
    return s;
  }();
  const std::vector<news::News> records = news::newsFromItems(source, *items);
  fuzz::Check(records.size() == items->size(), "one record per item");
  for (std::size_t i = 0; i < records.size(); ++i) {
    checkRecord(records[i], (*items)[i], source);
  }
  return 0;
}
