#include "news/list_news.hpp"

#include "html/document.hpp"
#include "utils/text.hpp"

#include <re2/re2.h>

#include <string>
#include <string_view>
#include <utility>

namespace news {
namespace {

// "<" and ">" are ASCII, so matching bytes as Latin-1 cuts the same tags out of UTF-8 text and
// never trips over a stray byte. RE2 runs in linear time, so a 50 KB tag costs nothing special.
const RE2& markupPattern() {
  static const RE2 pattern("<[^>]*>", RE2::Latin1);
  return pattern;
}

utils::OptionalString descriptionOf(const std::string& raw) {
  std::string text = raw;
  RE2::GlobalReplace(&text, markupPattern(), "");
  return utils::StringPointer(text);
}

// Every comma splits, so "" gives one empty tag and "a," gives "a" and an empty one. The clean
// tag is made from the part as split, before the stored tag is trimmed.
void addCategory(News& n, std::string_view category) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = category.find(',', start);
    const std::string_view part =
        category.substr(start, comma == std::string_view::npos ? comma : comma - start);
    // Moved in and out: copying the lists at each part costs the square of a long category.
    n.Tags = utils::ArrayPointerAppend(std::move(n.Tags), part);
    n.CleanTags = utils::ArrayPointerAppend(std::move(n.CleanTags), utils::Sanitize(part));
    if (comma == std::string_view::npos) {
      return;
    }
    start = comma + 1;
  }
}

// The item's own image, else its first enclosure, else the first img of the description. The
// first case that applies decides, even when its URL is empty.
utils::OptionalString pictureOf(const feed::Item& item) {
  if (item.imageUrl) {
    return utils::StringPointer(*item.imageUrl);
  }
  if (!item.enclosures.empty()) {
    return utils::StringPointer(item.enclosures.front());
  }
  // Without a "<" the parser cannot make any element, so the parse is skipped.
  if (item.description.find('<') == std::string::npos) {
    return std::nullopt;
  }
  static const html::Selector img("img");
  // A description past the parser's caps has no picture that can be read.
  const utils::Result<html::Document> doc = html::Document::Parse(item.description);
  if (!doc) {
    return std::nullopt;
  }
  const std::optional<std::string> src = html::AttrOfFirst(doc->FindAll(img), "src");
  if (!src) {
    return std::nullopt;
  }
  return utils::StringPointer(*src);
}

News newsFromItem(const Source& source, const feed::Item& item) {
  News n;
  n.Source = &source;
  n.Title = item.title;
  n.Description = descriptionOf(item.description);
  n.CleanTitle = utils::Sanitize(item.title);
  n.PubDate = item.published;
  n.Link = item.link;
  for (const std::string& category : item.categories) {
    addCategory(n, category);
  }
  n.Image = pictureOf(item);
  if (item.authorName) {
    n.Author = utils::StringPointer(*item.authorName);
  }
  return n;
}

}  // namespace

std::vector<News> NewsFromItems(const Source& source, const std::vector<feed::Item>& items) {
  std::vector<News> records;
  records.reserve(items.size());
  for (const feed::Item& item : items) {
    records.push_back(newsFromItem(source, item));
  }
  return records;
}

utils::Result<std::vector<News>> ListNews(const Source& source) {
  utils::Result<std::vector<feed::Item>> items = feed::Fetch(source.FeedUrl);
  if (!items) {
    return std::move(items).error();
  }
  return NewsFromItems(source, *items);
}

}  // namespace news
