// Feed bodies (RSS, Atom, JSON Feed) read into items, and the items into news records.
#include "feed/feed.hpp"

#include "fuzz_support.hpp"
#include "http/client.hpp"
#include "news/list_news.hpp"
#include "news/records.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// Every feed is read from its source's address, as the news job reads it.
constexpr const char* feedUrl = "https://www.sports-portal.example/rss/actus.xml";

// An input that starts with "Content-Type: " is served with the rest of that line as its header,
// the body after the line feed; any other input is a body served with no header.
struct Served {
  std::string_view contentType;
  std::string_view body;
};

Served servedOf(std::string_view input) {
  constexpr std::string_view header = "Content-Type: ";
  const std::size_t eol = input.find('\n');
  if (input.substr(0, header.size()) != header || eol == std::string_view::npos) {
    return {{}, input};
  }
  return {input.substr(header.size(), eol - header.size()), input.substr(eol + 1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The feed client stops reading a body above its cap.
  if (size > http::Options{}.maxBodyBytes) {
    return 0;
  }
  const Served served = servedOf(fuzz::Bytes(data, size));
  auto items = feed::Parse(served.body, feed::Origin{served.contentType, feedUrl});
  if (!items) {
    const std::string& message = items.error().message;
    fuzz::Check(message == "Failed to detect feed type" || message.starts_with("malformed feed: line ") ||
                    message.starts_with("feed too large: "),
                "a body that is no feed, no whole feed or too large a one says so");
    checkText(message);
    return 0;
  }
  fuzz::Check(items->size() <= feed::maxItems, "a feed gives at most maxItems items");
  for (const feed::Item& item : *items) {
    checkItem(item);
    // Blanks around an absolute link are kept as the feed wrote them.
    const std::string_view link = url::WithoutOuterBlanks(item.link);
    fuzz::Check(link.empty() || url::HasScheme(link), "a link read from an address is absolute");
  }
  static const news::Source source = [] {
    news::Source s;
    s.Id = 1;
    s.Sport = std::make_shared<news::Sport>(news::Sport{1, "Football", "football"});
    s.Name = "Actualités";
    s.CleanName = "actualites";
    s.FeedUrl = feedUrl;
    return s;
  }();
  const std::vector<news::News> records = news::NewsFromItems(source, *items);
  fuzz::Check(records.size() == items->size(), "one record per item");
  for (std::size_t i = 0; i < records.size(); ++i) {
    checkRecord(records[i], (*items)[i], source);
  }
  return 0;
}
