// JSON Feed 1.0 and 1.1. Every member is checked for its type before use: a feed with a number
// where a text belongs loses that field, not the whole feed.
#include "feed/formats.hpp"
#include "feed/xml_input.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feed {
namespace {

using nlohmann::json;

// nlohmann's parser is iterative, but a value nested far enough still costs memory for nothing;
// no feed nests more than a few levels.
constexpr int maxDepth = 256;

bool nestsTooDeep(std::string_view s) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) {
        return true;
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

std::string textOf(const json& value) {
  if (!value.is_string()) {
    return {};
  }
  return utils::RepairUtf8(value.get_ref<const std::string&>());
}

const json* member(const json& object, const char* key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string textMember(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr ? textOf(*value) : std::string();
}

// "https://jsonfeed.org/version/1.1"; the bare numbers "1", "1.0" and "1.1" are also seen.
bool isFeedVersion(const json& version) {
  if (!version.is_string()) {
    return false;
  }
  const std::string& v = version.get_ref<const std::string&>();
  if (v.rfind("https://jsonfeed.org/version/", 0) == 0 || v.rfind("http://jsonfeed.org/version/", 0) == 0) {
    return true;
  }
  return !v.empty() && v.size() <= 8 && v.find_first_not_of("0123456789.") == std::string::npos &&
         v[0] != '.';
}

std::optional<std::string> authorOf(const json& item) {
  // 1.1 has a list of authors; 1.0 had one author object.
  if (const json* authors = member(item, "authors"); authors != nullptr && authors->is_array()) {
    for (const json& a : *authors) {
      if (a.is_object()) {
        return textMember(a, "name");
      }
    }
  }
  if (const json* author = member(item, "author"); author != nullptr && author->is_object()) {
    return textMember(*author, "name");
  }
  return std::nullopt;
}

// A relative link is resolved against the address the feed was read from, as in an XML feed; an
// absolute one stays as written, blanks around it included.
std::string linkOf(std::string link, const std::string& feedUrl) {
  const std::string_view reference = url::WithoutOuterBlanks(link);
  if (reference.empty() || feedUrl.empty() || url::HasScheme(reference)) {
    return link;
  }
  return utils::RepairUtf8(url::Resolve(feedUrl, reference));
}

Item readItem(const json& j, const std::string& url) {
  Item item;
  item.title = textMember(j, "title");
  item.description = textMember(j, "summary");
  item.link = linkOf(textMember(j, "url"), url);
  if (const json* date = member(j, "date_published"); date != nullptr && date->is_string()) {
    item.published = ParseDate(date->get_ref<const std::string&>());
  }
  item.authorName = authorOf(j);
  std::string image = textMember(j, "image");
  if (image.empty()) {
    image = textMember(j, "banner_image");
  }
  if (!image.empty()) {
    item.imageUrl = std::move(image);
  }
  if (const json* tags = member(j, "tags"); tags != nullptr && tags->is_array()) {
    for (const json& tag : *tags) {
      if (tag.is_string()) {
        item.categories.push_back(textOf(tag));
      }
    }
  }
  if (const json* attachments = member(j, "attachments"); attachments != nullptr && attachments->is_array()) {
    for (const json& a : *attachments) {
      if (a.is_object()) {
        item.enclosures.push_back(textMember(a, "url"));
      }
    }
  }
  return item;
}

}  // namespace

std::optional<std::vector<Item>> readJsonFeed(std::string_view body, const std::string& url) {
  try {
    if (nestsTooDeep(body)) {
      return std::nullopt;
    }
    // Invalid UTF-8 would make the parser refuse the whole feed over one byte.
    const json doc = isCleanUtf8(body) ? json::parse(body, nullptr, false)
                                       : json::parse(utils::RepairUtf8(body), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
      return std::nullopt;
    }
    const json* version = member(doc, "version");
    if (version == nullptr || !isFeedVersion(*version)) {
      return std::nullopt;
    }
    std::vector<Item> items;
    if (const json* list = member(doc, "items"); list != nullptr && list->is_array()) {
      for (const json& j : *list) {
        if (j.is_object()) {
          items.push_back(readItem(j, url));
        }
      }
    }
    return items;
  } catch (const std::exception&) {
    // Only memory exhaustion can get here; a feed that cannot be read is simply not a feed.
    return std::nullopt;
  }
}

}  // namespace feed
